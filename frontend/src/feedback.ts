// The feedback form: its fields, the document it sends, the same checks the core makes
// before posting it, and the wait before a retry. The core's answer decides; these checks
// only spare the user a round trip. Nothing here touches the DOM.

import type { MessageKey } from "./i18n";
import { errorText, type NativeCore } from "./native";
import type { Language } from "./settings";
import type { Timers } from "./triggers";
import type { FeedbackResult } from "./types";

export type FeedbackCategory = "bug" | "suggestion" | "other";
export const FEEDBACK_CATEGORIES: FeedbackCategory[] = ["bug", "suggestion", "other"];

export interface FeedbackForm {
  category: FeedbackCategory;
  title: string;
  message: string;
  stepsToReproduce: string;
  expectedBehavior: string;
  actualBehavior: string;
  canContact: boolean;
  email: string;
}

export type FeedbackField = "title" | "message" | "stepsToReproduce" | "expectedBehavior" | "actualBehavior" | "email";

export const emptyForm: FeedbackForm = {
  category: "bug",
  title: "",
  message: "",
  stepsToReproduce: "",
  expectedBehavior: "",
  actualBehavior: "",
  canContact: false,
  email: "",
};

export const BODY_LIMIT = 32768;

/** Text limits in characters after trimming, as the core counts them. */
export const TEXT_LIMITS: Record<Exclude<FeedbackField, "email">, { min: number; max: number; required: boolean }> = {
  title: { min: 3, max: 120, required: true },
  message: { min: 10, max: 8000, required: true },
  stepsToReproduce: { min: 0, max: 2000, required: false },
  expectedBehavior: { min: 0, max: 1000, required: false },
  actualBehavior: { min: 0, max: 1000, required: false },
};
const TEXT_FIELDS = Object.keys(TEXT_LIMITS) as Array<keyof typeof TEXT_LIMITS>;
const EMAIL_MAX_BYTES = 254;

// Unicode White_Space (not JavaScript's own trim set, which adds U+FEFF and drops U+0085).
const WHITE_SPACE = new Set([
  0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0x85, 0xa0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
  0x2007, 0x2008, 0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000,
]);

function codePoints(text: string): number[] {
  return Array.from(text, (c) => c.codePointAt(0)!);
}

export function trimWhiteSpace(text: string): string {
  const cps = codePoints(text);
  let start = 0;
  let end = cps.length;
  while (start < end && WHITE_SPACE.has(cps[start]!)) start++;
  while (end > start && WHITE_SPACE.has(cps[end - 1]!)) end--;
  return String.fromCodePoint(...cps.slice(start, end));
}

/** Characters (Unicode scalar values) after trimming. */
export function trimmedLength(text: string): number {
  return codePoints(trimWhiteSpace(text)).length;
}

export function hasForbiddenControlChar(text: string): boolean {
  for (const c of codePoints(text)) {
    if ((c < 32 && c !== 9 && c !== 10 && c !== 13) || (c >= 127 && c <= 159)) return true;
    if (c >= 0xd800 && c <= 0xdfff) return true; // a lone surrogate is no character at all
  }
  return false;
}

export function containsWhiteSpace(text: string): boolean {
  return codePoints(text).some((c) => WHITE_SPACE.has(c));
}

export function isClientRequestId(text: string): boolean {
  return /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/.test(text);
}

function utf8Bytes(text: string): number {
  return new TextEncoder().encode(text).length;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return !!v && typeof v === "object" && !Array.isArray(v);
}

function keysWithin(o: Record<string, unknown>, allowed: string[]): boolean {
  return Object.keys(o).every((k) => allowed.includes(k));
}

/**
 * The core's checks of a document's text, in its order: null when it would be posted,
 * else the core's error text.
 */
export function checkFeedbackText(text: string, appVersion: string): string | null {
  if (utf8Bytes(text) > BODY_LIMIT) return "BODY_TOO_LARGE";
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    return "INVALID_JSON";
  }
  if (!isObject(doc)) return "INVALID_FIELDS";
  const top = ["schemaVersion", "category", "clientRequestId", ...TEXT_FIELDS, "app", "contact"];
  if (!keysWithin(doc, top)) return "UNKNOWN_FIELDS";
  if (doc.schemaVersion !== 1) return "INVALID_FIELDS";
  if (!FEEDBACK_CATEGORIES.includes(doc.category as FeedbackCategory)) return "INVALID_FIELDS";
  if (typeof doc.clientRequestId !== "string" || !isClientRequestId(doc.clientRequestId)) return "INVALID_FIELDS";
  for (const key of TEXT_FIELDS) {
    const rule = TEXT_LIMITS[key];
    if (!(key in doc)) {
      if (rule.required) return "INVALID_FIELDS";
      continue;
    }
    const value = doc[key];
    if (typeof value !== "string") return "INVALID_FIELDS";
    const n = trimmedLength(value);
    if (n < rule.min || n > rule.max || hasForbiddenControlChar(value)) return "INVALID_FIELDS";
  }
  const app = doc.app;
  if (!isObject(app)) return "INVALID_FIELDS";
  if (!keysWithin(app, ["arch", "locale", "version", "platform"])) return "UNKNOWN_FIELDS";
  if (app.version !== appVersion || app.platform !== "windows") return "INVALID_VERSION";
  if ("contact" in doc) {
    const contact = doc.contact;
    if (!isObject(contact)) return "INVALID_FIELDS";
    if (!keysWithin(contact, ["canContact", "email"])) return "UNKNOWN_FIELDS";
    if ("canContact" in contact && typeof contact.canContact !== "boolean") return "INVALID_FIELDS";
    if ("email" in contact) {
      const e = contact.email;
      if (typeof e !== "string" || utf8Bytes(e) > EMAIL_MAX_BYTES || !e.includes("@") || containsWhiteSpace(e)) {
        return "INVALID_FIELDS";
      }
    }
    if (contact.canContact === true && !("email" in contact)) return "INVALID_FIELDS";
  }
  return null;
}

/** What is wrong with each field as typed, for the messages beside them. */
export function fieldProblems(form: FeedbackForm): Partial<Record<FeedbackField, MessageKey>> {
  const problems: Partial<Record<FeedbackField, MessageKey>> = {};
  for (const key of TEXT_FIELDS) {
    const rule = TEXT_LIMITS[key];
    const text = form[key];
    const n = trimmedLength(text);
    if (hasForbiddenControlChar(text)) problems[key] = "feedback.err.control";
    else if (rule.required && n < rule.min) problems[key] = key === "title" ? "feedback.err.titleShort" : "feedback.err.messageShort";
    else if (n > rule.max) problems[key] = "feedback.err.tooLong";
  }
  const email = form.email.trim();
  if (email !== "" || form.canContact) {
    if (email === "") problems.email = "feedback.err.emailMissing";
    else if (utf8Bytes(email) > EMAIL_MAX_BYTES || !email.includes("@") || containsWhiteSpace(email)) {
      problems.email = "feedback.err.emailInvalid";
    }
  }
  return problems;
}

export interface DocumentContext {
  clientRequestId: string;
  appVersion: string;
  arch: string;
  locale: string;
}

/** The document as the core takes it: trimmed texts, empty optional texts left out. */
export function buildFeedbackDocument(form: FeedbackForm, ctx: DocumentContext): Record<string, unknown> {
  const doc: Record<string, unknown> = {
    schemaVersion: 1,
    category: form.category,
    clientRequestId: ctx.clientRequestId,
    title: trimWhiteSpace(form.title),
    message: trimWhiteSpace(form.message),
  };
  for (const key of ["stepsToReproduce", "expectedBehavior", "actualBehavior"] as const) {
    const text = trimWhiteSpace(form[key]);
    if (text !== "") doc[key] = text;
  }
  doc.app = { version: ctx.appVersion, platform: "windows", arch: ctx.arch, locale: ctx.locale };
  const email = form.email.trim();
  if (form.canContact || email !== "") {
    doc.contact = email === "" ? { canContact: form.canContact } : { canContact: form.canContact, email };
  }
  return doc;
}

export function localeOf(lang: Language): string {
  return lang === "zh" ? "zh-CN" : "en";
}

/** The form's text for a code: the core's own errors and the site's result codes. */
export const FEEDBACK_CODE_TEXTS: Record<string, MessageKey> = {
  BODY_TOO_LARGE: "feedback.code.tooLarge",
  INVALID_JSON: "feedback.code.invalid",
  UNKNOWN_FIELDS: "feedback.code.invalid",
  INVALID_FIELDS: "feedback.code.invalid",
  INVALID_VERSION: "feedback.code.version",
  NETWORK_ERROR: "feedback.code.network",
  INTERNAL_ERROR: "err.internal",
  WINDOW_FORBIDDEN: "err.windowForbidden",
  NATIVE_CORE_NOT_CONNECTED: "err.noBridge",
  RATE_LIMITED: "feedback.code.rateLimited",
  HTTP_ERROR: "feedback.code.http",
};

export function feedbackCodeText(code: string | null): MessageKey {
  return (code !== null && FEEDBACK_CODE_TEXTS[code]) || "feedback.code.other";
}

/** Without a wait from the site, a retryable failure waits this long. */
export const DEFAULT_RETRY_SECONDS = 10;

export type FeedbackPhase = "editing" | "sending" | "sent";

export interface FeedbackState {
  form: FeedbackForm;
  phase: FeedbackPhase;
  /** Changes when the form must be drawn anew (not while typing). */
  rev: number;
  /** Shown once the user tried to send. */
  showProblems: boolean;
  /** The last answer that came back as a result. */
  result: FeedbackResult | null;
  /** A command error (the core refused, or the request never reached the site). */
  error: string | null;
  /** Seconds left before a retry; 0 when one may be sent now. */
  waitSeconds: number;
  /** The site refused this report for good: change it before sending again. */
  blocked: boolean;
}

export const initialFeedback: FeedbackState = {
  form: emptyForm,
  phase: "editing",
  rev: 0,
  showProblems: false,
  result: null,
  error: null,
  waitSeconds: 0,
  blocked: false,
};

export interface FeedbackHost {
  get(): FeedbackState;
  set(next: FeedbackState, quiet?: boolean): void;
  lang(): Language;
}

export interface FeedbackEnv {
  timers: Timers;
  newRequestId(): string;
  arch: string;
}

function randomRequestId(): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (c?.randomUUID) return c.randomUUID();
  const hex = (n: number) => Array.from({ length: n }, () => Math.floor(Math.random() * 16).toString(16)).join("");
  return `${hex(8)}-${hex(4)}-4${hex(3)}-a${hex(3)}-${hex(12)}`;
}

export class Feedback {
  /** One per report: made at its first send, kept across retries, dropped once it arrived. */
  private requestId: string | null = null;
  private version: string | null = null;
  private tick: unknown = null;
  private readonly env: FeedbackEnv;

  constructor(
    private readonly core: NativeCore,
    private readonly host: FeedbackHost,
    env: Partial<FeedbackEnv> & { timers: Timers },
  ) {
    this.env = { newRequestId: randomRequestId, arch: "x64", ...env };
  }

  get state(): FeedbackState {
    return this.host.get();
  }

  private patch(p: Partial<FeedbackState>, quiet = false): void {
    const s = this.host.get();
    this.host.set({ ...s, ...p, rev: quiet ? s.rev : s.rev + 1 }, quiet);
  }

  /** Typing: no redraw, so the field keeps its focus; a refused report may be sent again. */
  update(patch: Partial<FeedbackForm>): void {
    const s = this.state;
    const redraw = s.blocked || s.phase === "sent" || "category" in patch || "canContact" in patch;
    this.patch({ form: { ...s.form, ...patch }, blocked: false, phase: s.phase === "sent" ? "editing" : s.phase }, !redraw);
  }

  /** A fresh, empty report. */
  reset(): void {
    this.stopWait();
    this.requestId = null;
    this.patch({ ...initialFeedback, rev: this.state.rev });
  }

  canSend(): boolean {
    const s = this.state;
    return s.phase === "editing" && s.waitSeconds === 0 && !s.blocked;
  }

  async submit(): Promise<void> {
    if (!this.canSend()) return;
    const form = this.state.form;
    if (Object.keys(fieldProblems(form)).length > 0) return this.patch({ showProblems: true });
    this.patch({ phase: "sending", showProblems: true, error: null });
    try {
      if (this.version === null) this.version = await this.core.appVersion();
    } catch (reason) {
      return this.patch({ phase: "editing", error: errorText(reason) });
    }
    this.requestId ??= this.env.newRequestId();
    const text = JSON.stringify(
      buildFeedbackDocument(form, {
        clientRequestId: this.requestId,
        appVersion: this.version,
        arch: this.env.arch,
        locale: localeOf(this.host.lang()),
      }),
    );
    // What the core would refuse anyway (a report too long as a whole) is not sent.
    const refused = checkFeedbackText(text, this.version);
    if (refused !== null) return this.patch({ phase: "editing", result: null, error: refused });
    let result: FeedbackResult;
    try {
      result = await this.core.submitFeedback(text);
    } catch (reason) {
      // Refused by the core or never answered: the same report may go again at once.
      return this.patch({ phase: "editing", result: null, error: errorText(reason) });
    }
    if (result.success) {
      this.requestId = null;
      return this.patch({ phase: "sent", result, error: null, form: emptyForm, showProblems: false });
    }
    if (!result.retryable) return this.patch({ phase: "editing", result, error: null, blocked: true });
    this.patch({ phase: "editing", result, error: null });
    this.startWait(result.retryAfter ?? DEFAULT_RETRY_SECONDS);
  }

  private startWait(seconds: number): void {
    this.stopWait();
    const end = this.env.timers.now() + Math.max(1, seconds) * 1000;
    const step = () => {
      const left = Math.max(0, Math.ceil((end - this.env.timers.now()) / 1000));
      this.patch({ waitSeconds: left });
      this.tick = left > 0 ? this.env.timers.setTimeout(step, Math.min(1000, end - this.env.timers.now())) : null;
    };
    step();
  }

  private stopWait(): void {
    if (this.tick !== null) this.env.timers.clearTimeout(this.tick);
    this.tick = null;
  }

  dispose(): void {
    this.stopWait();
  }
}

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import {
  buildFeedbackDocument,
  checkFeedbackText,
  DEFAULT_RETRY_SECONDS,
  emptyForm,
  Feedback,
  feedbackCodeText,
  fieldProblems,
  initialFeedback,
  type FeedbackForm,
  type FeedbackState,
} from "../src/feedback";
import { NativeCore, type NativeBridge } from "../src/native";
import type { FeedbackResult } from "../src/types";
import { FakeTimers } from "./support";

// The same table the core's own test reads.
interface Case {
  name: string;
  set?: Record<string, unknown>;
  remove?: string[];
  expect: string;
}
const here = dirname(fileURLToPath(import.meta.url));
const table = JSON.parse(readFileSync(resolve(here, "../../tests/product_identity/feedback_cases.json"), "utf8")) as {
  version: string;
  base: Record<string, unknown>;
  cases: Case[];
};

function expand(value: unknown): unknown {
  if (value && typeof value === "object" && !Array.isArray(value)) {
    const o = value as Record<string, unknown>;
    if (Array.isArray(o.$text)) return (o.$text as Array<[string, number]>).map(([piece, n]) => piece.repeat(n)).join("");
    return Object.fromEntries(Object.entries(o).map(([k, v]) => [k, expand(v)]));
  }
  return value;
}

function applyCase(c: Case): Record<string, unknown> {
  const doc = structuredClone(table.base) as Record<string, Record<string, unknown> | unknown>;
  for (const [path, value] of Object.entries(c.set ?? {})) {
    const [outer, inner] = path.split("/") as [string, string | undefined];
    if (inner === undefined) doc[outer] = expand(value);
    else (doc[outer] as Record<string, unknown>)[inner] = expand(value);
  }
  for (const key of c.remove ?? []) delete doc[key];
  return doc as Record<string, unknown>;
}

test("the form's document check answers every shared case as the core does", () => {
  assert.ok(table.cases.length > 0);
  for (const c of table.cases) {
    const got = checkFeedbackText(JSON.stringify(applyCase(c)), table.version);
    assert.equal(got ?? "ok", c.expect, c.name);
  }
  assert.equal(checkFeedbackText("{", table.version), "INVALID_JSON");
  assert.equal(checkFeedbackText("[1]", table.version), "INVALID_FIELDS");
});

const form = (patch: Partial<FeedbackForm> = {}): FeedbackForm => ({
  ...emptyForm,
  title: "Crash on start",
  message: "It crashed when I opened the calendar.",
  ...patch,
});
const ctx = { clientRequestId: "0123abcd-abcd-4def-8abc-0123456789ab", appVersion: "0.1.60", arch: "x64", locale: "en" };

test("the built document passes the core's rules: trimmed texts, empty optionals left out, contact as chosen", () => {
  const cases: Array<[string, Partial<FeedbackForm>, Record<string, unknown>]> = [
    ["plain", {}, {}],
    [
      "texts trimmed, optionals kept",
      { title: "  Crash on start \n", stepsToReproduce: " Open it. ", actualBehavior: "\t" },
      { stepsToReproduce: "Open it." },
    ],
    ["contact allowed", { canContact: true, email: " lin@example.com " }, { contact: { canContact: true, email: "lin@example.com" } }],
    ["an e-mail without permission", { email: "lin@example.com" }, { contact: { canContact: false, email: "lin@example.com" } }],
  ];
  for (const [name, patch, extra] of cases) {
    const doc = buildFeedbackDocument(form(patch), ctx);
    assert.deepEqual(
      doc,
      {
        schemaVersion: 1,
        category: "bug",
        clientRequestId: ctx.clientRequestId,
        title: "Crash on start",
        message: "It crashed when I opened the calendar.",
        ...extra,
        app: { version: "0.1.60", platform: "windows", arch: "x64", locale: "en" },
        ...(extra.contact ? { contact: extra.contact } : {}),
      },
      name,
    );
    assert.equal(checkFeedbackText(JSON.stringify(doc), "0.1.60"), null, name);
  }
});

test("field problems name the field the core would refuse", () => {
  const cases: Array<[Partial<FeedbackForm>, Record<string, string>]> = [
    [{}, {}],
    [{ title: "  ab " }, { title: "feedback.err.titleShort" }],
    [{ message: "short" }, { message: "feedback.err.messageShort" }],
    [{ expectedBehavior: "x".repeat(1001) }, { expectedBehavior: "feedback.err.tooLong" }],
    [{ title: "Crash\u000bon start" }, { title: "feedback.err.control" }],
    [{ canContact: true }, { email: "feedback.err.emailMissing" }],
    [{ email: "lin at example.com" }, { email: "feedback.err.emailInvalid" }],
  ];
  for (const [patch, expected] of cases) assert.deepEqual(fieldProblems(form(patch)), expected, JSON.stringify(patch));
});

class FakeFeedbackBridge {
  calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  answers: Array<FeedbackResult | { error: string }> = [];
  version: string | { error: string } = "0.1.60";
  bridge(): NativeBridge {
    return {
      invoke: async (cmd, args) => {
        this.calls.push({ cmd, args: (args ?? {}) as Record<string, unknown> });
        if (cmd === "plugin:app|version") {
          if (typeof this.version !== "string") throw this.version.error;
          return this.version;
        }
        if (cmd === "submit_feedback") {
          const a = this.answers.shift();
          if (!a) throw "no answer scripted";
          if ("error" in a) throw a.error;
          return a;
        }
        throw `command ${cmd} not found`;
      },
      listen: () => () => {},
    };
  }
  sent(): Array<Record<string, unknown>> {
    return this.calls.filter((c) => c.cmd === "submit_feedback").map((c) => JSON.parse(c.args.body as string));
  }
}

function result(patch: Partial<FeedbackResult>): FeedbackResult {
  return { success: false, duplicate: false, id: null, code: null, requestId: null, retryAfter: null, retryable: false, ...patch };
}

function setup() {
  const fake = new FakeFeedbackBridge();
  const timers = new FakeTimers();
  let state: FeedbackState = initialFeedback;
  let ids = 0;
  const fb = new Feedback(
    new NativeCore(() => fake.bridge()),
    { get: () => state, set: (s) => (state = s), lang: () => "zh" },
    { timers, newRequestId: () => `0000000${++ids}-abcd-4def-8abc-0123456789ab` },
  );
  fb.update(form());
  return { fake, timers, fb, state: () => state };
}

test("one request id per report: kept across a network failure and a 429 wait, new after it arrived", async () => {
  const { fake, timers, fb, state } = setup();
  fake.answers.push(
    { error: "NETWORK_ERROR" },
    result({ code: "RATE_LIMITED", retryAfter: 30, retryable: true }),
    result({ success: true, id: "fb-1" }),
    result({ success: true, id: "fb-2", duplicate: true }),
  );
  await fb.submit();
  assert.equal(state().error, "NETWORK_ERROR");
  assert.equal(fb.canSend(), true, "a report that never arrived may go again at once");

  await fb.submit();
  assert.equal(state().result?.code, "RATE_LIMITED");
  assert.equal(state().waitSeconds, 30);
  assert.equal(fb.canSend(), false);
  await fb.submit();
  assert.equal(fake.sent().length, 2, "no send during the wait");
  await timers.advance(29_000);
  assert.equal(state().waitSeconds, 1);
  await timers.advance(1_000);
  assert.equal(state().waitSeconds, 0);
  assert.equal(timers.count, 0, "the countdown stops by itself");

  await fb.submit();
  assert.equal(state().phase, "sent");
  assert.deepEqual(state().form, emptyForm, "a sent report clears the form");
  const [a, b, c] = fake.sent();
  assert.equal(a!.clientRequestId, b!.clientRequestId);
  assert.equal(b!.clientRequestId, c!.clientRequestId);
  assert.deepEqual(a!.app, { version: "0.1.60", platform: "windows", arch: "x64", locale: "zh-CN" });
  assert.equal(fake.calls.filter((x) => x.cmd === "plugin:app|version").length, 1, "the version is asked once");

  fb.update(form({ title: "Another one" }));
  await fb.submit();
  assert.notEqual(fake.sent()[3]!.clientRequestId, a!.clientRequestId, "the next report has its own id");
  assert.equal(state().result?.duplicate, true);
});

test("the wait before a retry follows retryable and retryAfter", async () => {
  const cases: Array<[string, FeedbackResult, number, boolean]> = [
    ["429 with its wait", result({ code: "RATE_LIMITED", retryAfter: 7, retryable: true }), 7, true],
    ["503 without a wait", result({ code: "HTTP_ERROR", retryable: true }), DEFAULT_RETRY_SECONDS, true],
    ["400 refused for good", result({ code: "INVALID_REPORT", requestId: "rq-9" }), 0, false],
  ];
  for (const [name, answer, wait, retryLater] of cases) {
    const { fake, timers, fb, state } = setup();
    fake.answers.push(answer);
    await fb.submit();
    assert.equal(state().waitSeconds, wait, name);
    assert.equal(fb.canSend(), false, name);
    await timers.advance(wait * 1000);
    assert.equal(fb.canSend(), retryLater, name);
    if (!retryLater) {
      fb.update({ message: "It crashed when I opened the calendar twice." });
      assert.equal(fb.canSend(), true, `${name}: sendable once changed`);
    }
  }
});

test("nothing is sent while a field is wrong, the version is unknown or the whole report is too long", async () => {
  const { fake, fb, state } = setup();
  fb.update({ title: "ab" });
  await fb.submit();
  assert.equal(state().showProblems, true);
  assert.equal(fake.calls.length, 0);

  fb.update({ title: "Crash on start" });
  fake.version = { error: "NATIVE_CORE_NOT_CONNECTED" };
  await fb.submit();
  assert.equal(state().error, "NATIVE_CORE_NOT_CONNECTED");

  // Each text within its limit, the whole report over the core's size limit.
  fake.version = "0.1.60";
  fb.update({ message: "😀".repeat(8000), stepsToReproduce: "😀".repeat(2000) });
  await fb.submit();
  assert.equal(state().error, "BODY_TOO_LARGE");
  assert.equal(fake.sent().length, 0);
  assert.equal(fb.canSend(), true);
});

test("every code has a text; an unknown one falls back", () => {
  for (const code of ["BODY_TOO_LARGE", "INVALID_JSON", "UNKNOWN_FIELDS", "INVALID_FIELDS", "INVALID_VERSION", "NETWORK_ERROR", "RATE_LIMITED", "HTTP_ERROR"]) {
    assert.notEqual(feedbackCodeText(code), "feedback.code.other", code);
  }
  assert.equal(feedbackCodeText("SOMETHING_NEW"), "feedback.code.other");
  assert.equal(feedbackCodeText(null), "feedback.code.other");
});

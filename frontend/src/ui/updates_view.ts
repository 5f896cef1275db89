// The updates screen and the feedback form: DOM only, the logic lives in updates.ts and
// feedback.ts. The view hands in its own helpers so both screens look like the rest.

import type { App, AppState, UpdateScreen } from "../app";
import { FEEDBACK_CATEGORIES, feedbackCodeText, fieldProblems, type FeedbackField, type FeedbackForm } from "../feedback";
import type { MessageKey, Msg, Params } from "../i18n";
import { progressPercent, releaseNotes, reportVersion, updateErrorText } from "../updates";
import { h, type Child } from "./dom";
import type { IconName } from "./icons";

export interface ViewKit {
  app: App;
  t(key: MessageKey, params?: Params): string;
  button(label: string, onClick: () => void, opts?: { icon?: IconName; class?: string; key?: string; disabled?: boolean; iconOnly?: boolean }): HTMLButtonElement;
  failure(msg: Msg, opts?: { class?: string; key?: string; action?: Child; quiet?: boolean }): HTMLElement;
}

function sizeText(kit: ViewKit, bytes: number): string {
  if (bytes >= 1024 * 1024) return kit.t("updates.sizeMb", { n: (bytes / (1024 * 1024)).toFixed(1) });
  if (bytes >= 1024) return kit.t("updates.sizeKb", { n: Math.round(bytes / 1024) });
  return kit.t("updates.sizeB", { n: bytes });
}

const OPENERS = { updates: "open-updates", feedback: "open-feedback" } as const;

/** Back to the settings, the keyboard focus on the button that opened the screen. */
export function backToSettings(kit: Pick<ViewKit, "app">, from: UpdateScreen): void {
  kit.app.show("settings");
  document.querySelector<HTMLElement>(`[data-key="${OPENERS[from]}"]`)?.focus();
}

function head(kit: ViewKit, title: string, from: UpdateScreen): HTMLElement {
  const heading = h("h1", { text: title, tabindex: -1, key: `${from}-heading` });
  // The button that opened the screen is gone: the focus starts at the top of the screen.
  queueMicrotask(() => {
    const active = document.activeElement;
    if ((!active || active === document.body) && heading.isConnected) heading.focus({ preventScroll: true });
  });
  return h(
    "div",
    { class: "pane-head" },
    heading,
    kit.button(kit.t("settings.title"), () => backToSettings(kit, from), { icon: "back", key: `${from}-back` }),
  );
}

/** The offered sync: once nothing waits any more, the refusal no longer holds. */
async function syncThenClear(kit: ViewKit): Promise<void> {
  await kit.app.syncNow();
  const u = kit.app.state.updates;
  if (u.error?.code === "SYNC_PENDING" && kit.app.state.snapshot?.pending_count === 0) kit.app.updates.dismissError();
}

export function updatesScreen(kit: ViewKit, s: AppState): Child {
  const u = s.updates;
  const busy = u.phase === "checking" || u.phase === "downloading" || u.phase === "installing";
  const r = u.release;
  const status = (): Child => {
    switch (u.phase) {
      case "idle":
        return h("p", { class: "muted", text: kit.t("updates.idle") });
      case "checking":
        return h("p", { class: "waiting", role: "status", text: kit.t("updates.checking") });
      case "current":
        return h("p", { class: "form-ok", role: "status", text: kit.t("updates.current") });
      case "installing":
        return h("p", { class: "waiting", role: "status", text: kit.t("updates.installing") });
      default:
        return null;
    }
  };
  const pct = progressPercent(u.progress);
  const release = r && u.phase !== "current"
    ? h(
        "div",
        { class: "release", key: "update-release" },
        h("h2", { key: "update-version", text: kit.t("updates.available", { version: reportVersion(r.version) }) }),
        h("p", { class: "muted", text: `${r.filename} · ${sizeText(kit, r.fileSize)}` }),
        releaseNotes(r, s.lang).trim() !== ""
          ? h("div", { class: "release-notes", key: "update-notes", text: releaseNotes(r, s.lang) })
          : h("p", { class: "muted", text: kit.t("updates.noNotes") }),
        u.phase === "downloading" || u.phase === "downloaded" || u.phase === "installing"
          ? h(
              "div",
              { class: "progress-line" },
              h(
                "div",
                {
                  class: "progress",
                  key: "update-progress",
                  role: "progressbar",
                  aria: { valuemin: "0", valuemax: "100", valuenow: String(pct), label: kit.t("updates.progressLabel") },
                },
                h("div", { class: "progress-fill", vars: { "--pct": `${pct}%` } }),
              ),
              h("span", {
                class: "progress-text",
                key: "update-progress-text",
                text: u.phase === "downloading" ? kit.t("updates.downloading", { pct }) : kit.t("updates.verified"),
              }),
            )
          : null,
      )
    : null;
  const err = u.error;
  const problem = err
    ? h(
        "div",
        { key: "update-error", class: "update-error" },
        kit.failure(
          { key: updateErrorText(err.code), details: err.code },
          {
            action:
              err.code === "SYNC_PENDING"
                ? kit.button(kit.t("updates.syncNow"), () => void syncThenClear(kit), { key: "update-sync" })
                : null,
          },
        ),
      )
    : null;
  if (problem) problem.dataset.code = err!.code;
  const card = h(
    "div",
    { class: "card", key: "update-status" },
    h("h2", { text: kit.t("updates.card") }),
    u.version ? h("p", { class: "muted", key: "update-current-version", text: kit.t("updates.running", { version: u.version }) }) : null,
    status(),
    release,
    problem,
    h(
      "div",
      { class: "row" },
      r && u.phase === "available"
        ? kit.button(kit.t("updates.download"), () => void kit.app.updates.download(), { key: "update-download", class: "primary" })
        : null,
      r && u.phase === "downloaded"
        ? kit.button(kit.t("updates.install"), () => void kit.app.updates.install(), { key: "update-install", class: "primary" })
        : null,
      kit.button(kit.t("updates.check"), () => void kit.app.updates.check(false), { key: "update-check", disabled: busy }),
    ),
  );
  card.dataset.state = u.phase;
  return h("section", { class: "settings-pane updates-pane" }, head(kit, kit.t("updates.title"), "updates"), card);
}

function errorSlot(kit: ViewKit, field: FeedbackField, problem: MessageKey | undefined): HTMLElement {
  const el = h("span", { class: "field-error", id: `fb-${field}-err`, key: `${FIELD_KEYS[field]}-error`, text: problem ? kit.t(problem) : "" });
  el.hidden = !problem;
  return el;
}

/** Typing does not redraw the form; once the user tried to send, its messages follow the text. */
function refreshProblems(kit: ViewKit, form: HTMLElement | null): void {
  const f = kit.app.state.feedback;
  if (!form || !f.showProblems) return;
  const problems = fieldProblems(f.form);
  for (const field of Object.keys(FIELD_KEYS) as FeedbackField[]) {
    const problem = problems[field];
    const slot = form.querySelector<HTMLElement>(`#fb-${field}-err`);
    const control = form.querySelector<HTMLElement>(`#fb-${field}`);
    if (slot) {
      slot.textContent = problem ? kit.t(problem) : "";
      slot.hidden = !problem;
    }
    if (control) {
      if (problem) {
        control.setAttribute("aria-invalid", "true");
        control.setAttribute("aria-describedby", `fb-${field}-err`);
      } else {
        control.removeAttribute("aria-invalid");
        control.removeAttribute("aria-describedby");
      }
    }
  }
}

const FIELD_KEYS: Record<FeedbackField, string> = {
  title: "feedback-title",
  message: "feedback-message",
  stepsToReproduce: "feedback-steps",
  expectedBehavior: "feedback-expected",
  actualBehavior: "feedback-actual",
  email: "feedback-email",
};

const FIELD_LABELS: Record<FeedbackField, MessageKey> = {
  title: "feedback.title",
  message: "feedback.message",
  stepsToReproduce: "feedback.steps",
  expectedBehavior: "feedback.expected",
  actualBehavior: "feedback.actual",
  email: "feedback.email",
};

export function feedbackScreen(kit: ViewKit, s: AppState): Child {
  const f = s.feedback;
  const fb = kit.app.feedback;
  const problems = f.showProblems ? fieldProblems(f.form) : {};
  const sending = f.phase === "sending";

  const input = (field: FeedbackField, multiline: boolean, hint?: MessageKey): HTMLElement => {
    const id = `fb-${field}`;
    const problem = problems[field];
    const value = field === "email" ? f.form.email : f.form[field];
    const control = multiline
      ? h("textarea", { id, key: FIELD_KEYS[field], value, disabled: sending, aria: problem ? { invalid: "true", describedby: `${id}-err` } : undefined })
      : h("input", {
          id,
          key: FIELD_KEYS[field],
          type: field === "email" ? "email" : "text",
          value,
          disabled: sending,
          autocomplete: field === "email" ? "email" : "off",
          aria: problem ? { invalid: "true", describedby: `${id}-err` } : undefined,
        });
    control.addEventListener("input", (ev) => {
      fb.update({ [field]: (ev.target as HTMLInputElement).value } as Partial<FeedbackForm>);
      refreshProblems(kit, (ev.target as HTMLElement).closest("form"));
    });
    if (!multiline) {
      control.addEventListener("keydown", (ev) => {
        if ((ev as KeyboardEvent).key === "Enter") {
          ev.preventDefault();
          void fb.submit();
        }
      });
    }
    return h(
      "label",
      { class: "input", for: id },
      h("span", { text: kit.t(FIELD_LABELS[field]) }),
      control,
      hint ? h("span", { class: "hint", text: kit.t(hint) }) : null,
      errorSlot(kit, field, problem),
    );
  };

  const category = h(
    "div",
    { class: "segmented", role: "radiogroup", aria: { label: kit.t("feedback.category") } },
    FEEDBACK_CATEGORIES.map((c) =>
      h("button", {
        type: "button",
        key: `feedback-category-${c}`,
        class: c === f.form.category ? "selected" : "",
        role: "radio",
        aria: { checked: String(c === f.form.category) },
        disabled: sending,
        text: kit.t(`feedback.category.${c}` as MessageKey),
        on: { click: () => fb.update({ category: c }) },
      }),
    ),
  );

  const contact = h(
    "label",
    { class: "toggle", for: "fb-can-contact" },
    h("input", {
      type: "checkbox",
      id: "fb-can-contact",
      key: "feedback-can-contact",
      checked: f.form.canContact,
      disabled: sending,
      on: { change: (ev) => fb.update({ canContact: (ev.target as HTMLInputElement).checked }) },
    }),
    h("span", { text: kit.t("feedback.canContact") }),
  );

  const outcome = (): Child => {
    if (sending) return h("p", { class: "waiting", role: "status", key: "feedback-result", text: kit.t("feedback.sending") });
    const res = f.result;
    if (f.phase === "sent" && res) {
      const el = h(
        "div",
        { class: "form-ok", role: "status", key: "feedback-result" },
        h("p", { text: kit.t(res.duplicate ? "feedback.duplicate" : "feedback.sent") }),
        res.id ? h("p", { class: "small", text: kit.t("feedback.reference", { id: res.id }) }) : null,
        h("div", { class: "row" }, kit.button(kit.t("feedback.another"), () => fb.reset(), { key: "feedback-another" })),
      );
      el.dataset.state = res.duplicate ? "duplicate" : "sent";
      return el;
    }
    if (f.error !== null) {
      const el = kit.failure({ key: feedbackCodeText(f.error), details: f.error }, { key: "feedback-result" });
      el.dataset.state = "error";
      el.dataset.code = f.error;
      return el;
    }
    if (res && !res.success) {
      const el = h(
        "div",
        { class: "failure form-error", role: "alert", key: "feedback-result" },
        h("p", { text: kit.t(feedbackCodeText(res.code)) }),
        res.requestId ? h("p", { class: "small", text: kit.t("feedback.requestId", { id: res.requestId }) }) : null,
        f.waitSeconds > 0
          ? h("p", { key: "feedback-wait", text: kit.t("feedback.wait", { n: f.waitSeconds }) })
          : h("p", { text: kit.t(f.blocked ? "feedback.notRetryable" : "feedback.retryNow") }),
      );
      el.dataset.state = f.waitSeconds > 0 ? "waiting" : "failed";
      el.dataset.code = res.code ?? "";
      return el;
    }
    return null;
  };

  const form = h(
    "form",
    {
      class: "form feedback-form",
      key: "feedback-form",
      on: {
        submit: (ev) => {
          ev.preventDefault();
          void fb.submit();
        },
      },
    },
    h("div", { class: "field" }, h("span", { class: "field-label", text: kit.t("feedback.category") }), category),
    input("title", false),
    input("message", true),
    h(
      "details",
      { class: "feedback-more", key: "feedback-more" },
      h("summary", { text: kit.t("feedback.more") }),
      h("div", { class: "form" }, input("stepsToReproduce", true), input("expectedBehavior", true), input("actualBehavior", true)),
    ),
    contact,
    input("email", false, "feedback.emailHint"),
    outcome(),
    h(
      "div",
      { class: "row" },
      kit.button(
        f.result && !f.result.success ? kit.t("feedback.sendAgain") : kit.t("feedback.send"),
        () => void fb.submit(),
        { key: "feedback-send", class: "primary", disabled: !fb.canSend() },
      ),
    ),
  );
  // Optional texts already typed stay in view.
  const more = form.querySelector<HTMLDetailsElement>(".feedback-more");
  if (more && (f.form.stepsToReproduce || f.form.expectedBehavior || f.form.actualBehavior || problems.stepsToReproduce || problems.expectedBehavior || problems.actualBehavior)) more.open = true;
  return h(
    "section",
    { class: "settings-pane feedback-pane" },
    head(kit, kit.t("feedback.heading"), "feedback"),
    h("div", { class: "card" }, h("p", { class: "muted", text: kit.t("feedback.intro") }), form),
  );
}

/** The settings card that leads to both screens. */
export function aboutCard(kit: ViewKit): HTMLElement {
  return h(
    "div",
    { class: "card", key: "about-card" },
    h("h2", { text: kit.t("updates.about") }),
    h(
      "div",
      { class: "row" },
      kit.button(kit.t("updates.title"), () => kit.app.show("updates"), { key: "open-updates" }),
      kit.button(kit.t("feedback.heading"), () => kit.app.show("feedback"), { key: "open-feedback" }),
    ),
  );
}

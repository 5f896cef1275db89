// The quick-add window's page: a title field, the list it goes to, Save. Enter saves,
// Escape hides the window and keeps what was typed.

import { detailsOf, render as renderMsg, translate, type MessageKey } from "../i18n";
import type { QuickAdd, QuickAddState } from "../quick_add";
import { fill, h, type Child } from "./dom";

export class QuickAddView {
  private lastRev = -1;

  constructor(
    private readonly root: HTMLElement,
    private readonly qa: QuickAdd,
  ) {
    qa.store.subscribe((s) => this.render(s));
    document.addEventListener("keydown", (ev) => {
      if (ev.key === "Escape") {
        ev.preventDefault();
        void this.qa.hide();
      }
    });
  }

  private t(key: MessageKey): string {
    return translate(this.qa.state.lang, key);
  }

  focusTitle(): void {
    this.root.querySelector<HTMLInputElement>('[data-key="quick-add-title"]')?.focus();
  }

  render(s: QuickAddState = this.qa.state): void {
    if (s.rev === this.lastRev) return;
    this.lastRev = s.rev;
    const doc = document.documentElement;
    doc.lang = s.lang === "zh" ? "zh-CN" : "en";
    if (s.ui.theme === "system") delete doc.dataset.theme;
    else doc.dataset.theme = s.ui.theme;
    document.title = this.t("quickAdd.title");
    this.root.className = "screen-quick-add";
    fill(this.root, this.body(s));
    if (s.phase === "ready" && !s.busy) queueMicrotask(() => this.focusTitle());
  }

  private body(s: QuickAddState): Child {
    if (s.phase === "loading") return h("p", { class: "muted", role: "status", text: this.t("loading") });
    if (s.phase === "no_bridge") return h("p", { class: "muted", text: this.t("bridge.title") });
    const error = s.error
      ? h(
          "div",
          { class: "failure form-error", role: "alert", key: "quick-add-error" },
          h("span", { text: renderMsg(s.lang, s.error) }),
          detailsOf(s.error) ? h("details", { class: "failure-details" }, h("summary", { text: this.t("err.details") }), h("pre", { text: detailsOf(s.error)! })) : null,
        )
      : null;
    if (s.phase === "signed_out") return h("div", { class: "quick-add" }, h("p", { class: "muted", key: "quick-add-signed-out", text: this.t("quickAdd.signedOut") }), error);
    const lists = s.snapshot?.task_lists ?? [];
    return h(
      "form",
      { class: "quick-add", on: { submit: (ev) => { ev.preventDefault(); void this.qa.save(); } } },
      h(
        "label",
        { class: "input" },
        h("span", { text: this.t("quickAdd.label") }),
        h("input", {
          type: "text",
          key: "quick-add-title",
          value: s.title,
          placeholder: this.t("quickAdd.placeholder"),
          disabled: s.busy,
          autocomplete: "off",
          on: { input: (ev) => this.qa.setTitle((ev.target as HTMLInputElement).value) },
        }),
      ),
      error,
      h(
        "div",
        { class: "row" },
        lists.length > 0
          ? h(
              "label",
              { class: "input inline" },
              h("span", { text: this.t("quickAdd.list") }),
              h(
                "select",
                { key: "quick-add-list", disabled: s.busy, on: { change: (ev) => this.qa.setList((ev.target as HTMLSelectElement).value) } },
                lists.map((l) => h("option", { value: l.id, selected: l.id === s.listId, text: l.title || this.t("tasks.untitled") })),
              ),
            )
          : h("p", { class: "muted small", text: this.t("nav.noLists") }),
        h("span", { class: "spacer" }),
        h("button", { type: "button", class: "btn", key: "quick-add-cancel", text: this.t("editor.cancel"), on: { click: () => void this.qa.hide() } }),
        h("button", { type: "submit", class: "btn primary", key: "quick-add-save", disabled: s.busy, text: this.t("editor.save") }),
      ),
    );
  }
}

// The settings card of the analytics consent: a switch, what it means, the privacy page.
// It keeps its own element and redraws it from the consent state, so the settings screen
// only places it.

import type { App } from "../app";
import type { ConsentState } from "../consent";
import { translate, type MessageKey, type Msg } from "../i18n";
import { fill, h } from "./dom";
import { failureBox } from "./failure";

export class ConsentView {
  readonly el: HTMLElement = h("section", { class: "card consent", key: "consent" });
  private lang: string | null = null;

  constructor(private readonly app: App) {
    app.consent.store.subscribe(() => this.render());
    app.store.subscribe((s) => {
      if (s.lang !== this.lang) this.render();
    });
    this.render();
  }

  private t(key: MessageKey): string {
    return translate(this.app.state.lang, key);
  }

  private failure(msg: Msg, key: string): HTMLElement {
    return failureBox(this.app.state.lang, msg, key);
  }

  render(s: ConsentState = this.app.consent.state): void {
    this.lang = this.app.state.lang;
    const status = s.status;
    const body: Array<HTMLElement | null> = [
      h("h2", { text: this.t("consent.title") }),
      h("p", { class: "muted", text: this.t("consent.body") }),
    ];
    if (!status) {
      body.push(
        s.error
          ? h(
              "div",
              {},
              this.failure(s.error, "consent-error"),
              h("div", { class: "row" }, h("button", { type: "button", class: "btn", key: "consent-retry", text: this.t("consent.retry"), on: { click: () => void this.app.consent.refresh() } })),
            )
          : h("p", { class: "muted", role: "status", key: "consent-loading", text: this.t("consent.loading") }),
      );
    } else {
      body.push(
        h(
          "label",
          { class: "toggle switch", for: "analytics-enabled" },
          h("input", {
            type: "checkbox",
            id: "analytics-enabled",
            key: "analytics-enabled",
            role: "switch",
            checked: status.enabled,
            disabled: s.busy,
            aria: { checked: String(status.enabled) },
            on: { change: (ev) => void this.app.consent.setEnabled((ev.target as HTMLInputElement).checked) },
          }),
          h("span", { text: this.t("consent.switch") }),
        ),
        h("p", { class: "muted small", key: "consent-state", text: this.t(status.enabled ? "consent.on" : "consent.off") }),
        status.enabled && status.sender_failed ? h("p", { class: "inline-note warn", text: this.t("consent.senderFailed") }) : null,
        s.error ? this.failure(s.error, "consent-error") : null,
      );
    }
    body.push(
      h(
        "div",
        { class: "row" },
        h("button", {
          type: "button",
          class: "link",
          key: "privacy-page",
          text: this.t("consent.privacy"),
          on: { click: () => void this.app.consent.openPrivacy(this.app.state.lang) },
        }),
      ),
      s.pageError ? this.failure(s.pageError, "privacy-error") : null,
    );
    fill(this.el, body);
  }
}

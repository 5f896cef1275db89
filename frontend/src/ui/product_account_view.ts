// The settings card of the Ardun account: its state in plain words (hook `product-account`
// with `data-state` = the core's state word), the e-mail once verified, "Sign in again"
// when the service wants a new sign-in, and sign-out.

import type { App } from "../app";
import { translate, type MessageKey } from "../i18n";
import { presentAccount, type ProductAccountUiState } from "../product_account";
import { fill, h } from "./dom";
import { failureBox } from "./failure";

export class ProductAccountView {
  readonly el: HTMLElement = h("section", { class: "card product-account", key: "product-account" });
  private lang: string | null = null;
  private busy: boolean | null = null;

  constructor(private readonly app: App) {
    app.productAccount.store.subscribe(() => this.render());
    app.store.subscribe((s) => {
      if (s.lang !== this.lang || s.signIn.busy !== this.busy) this.render();
    });
    this.render();
  }

  private t(key: MessageKey, params?: Record<string, string>): string {
    return translate(this.app.state.lang, key, params);
  }

  render(s: ProductAccountUiState = this.app.productAccount.state): void {
    this.lang = this.app.state.lang;
    this.busy = this.app.state.signIn.busy;
    const account = this.app.productAccount;
    const body: Array<HTMLElement | null> = [
      h("h2", { text: this.t("account.title") }),
      h("p", { class: "muted", text: this.t("account.body") }),
    ];
    if (!s.status) {
      delete this.el.dataset.state;
      body.push(
        s.error
          ? failureBox(this.app.state.lang, s.error, "product-account-error")
          : h("p", { class: "muted", role: "status", text: this.t("account.loading") }),
      );
      if (s.error) body.push(h("div", { class: "row" }, h("button", { type: "button", class: "btn", key: "product-account-retry", text: this.t("account.retry"), on: { click: () => void account.refresh() } })));
      fill(this.el, body);
      return;
    }
    const p = presentAccount(s.status);
    this.el.dataset.state = p.state;
    body.push(
      h("p", { class: `account-state state-${p.state}`, key: "product-account-text", role: "status", text: this.t(p.text) }),
      p.email ? h("p", { class: "account-email", key: "product-account-email", text: this.t("account.email", { email: p.email }) }) : null,
      p.detail
        ? h("details", { class: "failure-details" }, h("summary", { text: this.t("err.details") }), h("pre", { text: p.detail }))
        : null,
      s.error ? failureBox(this.app.state.lang, s.error, "product-account-error") : null,
    );
    const actions: HTMLElement[] = [];
    if (p.canSignInAgain) {
      actions.push(h("button", { type: "button", class: "btn primary", key: "product-sign-in-again", disabled: this.busy, text: this.t("account.signInAgain"), on: { click: () => void account.signInAgain() } }));
    }
    if (p.canSignOut) {
      actions.push(h("button", { type: "button", class: "btn", key: "product-sign-out", disabled: s.busy, text: this.t("account.signOut"), on: { click: () => void account.signOut() } }));
    }
    if (actions.length > 0) body.push(h("div", { class: "row" }, actions));
    fill(this.el, body);
  }
}

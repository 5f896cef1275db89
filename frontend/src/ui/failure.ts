// A failure in the interface's language with the core's own text folded under "Details",
// for the cards that draw themselves.

import { detailsOf, render, translate, type Msg } from "../i18n";
import type { Language } from "../settings";
import { h } from "./dom";

export function failureBox(lang: Language, msg: Msg, key: string): HTMLElement {
  const details = detailsOf(msg);
  return h(
    "div",
    { class: "failure form-error", key, role: "alert" },
    h("div", { class: "failure-line" }, h("span", { class: "failure-text", text: render(lang, msg) })),
    details ? h("details", { class: "failure-details" }, h("summary", { text: translate(lang, "err.details") }), h("pre", { text: details })) : null,
  );
}

// Preview only: installs the in-memory core as `window.ardun`, set up from the page's query
// (lang, signedIn, configured, offline, theme), and can click through the page (click=a,b).

import { MockCore } from "./mock-core";

const q = new URLSearchParams(location.search);
const settings: Record<string, string> = {};
if (q.has("lang")) settings.pellumoLanguage = q.get("lang")!;
if (q.has("theme")) settings.pellumoTheme = q.get("theme")!;
const mock = new MockCore({
  signedIn: q.get("signedIn") !== "0",
  configured: q.get("configured") !== "0",
  offline: q.get("offline") === "1",
  settings,
});
if (q.get("nobridge") !== "1") (window as unknown as { ardun: unknown }).ardun = mock.bridge();
(window as unknown as { ardunMock: unknown }).ardunMock = mock;

// Clicks the elements with these data-key values one after another, once the page is drawn.
const clicks = (q.get("click") ?? "").split(",").filter(Boolean);
function clickNext(): void {
  const key = clicks.shift();
  if (!key) return;
  const el = document.querySelector<HTMLElement>(`[data-key="${CSS.escape(key)}"]`);
  el?.click();
  setTimeout(clickNext, 150);
}
window.addEventListener("load", () => setTimeout(clickNext, 300));

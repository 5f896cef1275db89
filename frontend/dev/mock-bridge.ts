// Preview only: installs the in-memory core as `window.ardun`, set up from the page's query
// (lang, signedIn, configured, offline, theme, download), and can click through the page (click=a,b).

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
// download=0.4: the update's download stops at 40%, so its progress bar can be seen.
if (q.has("download")) mock.downloadStopsAt = Number(q.get("download"));
if (q.get("nobridge") !== "1") (window as unknown as { ardun: unknown }).ardun = mock.bridge();
(window as unknown as { ardunMock: unknown }).ardunMock = mock;

// Clicks the elements with these data-key values one after another, once the page is drawn;
// one not there yet (a download still running) is waited for, up to two seconds.
const clicks = (q.get("click") ?? "").split(",").filter(Boolean);
function clickNext(waited = 0): void {
  const key = clicks[0];
  if (!key) return;
  const el = document.querySelector<HTMLElement>(`[data-key="${CSS.escape(key)}"]`);
  if (!el && waited < 2000) {
    setTimeout(() => clickNext(waited + 100), 100);
    return;
  }
  clicks.shift();
  el?.click();
  setTimeout(clickNext, 150);
}
window.addEventListener("load", () => setTimeout(clickNext, 300));

// Entry point of the page: wires the browser's events to the controller and starts it.

import { App, type AppEnv } from "./app";
import { NativeCore } from "./native";
import { realTimers } from "./triggers";
import { QuickAdd, QUICK_ADD_ROUTE } from "./quick_add";
import { QuickAddView } from "./ui/quick_add_view";
import { PageReports } from "./reports";
import { View } from "./ui/view";

const STARTED_KEY = "ardun.started";

function firstStartInWindow(): boolean {
  // The window keeps its session storage across reloads of the page, not across starts.
  try {
    if (sessionStorage.getItem(STARTED_KEY) === "1") return false;
    sessionStorage.setItem(STARTED_KEY, "1");
  } catch {
    // Storage unavailable: treat every load as a start.
  }
  return true;
}

function bootQuickAdd(root: HTMLElement): void {
  const core = new NativeCore();
  const qa = new QuickAdd(core);
  const view = new QuickAddView(root, qa);
  const reports = new PageReports(core, realTimers);
  const interacted = () => void reports.interaction(qa.state.lang);
  document.addEventListener("pointerdown", interacted, { capture: true, passive: true });
  document.addEventListener("keydown", interacted, { capture: true, passive: true });
  // Shown again from the main window: the lists may have changed, the title takes the keys.
  window.addEventListener("focus", () => {
    void qa.load();
    view.focusTitle();
  });
  window.addEventListener("ardun-bridge-ready", () => {
    if (qa.state.phase === "no_bridge") void qa.load();
  });
  view.render();
  void qa.load();
}

function boot(): void {
  const root = document.getElementById("app");
  if (!root) return;
  if (location.hash === QUICK_ADD_ROUTE) return bootQuickAdd(root);
  const env: AppEnv = {
    timers: realTimers,
    isOnline: () => navigator.onLine,
    firstStartInWindow,
  };
  const app = new App(new NativeCore(), env);
  const view = new View(root, app);
  // The core hears that someone is at the window (throttled by the reports).
  const interacted = () => void app.reports.interaction(app.state.lang);
  document.addEventListener("pointerdown", interacted, { capture: true, passive: true });
  document.addEventListener("keydown", interacted, { capture: true, passive: true });
  window.addEventListener("focus", () => app.onFocus());
  window.addEventListener("online", () => app.onOnline());
  window.addEventListener("offline", () => app.onOffline());
  // A host that installs the bridge after the page has loaded announces it with this event.
  window.addEventListener("ardun-bridge-ready", () => {
    if (app.state.screen === "no_bridge") void app.start();
  });
  view.render();
  void app.start();
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", boot);
else boot();

// The quick-add window's controller: one title, saved into a task list of the signed-in
// account (local-first, so offline too), then the window hides. No DOM here.

import { expectationOf, runAccountBound } from "./account";
import { describeError, type Msg } from "./i18n";
import { errorText, type NativeCore } from "./native";
import { languageOf, readUiSettings, type Language, type UiSettings } from "./settings";
import { Store } from "./store";
import type { SyncSnapshot } from "./types";

export const QUICK_ADD_WINDOW = "quick-add";
export const QUICK_ADD_ROUTE = "#/quick-add";

export interface QuickAddState {
  phase: "loading" | "no_bridge" | "signed_out" | "ready";
  lang: Language;
  ui: UiSettings;
  snapshot: SyncSnapshot | null;
  listId: string | null;
  title: string;
  busy: boolean;
  error: Msg | null;
  /** Changes when the form must be drawn anew; typing does not. */
  rev: number;
}

export class QuickAdd {
  readonly store = new Store<QuickAddState>({
    phase: "loading",
    lang: "en",
    ui: readUiSettings({}),
    snapshot: null,
    listId: null,
    title: "",
    busy: false,
    error: null,
    rev: 0,
  });

  constructor(readonly core: NativeCore) {}

  get state(): QuickAddState {
    return this.store.state;
  }

  private redraw(patch: Partial<QuickAddState>): void {
    this.store.set({ ...patch, rev: this.state.rev + 1 });
  }

  /** Start, and each time the window is shown again: the lists may have changed meanwhile. */
  async load(): Promise<void> {
    if (!this.core.connected()) return this.redraw({ phase: "no_bridge" });
    try {
      const settings = await this.core.appSettings();
      this.redraw({ lang: languageOf(settings), ui: readUiSettings(settings) });
    } catch {
      // The defaults do; the save reports any real problem.
    }
    await this.reloadSnapshot();
  }

  private async reloadSnapshot(): Promise<SyncSnapshot | null> {
    try {
      const snapshot = await this.core.cachedSnapshot();
      const lists = snapshot.task_lists;
      const listId = lists.some((l) => l.id === this.state.listId) ? this.state.listId : (lists[0]?.id ?? null);
      this.redraw({ phase: "ready", snapshot, listId });
      return snapshot;
    } catch (reason) {
      this.redraw({ phase: "signed_out", snapshot: null, error: null });
      if (errorText(reason).trim() !== "GOOGLE_ACCOUNT_NOT_CONNECTED") this.redraw({ error: describeError(errorText(reason)) });
      return null;
    }
  }

  setTitle(title: string): void {
    this.store.set({ title }, true);
  }

  setList(listId: string): void {
    this.redraw({ listId });
  }

  /** Saves the title as a new task; on success the draft is cleared and the window hides. */
  async save(): Promise<boolean> {
    const s = this.state;
    if (s.busy || s.phase !== "ready") return false;
    const title = s.title.trim();
    if (title === "") {
      this.redraw({ error: { key: "err.emptyTitle" } });
      return false;
    }
    if (s.listId === null) {
      this.redraw({ error: { key: "nav.noLists" } });
      return false;
    }
    const listId = s.listId;
    this.redraw({ busy: true, error: null });
    try {
      const outcome = await runAccountBound({
        current: () => expectationOf(this.state.snapshot),
        reload: async () => expectationOf(await this.reloadSnapshot()),
        action: (ctx) => this.core.createTask({ task_list_id: listId, title, previous: null, parent: null }, ctx, { entry_point: "quick_add" }),
      });
      if (outcome.kind !== "done") {
        // Nothing was written: the title stays for the user to check the account and save again.
        this.redraw({ busy: false, error: { key: "editor.kept" } });
        return false;
      }
    } catch (reason) {
      this.redraw({ busy: false, error: describeError(errorText(reason)) });
      return false;
    }
    this.redraw({ busy: false, title: "", error: null });
    await this.hide();
    return true;
  }

  /** Hides the window; the draft stays for the next time it is shown. */
  async hide(): Promise<void> {
    try {
      await this.core.call("plugin:window|hide", {});
    } catch (reason) {
      this.redraw({ error: describeError(errorText(reason)) });
    }
  }
}

/**
 * From the main window: makes the quick-add window once (a second create is refused as
 * existing, which is fine), then shows and focuses it.
 */
export async function openQuickAddWindow(core: NativeCore, title: string): Promise<void> {
  try {
    await core.call("plugin:webview|create_webview_window", {
      options: { label: QUICK_ADD_WINDOW, url: `index.html${QUICK_ADD_ROUTE}`, title, width: 460, height: 220, visible: true },
    });
  } catch (reason) {
    if (!/already exists/.test(errorText(reason))) throw reason;
  }
  await core.call("plugin:window|show", { label: QUICK_ADD_WINDOW });
  await core.call("plugin:window|set_focus", { label: QUICK_ADD_WINDOW });
}

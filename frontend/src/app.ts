// The front end's controller: every user action and native event becomes state here, and every
// native call goes through `NativeCore`. Nothing in this file touches the DOM.

import {
  expectationOf,
  isAccountContextChanged,
  isNotConnected,
  runAccountBound,
  type AccountBoundOutcome,
} from "./account";
import { describeError, translate, type Msg } from "./i18n";
import { openQuickAddWindow } from "./quick_add";
import { CommandError, errorText, NOT_CONNECTED, type NativeCore } from "./native";
import { flagText, KEY_LANGUAGE, languageOf, readUiSettings, type Language, type UiSettings } from "./settings";
import { Store } from "./store";
import { chosenCalendars, eventFormValues, KEY_SELECTED_CALENDARS, monthOf, readSelectedIds, shiftMonth } from "./calendar";
import {
  applyMoves,
  dueDate,
  localDate,
  openTree,
  planDrop,
  planMove,
  pruneMoves,
  tasksOfList,
  type DropZone,
  type MoveKind,
  type MoveOverlay,
  type MovePlan,
} from "./tasks";
import { realTimers, SyncScheduler, type RunOutcome, type SchedulerOptions, type Timers } from "./triggers";
import { Consent } from "./consent";
import { ProductAccount } from "./product_account";
import { PageReports, viewOfScreen, type DataSource } from "./reports";
import { filterByDue, matchTasks, SEARCH_SETTLE_MS, type DueFilter } from "./search";
import { initialUpdates, Updates, type UpdatesState } from "./updates";
import { Feedback, initialFeedback, type FeedbackState } from "./feedback";
import {
  EVENT_CLOSE_REQUESTED,
  EVENT_GOOGLE_ACCOUNT_CHANGED,
  EVENT_TRAY_NEW_TASK,
  EVENT_TRAY_OPEN_HOME,
  EVENT_ANALYTICS_SESSION,
  type AccountExpectation,
  type AppSettingsMap,
  type CalendarEvent,
  type CalendarSummary,
  type EntryPoint,
  type GoogleAuthStatus,
  type GoogleProxyConfig,
  type QueueStatus,
  type SyncRunResult,
  type SyncSnapshot,
  type SyncTrigger,
  type TaskRecord,
} from "./types";

export type Screen = "connecting" | "no_bridge" | "signed_out" | "home" | "settings" | "queue" | "calendar" | UpdateScreen;
/** Screens that need no Google account. */
export type UpdateScreen = "updates" | "feedback";

export interface EventDraft {
  title: string;
  description: string;
  /** YYYY-MM-DD */
  date: string;
  /** HH:MM, ignored when all-day. */
  time: string;
  allDay: boolean;
}

export interface EventEditState {
  rev: number;
  event: CalendarEvent;
  draft: EventDraft;
  busy: boolean;
  error: Msg | null;
}

export interface CalendarState {
  /** YYYY-MM */
  month: string;
  calendars: CalendarSummary[] | null;
  /** The chosen calendar ids; null until the calendars are known. */
  chosen: string[] | null;
  events: CalendarEvent[] | null;
  loading: boolean;
  error: Msg | null;
  edit: EventEditState | null;
}

export interface Draft {
  title: string;
  notes: string;
  /** YYYY-MM-DD or empty. */
  due: string;
}

export interface EditorState {
  /** Changes when the editor must be drawn anew (opened, busy, error); not while typing. */
  rev: number;
  mode: "create" | "edit";
  listId: string;
  taskId: string | null;
  parent: string | null;
  entry: EntryPoint;
  draft: Draft;
  busy: boolean;
  error: Msg | null;
}

export interface SyncState {
  running: boolean;
  trigger: SyncTrigger | null;
  status: string | null;
  result: "success" | "partial" | "failure" | null;
  /** The run's own message, shown as the core wrote it. */
  message: string | null;
  offline: boolean;
  error: Msg | null;
}

export interface SignInState {
  busy: boolean;
  error: Msg | null;
  notice: Msg | null;
  clientOpen: boolean;
  clientId: string;
  clientSecret: string;
}

export interface ProxyState {
  mode: string;
  url: string;
  busy: boolean;
  error: Msg | null;
  notice: Msg | null;
}

export interface Notice {
  kind: "info" | "error";
  msg: Msg;
}

export interface AppState {
  screen: Screen;
  lang: Language;
  settings: AppSettingsMap;
  ui: UiSettings;
  auth: GoogleAuthStatus | null;
  /** An account switch was announced and its outcome has not arrived yet. */
  switching: boolean;
  snapshot: SyncSnapshot | null;
  selectedListId: string | null;
  moves: MoveOverlay[];
  sync: SyncState;
  queue: QueueStatus | null;
  queueError: Msg | null;
  editor: EditorState | null;
  notice: Notice | null;
  signIn: SignInState;
  proxy: ProxyState;
  online: boolean;
  busyTasks: string[];
  /** Why the start screen could not go on (a cache that cannot be read). */
  startError: Msg | null;
  calendar: CalendarState;
  /** The search text over the shown list; empty when not searching. */
  search: string;
  /** The due-date filter of the shown list. */
  dueFilter: DueFilter;
  updates: UpdatesState;
  feedback: FeedbackState;
}

export interface AppEnv {
  timers: Timers;
  isOnline(): boolean;
  /** True the first time in this window's life: a reload of the page is not a start. */
  firstStartInWindow(): boolean;
  scheduler?: Partial<SchedulerOptions>;
  /** The local date now; the calendar opens on its month. */
  today?: () => Date;
}

export const defaultEnv: AppEnv = {
  timers: realTimers,
  isOnline: () => true,
  firstStartInWindow: () => true,
};

function initialState(): AppState {
  return {
    screen: "connecting",
    lang: "en",
    settings: {},
    ui: readUiSettings({}),
    auth: null,
    switching: false,
    snapshot: null,
    selectedListId: null,
    moves: [],
    sync: { running: false, trigger: null, status: null, result: null, message: null, offline: false, error: null },
    queue: null,
    queueError: null,
    editor: null,
    notice: null,
    signIn: { busy: false, error: null, notice: null, clientOpen: false, clientId: "", clientSecret: "" },
    proxy: { mode: "system", url: "", busy: false, error: null, notice: null },
    online: true,
    busyTasks: [],
    startError: null,
    calendar: { month: monthOf(new Date()), calendars: null, chosen: null, events: null, loading: false, error: null, edit: null },
    search: "",
    dueFilter: "all",
    updates: initialUpdates,
    feedback: initialFeedback,
  };
}

function isStatusPayload(payload: unknown): payload is GoogleAuthStatus {
  return !!payload && typeof payload === "object" && "configured" in payload && "signed_in" in payload;
}

function isSwitchingPayload(payload: unknown): payload is { account_generation: number; switching: true } {
  return !!payload && typeof payload === "object" && (payload as { switching?: unknown }).switching === true;
}

export class App {
  readonly store = new Store<AppState>(initialState());
  readonly scheduler: SyncScheduler;
  readonly updates: Updates;
  readonly feedback: Feedback;
  private editorRev = 0;
  private unlisten: Array<() => void> = [];
  /** The highest account generation announced so far; older snapshots are stale. */
  private knownGeneration = 0;
  /** The account whose session the scheduler runs for. */
  private sessionSub: string | null = null;
  /** The page's analytics reports, the consent card and the Ardun account card. */
  readonly reports: PageReports;
  readonly consent: Consent;
  readonly productAccount: ProductAccount;
  /** Where the tasks on screen came from: the cache, or a sync run that reached Google. */
  private shownFrom: DataSource = "cache";
  /** The start-up has settled (signed in with a workspace, or at the sign-in screen). */
  private settled = false;
  private searchTimer: unknown = null;
  private searchReported = "";

  constructor(
    readonly core: NativeCore,
    private readonly env: AppEnv = defaultEnv,
  ) {
    this.scheduler = new SyncScheduler(
      {
        canSync: () => this.canSync(),
        isOnline: () => this.store.state.online,
        run: (trigger) => this.runSync(trigger),
      },
      env.timers,
      env.scheduler,
    );
    this.store.set({ calendar: { ...this.state.calendar, month: this.thisMonth() } }, true);
    this.reports = new PageReports(core, env.timers);
    this.consent = new Consent(core, (enabled) => this.onConsent(enabled));
    this.productAccount = new ProductAccount(core, () => this.signIn());
    let reportedScreen: Screen | null = null;
    this.store.subscribe((s) => {
      if (s.screen === reportedScreen) return;
      reportedScreen = s.screen;
      const view = viewOfScreen(s.screen);
      if (view) this.reports.viewOpened(view);
    });
    this.updates = new Updates(core, { get: () => this.state.updates, set: (updates) => this.store.set({ updates }) });
    this.feedback = new Feedback(
      core,
      { get: () => this.state.feedback, set: (feedback, quiet) => this.store.set({ feedback }, quiet), lang: () => this.state.lang },
      { timers: env.timers },
    );
  }

  private thisMonth(): string {
    return monthOf(this.env.today ? this.env.today() : new Date());
  }

  get state(): AppState {
    return this.store.state;
  }

  private canSync(): boolean {
    const s = this.state;
    return !s.switching && s.snapshot !== null && !!s.auth?.signed_in;
  }

  // ---- start-up ----

  async start(): Promise<void> {
    this.store.set({ online: this.env.isOnline() });
    if (!this.core.connected()) {
      this.store.set({ screen: "no_bridge" });
      return;
    }
    if (this.unlisten.length === 0) {
      this.unlisten.push(
        this.core.listen(EVENT_GOOGLE_ACCOUNT_CHANGED, (p) => void this.onAccountChanged(p)),
        this.core.listen(EVENT_TRAY_NEW_TASK, () => this.onTrayNewTask()),
        this.core.listen(EVENT_TRAY_OPEN_HOME, () => this.onTrayOpenHome()),
        // Without this the window manager's close button would destroy the main window.
        this.core.listen(EVENT_CLOSE_REQUESTED, () => void this.closeWindow()),
        this.core.listen(EVENT_ANALYTICS_SESSION, () => this.onAnalyticsSession()),
      );
      void this.consent.start();
      void this.productAccount.start();
    }
    await this.loadSettings();
    // Once per start, whatever the Google account; its outcome stays on the updates screen.
    void this.updates.checkAtStart();
    if (this.state.ui.launchMinimized && this.env.firstStartInWindow()) {
      this.core.hideToTray().catch(() => {});
    }
    void this.loadProxy();
    await this.loadAccount();
    this.settled = true;
    this.reportWorkspace();
  }

  // ---- analytics ----

  /** The workspace is ready: once per activity session, with words only. */
  private reportWorkspace(): void {
    const s = this.state;
    if (s.screen === "no_bridge" || s.screen === "connecting") return;
    const signedIn = !!s.auth?.signed_in && s.snapshot !== null;
    const empty = !signedIn || s.snapshot!.task_lists.length === 0;
    this.reports.workspaceReady(empty ? "empty" : this.shownFrom, signedIn ? "some" : "none");
  }

  private onAnalyticsSession(): void {
    this.reports.newSession();
    if (this.settled) this.reportWorkspace();
  }

  private onConsent(enabled: boolean | null): void {
    this.reports.setEnabled(enabled);
    // Consent given during this session: the workspace is reported under it.
    if (enabled && this.settled && !this.reports.workspaceReported) this.reportWorkspace();
  }

  /** Reads the account status and, when signed in, the cache. Also the start screen's retry. */
  async loadAccount(): Promise<void> {
    this.store.set({ startError: null });
    let auth: GoogleAuthStatus;
    try {
      auth = await this.core.authStatus();
    } catch (reason) {
      this.store.set({ screen: "signed_out", signIn: { ...this.state.signIn, error: describeError(errorText(reason)) } });
      return;
    }
    await this.applyAuthStatus(auth);
    if (this.state.screen === "connecting" && this.state.snapshot === null) {
      // Signed in, but the cache could not be read: say why and offer to try again.
      this.store.set({ startError: this.state.notice?.msg ?? { key: "err.internal" }, notice: null });
    }
  }

  dispose(): void {
    for (const u of this.unlisten) u();
    this.unlisten = [];
    this.consent.dispose();
    this.productAccount.dispose();
    this.scheduler.stop();
    this.feedback.dispose();
  }

  private async loadSettings(): Promise<void> {
    try {
      const settings = await this.core.appSettings();
      this.store.set({ settings, ui: readUiSettings(settings), lang: languageOf(settings) });
    } catch (reason) {
      this.showError(reason);
    }
  }

  private async loadProxy(): Promise<void> {
    try {
      const config = await this.core.proxyConfig();
      this.store.set({ proxy: { ...this.state.proxy, mode: config.mode, url: config.url } });
    } catch {
      // The form keeps its default; saving reports any real problem.
    }
  }

  /** Takes a new account status from a reply or an event. */
  private async applyAuthStatus(auth: GoogleAuthStatus): Promise<void> {
    const previousSub = this.state.snapshot?.google_data_sub ?? null;
    this.knownGeneration = Math.max(this.knownGeneration, auth.account_generation);
    this.store.set({ auth, switching: false });
    if (!auth.signed_in) {
      this.scheduler.stop();
      this.sessionSub = null;
      this.store.set({
        screen: "signed_out",
        snapshot: null,
        moves: [],
        queue: null,
        signIn: { ...this.state.signIn, clientOpen: this.state.signIn.clientOpen || !auth.configured },
      });
      return;
    }
    const snapshot = await this.reloadSnapshot();
    if (!snapshot) return;
    if (previousSub !== snapshot.google_data_sub) {
      // Another account has other calendars: nothing of the old one's month stays.
      this.store.set({
        moves: [],
        selectedListId: this.pickList(snapshot, null),
        calendar: { ...this.state.calendar, calendars: null, chosen: null, events: null, error: null, edit: null },
      });
      if (previousSub !== null && this.state.screen === "calendar") void this.loadCalendar();
    }
    if (this.state.screen === "connecting" || this.state.screen === "signed_out") this.store.set({ screen: "home" });
    this.scheduler.resume();
    // A new session (start-up, another account) begins with a run; a status for the same
    // account (an event after our own sign-in reply, a cancelled sign-in) does not.
    if (this.sessionSub !== snapshot.google_data_sub) {
      this.sessionSub = snapshot.google_data_sub;
      await this.scheduler.start();
    }
  }

  private pickList(snapshot: SyncSnapshot, wanted: string | null): string | null {
    if (wanted !== null && snapshot.task_lists.some((l) => l.id === wanted)) return wanted;
    return snapshot.task_lists[0]?.id ?? null;
  }

  /** Takes a snapshot from the core; stale ones (older account generation) are refused. */
  private acceptSnapshot(snapshot: SyncSnapshot): boolean {
    if (snapshot.account_generation < this.knownGeneration) return false;
    this.knownGeneration = snapshot.account_generation;
    const s = this.state;
    this.store.set({
      snapshot,
      selectedListId: this.pickList(snapshot, s.selectedListId),
      moves: pruneMoves(snapshot, s.moves),
    });
    return true;
  }

  /** Reads the cache again. Answers null when no account is connected (and shows sign-in). */
  async reloadSnapshot(): Promise<SyncSnapshot | null> {
    try {
      const snapshot = await this.core.cachedSnapshot();
      this.acceptSnapshot(snapshot);
      return this.state.snapshot;
    } catch (reason) {
      if (isNotConnected(reason)) {
        this.scheduler.stop();
        this.sessionSub = null;
        this.store.set({ screen: "signed_out", snapshot: null, moves: [] });
        return null;
      }
      this.showError(reason);
      return null;
    }
  }

  private async reloadContext(): Promise<AccountExpectation | null> {
    return expectationOf(await this.reloadSnapshot());
  }

  // ---- events ----

  async onAccountChanged(payload: unknown): Promise<void> {
    if (isSwitchingPayload(payload)) {
      // The old context is void from now on; drafts stay, queued-move overlays do not.
      this.knownGeneration = Math.max(this.knownGeneration, payload.account_generation);
      this.store.set({ switching: true, moves: [] });
      return;
    }
    if (isStatusPayload(payload)) await this.applyAuthStatus(payload);
  }

  onTrayNewTask(): void {
    if (this.state.screen === "signed_out" || this.state.screen === "no_bridge") return;
    this.store.set({ screen: "home" });
    this.openCreate(null, "main_button");
  }

  onTrayOpenHome(): void {
    const screen = this.state.screen;
    if (screen === "settings" || screen === "queue" || screen === "calendar" || isUpdateScreen(screen)) this.store.set({ screen: "home" });
  }

  onFocus(): void {
    // The quick-add window writes into the same cache: show what it saved meanwhile.
    if (this.canSync()) void this.reloadSnapshot();
    void this.scheduler.focused();
  }

  onOnline(): void {
    this.store.set({ online: true });
    this.scheduler.networkReturned();
  }

  onOffline(): void {
    this.store.set({ online: false });
  }

  // ---- navigation ----

  show(screen: "home" | "settings" | "queue" | "calendar" | UpdateScreen): void {
    const s = this.state;
    if (s.screen === "no_bridge" || s.screen === "connecting") return;
    if (screen !== "settings" && !isUpdateScreen(screen) && (!s.auth?.signed_in || s.snapshot === null)) {
      this.store.set({ screen: "signed_out" });
      return;
    }
    this.store.set({ screen });
    if (screen === "queue") void this.refreshQueue();
    if (screen === "calendar") void this.loadCalendar();
  }

  selectList(listId: string): void {
    this.store.set({ selectedListId: listId, screen: "home", search: "", dueFilter: "all" });
    this.reports.filterSelected("custom_list");
  }

  /** The search text changed; once it rests, the search counts as used (its text is never reported). */
  setSearch(query: string): void {
    this.store.set({ search: query });
    if (this.searchTimer !== null) this.env.timers.clearTimeout(this.searchTimer);
    this.searchTimer = null;
    const q = query.trim();
    if (q === "") {
      this.searchReported = "";
      return;
    }
    this.searchTimer = this.env.timers.setTimeout(() => {
      this.searchTimer = null;
      const now = this.state.search.trim();
      if (now === "" || now === this.searchReported) return;
      this.searchReported = now;
      this.reports.searchUsed(this.searchResults().length);
    }, SEARCH_SETTLE_MS);
  }

  setDueFilter(filter: DueFilter): void {
    if (filter === this.state.dueFilter) return;
    this.store.set({ dueFilter: filter });
    this.reports.filterSelected(filter);
  }

  /** The tasks of the shown list that the filter keeps, and of those the ones the search finds. */
  searchResults() {
    const today = localDate(this.env.today ? this.env.today() : new Date());
    const kept = filterByDue(tasksOfList(this.state.snapshot, this.state.selectedListId), this.state.dueFilter, today);
    return this.state.search.trim() === "" ? kept : matchTasks(kept, this.state.search);
  }

  dismissNotice(): void {
    this.store.set({ notice: null });
  }

  private showError(reason: unknown): void {
    this.store.set({ notice: { kind: "error", msg: describeError(errorText(reason)) } });
  }

  private showInfo(msg: Msg): void {
    this.store.set({ notice: { kind: "info", msg } });
  }

  /** The displayed open tree of the chosen list, with queued moves shown in place. */
  displayedTree(listId: string | null = this.state.selectedListId) {
    if (listId === null) return [];
    return applyMoves(openTree(tasksOfList(this.state.snapshot, listId)), this.state.moves, listId);
  }

  findTask(taskId: string): TaskRecord | undefined {
    return this.state.snapshot?.tasks.find((t) => t.id === taskId);
  }

  // ---- the editor ----

  openCreate(parent: string | null, entry: EntryPoint = "main_button"): void {
    const listId = this.state.selectedListId;
    if (listId === null) return;
    const current = this.state.editor;
    // A draft that is still open (kept after a refusal, say) is not thrown away by a second "new".
    if (current && current.mode === "create" && current.listId === listId && current.parent === parent) {
      this.store.set({ editor: { ...current, rev: ++this.editorRev } });
      return;
    }
    this.store.set({
      editor: {
        rev: ++this.editorRev,
        mode: "create",
        listId,
        taskId: null,
        parent,
        entry,
        draft: { title: "", notes: "", due: "" },
        busy: false,
        error: null,
      },
    });
  }

  openEdit(taskId: string): void {
    const task = this.findTask(taskId);
    if (!task) return;
    this.store.set({
      editor: {
        rev: ++this.editorRev,
        mode: "edit",
        listId: task.task_list_id,
        taskId,
        parent: task.parent,
        entry: "task_detail",
        draft: { title: task.title, notes: task.notes ?? "", due: dueInput(task.due) },
        busy: false,
        error: null,
      },
    });
  }

  /** Typing: the draft changes quietly so the field keeps focus. */
  updateDraft(field: keyof Draft, value: string): void {
    const editor = this.state.editor;
    if (!editor) return;
    this.store.set({ editor: { ...editor, draft: { ...editor.draft, [field]: value } } }, true);
  }

  closeEditor(): void {
    this.store.set({ editor: null });
  }

  private setEditor(patch: Partial<EditorState>): void {
    const editor = this.state.editor;
    if (!editor) return;
    this.store.set({ editor: { ...editor, ...patch, rev: ++this.editorRev } });
  }

  async submitEditor(): Promise<void> {
    const editor = this.state.editor;
    if (!editor || editor.busy) return;
    const draft = editor.draft;
    if (draft.title.trim() === "") {
      this.setEditor({ error: { key: "err.emptyTitle" } });
      return;
    }
    this.setEditor({ busy: true, error: null });
    try {
      const outcome =
        editor.mode === "create" ? await this.createFromDraft(editor) : await this.updateFromDraft(editor);
      if (outcome.kind === "done") {
        this.store.set({ editor: null });
        if (outcome.value !== null) await this.afterMutation();
      } else {
        // Nothing was written: the draft stays open for the user to save again.
        this.setEditor({ busy: false, error: { key: "editor.kept" } });
      }
    } catch (reason) {
      this.setEditor({ busy: false, error: describeError(errorText(reason)) });
    }
  }

  private createFromDraft(editor: EditorState): Promise<AccountBoundOutcome<TaskRecord | null>> {
    const d = editor.draft;
    return this.accountBound((ctx) =>
      this.core.createTask(
        {
          task_list_id: editor.listId,
          title: d.title,
          notes: d.notes === "" ? null : d.notes,
          due: d.due === "" ? null : d.due,
          parent: editor.parent,
          previous: null,
        },
        ctx,
        { entry_point: editor.entry },
      ),
    );
  }

  private updateFromDraft(editor: EditorState): Promise<AccountBoundOutcome<unknown | null>> {
    const task = this.findTask(editor.taskId as string);
    const d = editor.draft;
    const before = task ? { title: task.title, notes: task.notes ?? "", due: dueInput(task.due) } : null;
    // Only what changed is sent: an untouched due date keeps Google's exact value.
    const input = {
      task_list_id: editor.listId,
      task_id: editor.taskId as string,
      title: !before || before.title !== d.title ? d.title : null,
      notes: !before || before.notes !== d.notes ? d.notes : null,
      due: !before || before.due !== d.due ? d.due : null,
    };
    if (input.title === null && input.notes === null && input.due === null) {
      return Promise.resolve({ kind: "done", value: null });
    }
    return this.accountBound((ctx) => this.core.updateTask(input, ctx, { entry_point: editor.entry }));
  }

  private accountBound<T>(action: (ctx: AccountExpectation) => Promise<T>): Promise<AccountBoundOutcome<T>> {
    return runAccountBound({
      current: () => (this.state.switching ? null : expectationOf(this.state.snapshot)),
      reload: () => this.reloadContext(),
      action,
    }).then((outcome) => {
      if (outcome.kind === "no_account") return { kind: "account_changed" } as const;
      return outcome;
    });
  }

  private async afterMutation(): Promise<void> {
    await this.reloadSnapshot();
    this.scheduler.mutated();
  }

  // ---- task actions ----

  private async taskAction(taskId: string, action: (ctx: AccountExpectation) => Promise<unknown>): Promise<boolean> {
    if (this.state.busyTasks.includes(taskId)) return false;
    this.store.set({ busyTasks: [...this.state.busyTasks, taskId] });
    try {
      const outcome = await this.accountBound(action);
      if (outcome.kind === "done") {
        await this.afterMutation();
        return true;
      }
      this.store.set({ notice: { kind: "error", msg: { key: "err.accountChanged" } } });
      return false;
    } catch (reason) {
      this.showError(reason);
      // The cache may differ from what was shown (a task deleted meanwhile): show it as it is.
      if (!(reason instanceof CommandError && reason.message === NOT_CONNECTED)) await this.reloadSnapshot();
      return false;
    } finally {
      this.store.set({ busyTasks: this.state.busyTasks.filter((id) => id !== taskId) });
    }
  }

  toggleComplete(taskId: string): Promise<boolean> {
    const task = this.findTask(taskId);
    if (!task) return Promise.resolve(false);
    const status = task.completed ? "needsAction" : "completed";
    return this.taskAction(taskId, (ctx) =>
      this.core.updateTask({ task_list_id: task.task_list_id, task_id: taskId, status }, ctx, { entry_point: "main_button" }),
    );
  }

  deleteTask(taskId: string): Promise<boolean> {
    const task = this.findTask(taskId);
    if (!task) return Promise.resolve(false);
    return this.taskAction(taskId, (ctx) =>
      this.core.deleteTask(task.task_list_id, taskId, ctx, { entry_point: "main_button" }),
    );
  }

  move(taskId: string, kind: MoveKind): Promise<boolean> {
    const listId = this.state.selectedListId;
    if (listId === null) return Promise.resolve(false);
    return this.moveTo(taskId, planMove(this.displayedTree(listId), taskId, kind));
  }

  /** A task dropped on a row of the shown list. */
  drop(taskId: string, targetId: string, zone: DropZone): Promise<boolean> {
    const listId = this.state.selectedListId;
    if (listId === null) return Promise.resolve(false);
    return this.moveTo(taskId, planDrop(this.displayedTree(listId), taskId, targetId, zone));
  }

  private async moveTo(taskId: string, plan: MovePlan | null): Promise<boolean> {
    const listId = this.state.selectedListId;
    if (listId === null || !plan) return false;
    const ok = await this.taskAction(taskId, (ctx) =>
      this.core.moveTask(
        { task_list_id: listId, task_id: taskId, parent: plan.parent, previous: plan.previous },
        ctx,
        { entry_point: "main_button" },
      ),
    );
    if (ok) {
      // The cache keeps the old place until Google answers; show the new one meanwhile.
      this.store.set({ moves: [...this.state.moves, { listId, taskId, parent: plan.parent, previous: plan.previous }] });
    }
    return ok;
  }

  // ---- sync ----

  syncNow(): Promise<void> {
    return this.scheduler.manual();
  }

  private async runSync(trigger: SyncTrigger): Promise<RunOutcome> {
    const ctx = expectationOf(this.state.snapshot);
    this.store.set({ sync: { ...this.state.sync, running: true, trigger, error: null } });
    let result: SyncRunResult;
    try {
      try {
        result = await this.core.syncNow(trigger, ctx);
      } catch (reason) {
        if (!isAccountContextChanged(reason)) throw reason;
        // The run was refused before it started; run once more for the account now signed in.
        const fresh = await this.reloadContext();
        if (!fresh) return "skipped";
        result = await this.core.syncNow(trigger, fresh);
      }
    } catch (reason) {
      this.store.set({
        sync: { ...this.state.sync, running: false, error: describeError(errorText(reason)) },
      });
      if (isAccountContextChanged(reason)) await this.reloadSnapshot();
      return "failed";
    }
    const sequenceBefore = this.state.snapshot?.mutation_sequence ?? 0;
    this.store.set({
      sync: {
        running: false,
        trigger,
        status: result.status,
        result: result.summary.result,
        message: result.message,
        offline: result.snapshot.offline,
        error: null,
      },
    });
    const accepted = this.acceptSnapshot(result.snapshot);
    if (accepted && result.status === "ok") this.shownFrom = "cloud";
    if (accepted && result.snapshot.pending_count === 0) this.store.set({ moves: [] });
    // A change saved while the run was under way can be newer than the run's snapshot.
    if (!accepted || result.snapshot.mutation_sequence < sequenceBefore) await this.reloadSnapshot();
    if (this.state.screen === "queue") void this.refreshQueue();
    if (result.status === "auth_required") return "auth_required";
    return result.status === "ok" ? "ok" : "failed";
  }

  async refreshQueue(): Promise<void> {
    try {
      const queue = await this.core.queueStatus(false);
      this.store.set({ queue, queueError: null });
    } catch (reason) {
      this.store.set({ queueError: describeError(errorText(reason)) });
    }
  }

  // ---- calendar ----

  private setCalendar(patch: Partial<CalendarState>): void {
    this.store.set({ calendar: { ...this.state.calendar, ...patch } });
  }

  /** Calendars, then the month's events; nothing is cached, so offline shows the error. */
  async loadCalendar(): Promise<void> {
    this.setCalendar({ loading: true, error: null });
    let calendars: CalendarSummary[];
    try {
      calendars = await this.core.calendarLists();
    } catch (reason) {
      this.setCalendar({ loading: false, error: calendarFailure(reason) });
      return;
    }
    const chosen = chosenCalendars(calendars, readSelectedIds(this.state.settings[KEY_SELECTED_CALENDARS]));
    this.setCalendar({ calendars, chosen });
    await this.loadEvents();
  }

  async loadEvents(): Promise<void> {
    const c = this.state.calendar;
    if (c.chosen === null) return this.loadCalendar();
    const month = c.month;
    this.setCalendar({ loading: true, error: null });
    try {
      const events = c.chosen.length === 0 ? [] : await this.core.calendarEvents(month, c.chosen);
      // A month changed meanwhile has its own load under way.
      if (this.state.calendar.month === month) this.setCalendar({ events, loading: false });
    } catch (reason) {
      if (this.state.calendar.month === month) this.setCalendar({ loading: false, events: null, error: calendarFailure(reason) });
    }
  }

  changeMonth(delta: number): Promise<void> {
    const month = delta === 0 ? this.thisMonth() : shiftMonth(this.state.calendar.month, delta);
    this.setCalendar({ month, events: null });
    return this.loadEvents();
  }

  async toggleCalendar(id: string, on: boolean): Promise<void> {
    const c = this.state.calendar;
    if (c.calendars === null || c.chosen === null) return;
    const wanted = new Set(c.chosen);
    if (on) wanted.add(id);
    else wanted.delete(id);
    // Kept in the calendars' own order.
    const chosen = c.calendars.map((x) => x.id).filter((x) => wanted.has(x));
    this.setCalendar({ chosen });
    await this.setSetting(KEY_SELECTED_CALENDARS, JSON.stringify(chosen));
    await this.loadEvents();
  }

  openEvent(event: CalendarEvent): void {
    const { date, time } = eventFormValues(event);
    this.setCalendar({
      edit: {
        rev: ++this.editorRev,
        event,
        draft: { title: event.title, description: event.description ?? "", date, time, allDay: event.all_day },
        busy: false,
        error: null,
      },
    });
  }

  updateEventDraft<K extends keyof EventDraft>(field: K, value: EventDraft[K], quiet = true): void {
    const edit = this.state.calendar.edit;
    if (!edit) return;
    const next = { ...edit, draft: { ...edit.draft, [field]: value } };
    if (!quiet) next.rev = ++this.editorRev;
    this.store.set({ calendar: { ...this.state.calendar, edit: next } }, quiet);
  }

  closeEvent(): void {
    this.setCalendar({ edit: null });
  }

  private setEventEdit(patch: Partial<EventEditState>): void {
    const edit = this.state.calendar.edit;
    if (!edit) return;
    this.setCalendar({ edit: { ...edit, ...patch, rev: ++this.editorRev } });
  }

  async saveEvent(): Promise<void> {
    const edit = this.state.calendar.edit;
    if (!edit || edit.busy) return;
    const d = edit.draft;
    if (d.title.trim() === "") return this.setEventEdit({ error: { key: "err.emptyTitle" } });
    if (!/^\d{4}-\d{2}-\d{2}$/.test(d.date)) return this.setEventEdit({ error: { key: "calendar.badDate" } });
    if (!d.allDay && !/^\d{2}:\d{2}$/.test(d.time)) return this.setEventEdit({ error: { key: "calendar.badTime" } });
    const e = edit.event;
    const before = eventFormValues(e);
    const whenChanged = d.allDay !== e.all_day || d.date !== before.date || (!d.allDay && d.time !== before.time);
    const input = {
      calendar_id: e.calendar_id,
      event_id: e.id,
      title: d.title !== e.title ? d.title : null,
      description: d.description !== (e.description ?? "") ? d.description : null,
      // A blank time makes the event all-day.
      date: whenChanged ? d.date : null,
      time: whenChanged ? (d.allDay ? "" : d.time) : null,
    };
    if (input.title === null && input.description === null && input.date === null) {
      this.closeEvent();
      return;
    }
    this.setEventEdit({ busy: true, error: null });
    try {
      const outcome = await this.accountBound((ctx) => this.core.updateCalendarEvent(input, ctx));
      if (outcome.kind !== "done") {
        this.setEventEdit({ busy: false, error: { key: "editor.kept" } });
        return;
      }
      this.closeEvent();
      await this.loadEvents();
    } catch (reason) {
      this.setEventEdit({ busy: false, error: describeError(errorText(reason)) });
    }
  }

  async deleteEvent(event: CalendarEvent): Promise<boolean> {
    try {
      const outcome = await this.accountBound((ctx) => this.core.deleteCalendarEvent(event.calendar_id, event.id, ctx));
      if (outcome.kind !== "done") {
        this.store.set({ notice: { kind: "error", msg: { key: "err.accountChanged" } } });
        return false;
      }
      if (this.state.calendar.edit?.event.id === event.id) this.closeEvent();
      await this.loadEvents();
      return true;
    } catch (reason) {
      if (this.state.calendar.edit?.event.id === event.id) this.setEventEdit({ error: describeError(errorText(reason)) });
      else this.showError(reason);
      return false;
    }
  }

  // ---- settings ----

  async setSetting(key: string, value: string | null): Promise<void> {
    const previous = this.state.settings;
    const next = { ...previous };
    if (value === null) delete next[key];
    else next[key] = value;
    // Shown at once; put back if the core refuses.
    this.store.set({ settings: next, ui: readUiSettings(next), lang: languageOf(next) });
    try {
      await this.core.setAppSetting(key, value, expectationOf(this.state.snapshot));
    } catch (reason) {
      this.store.set({ settings: previous, ui: readUiSettings(previous), lang: languageOf(previous) });
      this.showError(reason);
    }
  }

  setFlag(key: string, on: boolean): Promise<void> {
    return this.setSetting(key, flagText(on));
  }

  setLanguage(lang: Language): Promise<void> {
    return this.setSetting(KEY_LANGUAGE, lang);
  }

  async purgeArchive(days: 7 | 30): Promise<void> {
    try {
      const outcome = await this.accountBound((ctx) => this.core.purgeArchivedTasks(days, ctx));
      if (outcome.kind !== "done") {
        this.store.set({ notice: { kind: "error", msg: { key: "err.accountChanged" } } });
        return;
      }
      this.showInfo({ key: "settings.archive.done", params: { count: outcome.value.deleted_count } });
      await this.reloadSnapshot();
    } catch (reason) {
      this.showError(reason);
    }
  }

  /** The window's close control, as the close-button setting says. */
  async closeWindow(): Promise<void> {
    try {
      if (this.state.ui.closeBehavior === "exit") await this.core.exitApplication();
      else await this.core.hideToTray();
    } catch (reason) {
      this.showError(reason);
    }
  }

  /** The small quick-add window, made on first use and shown with the focus in it. */
  async openQuickAdd(): Promise<void> {
    try {
      await openQuickAddWindow(this.core, translate(this.state.lang, "quickAdd.title"));
    } catch (reason) {
      this.showError(reason);
    }
  }

  async quit(): Promise<void> {
    try {
      await this.core.exitApplication();
    } catch (reason) {
      this.showError(reason);
    }
  }

  // ---- sign-in ----

  updateSignIn(patch: Partial<Pick<SignInState, "clientId" | "clientSecret">>): void {
    this.store.set({ signIn: { ...this.state.signIn, ...patch } }, true);
  }

  toggleClientForm(): void {
    this.store.set({ signIn: { ...this.state.signIn, clientOpen: !this.state.signIn.clientOpen } });
  }

  async signIn(): Promise<void> {
    if (this.state.signIn.busy) return;
    this.store.set({ signIn: { ...this.state.signIn, busy: true, error: null, notice: null } });
    try {
      const auth = await this.core.login({ entryPoint: this.state.screen === "settings" ? "settings" : "main_button" });
      this.store.set({ signIn: { ...this.state.signIn, busy: false } });
      await this.applyAuthStatus(auth);
    } catch (reason) {
      this.store.set({ signIn: { ...this.state.signIn, busy: false, error: describeError(errorText(reason)) } });
    }
  }

  /** Saves the entered OAuth client, then signs in with it. */
  async saveClientAndSignIn(): Promise<void> {
    const s = this.state.signIn;
    if (s.busy) return;
    this.store.set({ signIn: { ...s, busy: true, error: null, notice: null } });
    let auth: GoogleAuthStatus;
    try {
      auth = await this.core.saveClientCredentials(s.clientId, s.clientSecret);
    } catch (reason) {
      this.store.set({ signIn: { ...this.state.signIn, busy: false, error: describeError(errorText(reason)) } });
      return;
    }
    // The secret is in the system's credential store now; the page keeps no copy.
    this.store.set({
      auth,
      signIn: { ...this.state.signIn, busy: false, clientSecret: "", clientOpen: false, notice: { key: "signin.client.saved" } },
    });
    await this.signIn();
  }

  async signOut(): Promise<void> {
    try {
      const auth = await this.core.signOut();
      await this.applyAuthStatus(auth);
    } catch (reason) {
      this.showError(reason);
    }
  }

  // ---- proxy ----

  updateProxy(patch: Partial<Pick<ProxyState, "mode" | "url">>, quiet = false): void {
    this.store.set({ proxy: { ...this.state.proxy, ...patch } }, quiet);
  }

  async saveProxy(): Promise<void> {
    const p = this.state.proxy;
    if (p.busy) return;
    this.store.set({ proxy: { ...p, busy: true, error: null, notice: null } });
    const config: GoogleProxyConfig = { mode: p.mode, url: p.mode === "custom" ? p.url : "" };
    try {
      const saved = await this.core.saveProxyConfig(config);
      this.store.set({
        proxy: { ...this.state.proxy, mode: saved.mode, url: saved.url, busy: false, notice: { key: "proxy.saved" } },
      });
    } catch (reason) {
      this.store.set({ proxy: { ...this.state.proxy, busy: false, error: describeError(errorText(reason)) } });
    }
  }
}

/**
 * Why the last sync run did not succeed, in the interface's words with the run's own message
 * as the details; null while a run is under way or when the last one succeeded.
 */
export function syncFailure(s: AppState): Msg | null {
  const sync = s.sync;
  if (sync.running) return null;
  if (sync.error) return sync.error;
  if (sync.status === null || sync.status === "ok") return null;
  const key =
    sync.status === "offline"
      ? "err.offline"
      : sync.status === "auth_required"
        ? "err.authRequired"
        : sync.status === "forbidden"
          ? "err.forbidden"
          : sync.status === "not_found"
            ? "err.notFound"
            : null;
  if (key === null) return describeError(sync.message ?? "");
  return sync.message ? { key, details: sync.message } : { key };
}

/** A calendar failure: offline says the calendar is not kept here (tasks are, events are not). */
function calendarFailure(reason: unknown): Msg {
  const msg = describeError(errorText(reason));
  return msg.key === "err.offline" ? { ...msg, key: "calendar.offline" } : msg;
}

/** A due value as the date field shows it (YYYY-MM-DD, or empty). */
export function dueInput(due: string | null): string {
  return dueDate(due) ?? "";
}

export function isUpdateScreen(screen: string): screen is UpdateScreen {
  return screen === "updates" || screen === "feedback";
}

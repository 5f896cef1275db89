// An in-memory stand-in for the native core, for the preview server and the controller tests.
// It speaks the same commands, argument keys, records, error strings and events as the core,
// with the same local-first behaviour: changes land in a cache and a queue, sync runs push them.
// Never shipped: it is not part of the built assets.

import type { NativeBridge } from "../src/native";
import type { FeedbackResult, ProductRelease } from "../src/types";
import type {
  AccountExpectation,
  AnalyticsStatus,
  ProductAccountStatus,
  AppSettingsMap,
  CalendarEvent,
  CalendarSummary,
  CreateTaskInput,
  GoogleAuthStatus,
  GoogleProxyConfig,
  MoveTaskInput,
  QueueItem,
  SyncSnapshot,
  TaskListRecord,
  TaskRecord,
  UpdateTaskInput,
} from "../src/types";

export interface MockOptions {
  signedIn?: boolean;
  configured?: boolean;
  settings?: AppSettingsMap;
  offline?: boolean;
  /** Seeds the cache with a few lists and tasks. */
  sample?: boolean;
  /** Fixed clock, in Unix seconds, for stable output. */
  now?: () => number;
}

interface Row {
  id: number;
  operation: "create_task" | "update_task" | "move_task" | "delete_task";
  sync_status: string;
  task_list_id: string;
  task_id: string | null;
  local_id: string | null;
  task_title: string;
  payload: Record<string, unknown> | null;
  created_at: string;
  attempt_count: number;
  last_error: string | null;
  operation_id: string;
}

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

const SUB = "109876543210987654321";

function randomId(n: number): string {
  const chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  let s = "";
  for (let i = 0; i < n; i++) s += chars[Math.floor(Math.random() * chars.length)];
  return s;
}

function pos(n: number): string {
  return String(n).padStart(20, "0");
}

function task(id: string, list: string, title: string, extra: Partial<TaskRecord> = {}): TaskRecord {
  return {
    id,
    task_list_id: list,
    title,
    notes: null,
    due: null,
    status: "needsAction",
    parent: null,
    position: null,
    completed: false,
    completed_at: null,
    ...extra,
  };
}

export function sampleData(now: number): { lists: TaskListRecord[]; tasks: TaskRecord[] } {
  const day = 86400;
  const iso = (t: number) => new Date(t * 1000).toISOString().slice(0, 10) + "T00:00:00.000Z";
  const lists = [
    { id: "L-work", title: "Work 工作" },
    { id: "L-home", title: "Home" },
    { id: "L-reading", title: "Reading" },
  ];
  const tasks = [
    task("g-1", "L-work", "Prepare the quarterly report", { position: pos(1), due: iso(now + 2 * day), notes: "Numbers from finance first" }),
    task("g-2", "L-work", "Collect the sales figures", { position: pos(1), parent: "g-1" }),
    task("g-3", "L-work", "Draft the summary", { position: pos(2), parent: "g-1" }),
    task("g-4", "L-work", "回复客户邮件", { position: pos(2), due: iso(now - day) }),
    task("g-5", "L-work", "Book the meeting room", { position: pos(3), due: iso(now) }),
    task("g-6", "L-work", "Update the project plan", { position: pos(4) }),
    task("g-7", "L-work", "Send the invoice", {
      position: pos(5),
      status: "completed",
      completed: true,
      completed_at: new Date((now - 10 * day) * 1000).toISOString(),
    }),
    task("g-8", "L-home", "Buy groceries", { position: pos(1), notes: "Milk, eggs, rice" }),
    task("g-9", "L-home", "Water the plants", { position: pos(2) }),
    task("g-10", "L-reading", "Finish the novel", { position: pos(1) }),
  ];
  return { lists, tasks };
}

export class MockCore {
  readonly calls: Call[] = [];
  readonly listeners = new Map<string, Set<(p: unknown) => void>>();
  configured: boolean;
  signedIn: boolean;
  sub: string | null;
  generation = 0;
  offline: boolean;
  lists: TaskListRecord[] = [];
  tasks: TaskRecord[] = [];
  rows: Row[] = [];
  sequence = 0;
  lastSyncedAt: string | null = null;
  settings: AppSettingsMap;
  proxy: GoogleProxyConfig = { mode: "system", url: "" };
  private remoteCounter = 100;
  private readonly failures = new Map<string, string[]>();
  private readonly gates = new Map<string, Promise<void>[]>();
  private readonly now: () => number;

  constructor(options: MockOptions = {}) {
    this.now = options.now ?? (() => Math.floor(Date.now() / 1000));
    this.configured = options.configured ?? true;
    this.signedIn = options.signedIn ?? true;
    this.sub = this.signedIn ? SUB : null;
    this.offline = options.offline ?? false;
    this.settings = { ...(options.settings ?? {}) };
    this.events = sampleEvents(this.now());
    if (options.sample ?? true) {
      const data = sampleData(this.now());
      this.lists = data.lists;
      this.tasks = data.tasks;
      this.lastSyncedAt = String(this.now() - 600);
    }
  }

  /** The next call of `cmd` fails with `error` (several calls queue several failures). */
  failNext(cmd: string, error: string): void {
    const list = this.failures.get(cmd) ?? [];
    list.push(error);
    this.failures.set(cmd, list);
  }

  /** The next call of `cmd` waits until the returned function is called. */
  holdNext(cmd: string): () => void {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    this.gates.set(cmd, [...(this.gates.get(cmd) ?? []), gate]);
    return release;
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  emit(name: string, payload: unknown): void {
    for (const cb of this.listeners.get(name) ?? []) queueMicrotask(() => cb(payload));
  }

  /** An account switch as the core announces it: the generation rises first. */
  switchAccount(nextSub: string | null): void {
    this.generation += 1;
    this.emit("ardun://google-account-changed", { account_generation: this.generation, google_data_sub: null, switching: true });
    this.sub = nextSub;
    this.signedIn = nextSub !== null;
    if (nextSub !== SUB) {
      this.lists = [{ id: "L-other", title: "Other account" }];
      this.tasks = [];
      this.rows = [];
    }
    this.emit("ardun://google-account-changed", this.authStatus());
  }

  bridge(): NativeBridge {
    return {
      invoke: (cmd, args) => this.invoke(cmd, (args ?? {}) as Record<string, unknown>),
      listen: (name, cb) => {
        const set = this.listeners.get(name) ?? new Set();
        set.add(cb);
        this.listeners.set(name, set);
        return () => set.delete(cb);
      },
    };
  }

  async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
    const gates = this.gates.get(cmd);
    if (gates && gates.length > 0) await gates.shift();
    const failure = this.failures.get(cmd)?.shift();
    if (failure !== undefined) throw failure;
    const handler = (this as unknown as Record<string, (a: Record<string, unknown>) => unknown>)[`cmd_${cmd}`];
    if (!handler) throw `command ${cmd} not found`;
    return handler.call(this, args);
  }

  // ---- helpers ----

  authStatus(): GoogleAuthStatus {
    const p = this.signedIn;
    return {
      configured: this.configured,
      signed_in: p,
      user_hint: p ? "lin.chen@example.com" : null,
      user_name: p ? "Lin Chen" : null,
      user_email: p ? "lin.chen@example.com" : null,
      user_picture: null,
      google_data_sub: p ? this.sub : null,
      account_generation: this.generation,
    };
  }

  private check(ctx: unknown): void {
    const e = ctx as AccountExpectation | null | undefined;
    if (!this.signedIn || !e || e.google_data_sub !== this.sub || e.account_generation !== this.generation) {
      throw "ACCOUNT_CONTEXT_CHANGED";
    }
  }

  private pending(): number {
    return this.rows.filter((r) => r.sync_status !== "completed").length;
  }

  snapshot(offline = false): SyncSnapshot {
    const lists = this.lists.slice().sort((a, b) => a.title.toLowerCase().localeCompare(b.title.toLowerCase()));
    const tasks = this.tasks.slice().sort((a, b) => {
      if (a.task_list_id !== b.task_list_id) return a.task_list_id < b.task_list_id ? -1 : 1;
      if (a.position === b.position) return 0;
      if (a.position === null) return -1;
      if (b.position === null) return 1;
      return a.position < b.position ? -1 : 1;
    });
    return {
      mutation_sequence: this.sequence,
      google_data_sub: this.sub,
      account_generation: this.generation,
      quarantined_operation_count: 0,
      reconciliation_count: this.rows.filter((r) => r.sync_status === "reconciliation").length,
      task_lists: lists,
      tasks: JSON.parse(JSON.stringify(tasks)),
      last_synced_at: this.lastSyncedAt,
      pending_count: this.pending(),
      offline,
    };
  }

  private enqueue(row: Omit<Row, "id" | "sync_status" | "created_at" | "attempt_count" | "last_error" | "operation_id">): number {
    this.sequence += 1;
    this.rows.push({
      ...row,
      id: this.sequence,
      sync_status: "waiting",
      created_at: String(this.now()),
      attempt_count: 0,
      last_error: null,
      operation_id: randomId(16),
    });
    return this.sequence;
  }

  // ---- commands ----

  cmd_sync_cached_snapshot(): SyncSnapshot {
    if (!this.signedIn) throw "GOOGLE_ACCOUNT_NOT_CONNECTED";
    return this.snapshot();
  }

  cmd_sync_create_task(a: Record<string, unknown>): TaskRecord {
    const input = a.input as CreateTaskInput;
    if (input.title.trim() === "") throw "Task title cannot be empty";
    this.check(a.expectedContext);
    const t = task(`local-${randomId(16)}`, input.task_list_id, input.title, {
      notes: input.notes ?? null,
      due: input.due ?? null,
      parent: input.parent ?? null,
    });
    this.tasks.push(t);
    this.enqueue({ operation: "create_task", task_list_id: t.task_list_id, task_id: null, local_id: t.id, task_title: t.title, payload: { ...input } });
    return { ...t };
  }

  cmd_sync_update_task(a: Record<string, unknown>): TaskRecord & { local_sequence: number } {
    const input = a.input as UpdateTaskInput;
    this.check(a.expectedContext);
    const t = this.tasks.find((x) => x.id === input.task_id);
    if (!t) throw "本地缓存中没有找到要更新的任务";
    if (input.title != null) t.title = input.title;
    if (input.notes != null) t.notes = input.notes;
    if (input.due != null) t.due = input.due;
    if (input.status != null) {
      t.status = input.status;
      t.completed = input.status === "completed";
      t.completed_at = t.completed ? String(this.now()) : null;
    }
    const seq = this.enqueue({ operation: "update_task", task_list_id: input.task_list_id, task_id: t.id, local_id: null, task_title: t.title, payload: { ...input } });
    return { ...t, local_sequence: seq };
  }

  cmd_sync_move_task(a: Record<string, unknown>): TaskRecord {
    const input = a.input as MoveTaskInput;
    this.check(a.expectedContext);
    const t = this.tasks.find((x) => x.id === input.task_id);
    if (!t) throw "Local cached task not found for move";
    this.enqueue({ operation: "move_task", task_list_id: input.task_list_id, task_id: t.id, local_id: null, task_title: t.title, payload: { ...input } });
    return { ...t };
  }

  cmd_sync_delete_task(a: Record<string, unknown>): null {
    this.check(a.expectedContext);
    const id = a.taskId as string;
    const t = this.tasks.find((x) => x.id === id);
    this.tasks = this.tasks.filter((x) => x.id !== id && x.parent !== id);
    this.enqueue({ operation: "delete_task", task_list_id: a.taskListId as string, task_id: id, local_id: null, task_title: t?.title ?? "", payload: null });
    return null;
  }

  cmd_sync_google_now(a: Record<string, unknown>): unknown {
    if (a.expectedContext != null) this.check(a.expectedContext);
    const offline = this.offline;
    const bound = this.sequence;
    let processed = 0;
    if (offline) {
      for (const r of this.rows) if (r.sync_status === "waiting" && r.id <= bound) r.attempt_count += 1;
    } else {
      for (const r of this.rows) {
        if (r.sync_status === "completed" || r.id > bound) continue;
        this.pushRow(r);
        r.sync_status = "completed";
        processed += 1;
      }
      this.lastSyncedAt = String(this.now());
    }
    const snapshot = this.snapshot(offline);
    const pending = snapshot.pending_count;
    const status = offline ? "offline" : "ok";
    const message = offline
      ? "当前网络不可用，已进入离线模式。详情：读取 Google 任务列表失败：无法连接 Google 服务：error sending request"
      : pending > 0
        ? "修改已保存在本地，正在等待 Google 确认同步结果。"
        : "同步完成";
    const result = offline ? "failure" : pending > 0 ? "partial" : "success";
    return { status, message, snapshot, summary: { result, processed_count: processed, pending_count: pending } };
  }

  private pushRow(r: Row): void {
    if (r.operation === "create_task") {
      const t = this.tasks.find((x) => x.id === r.local_id);
      if (!t) return;
      const googleId = `g-${++this.remoteCounter}`;
      for (const other of this.rows) if (other.task_id === t.id) other.task_id = googleId;
      for (const child of this.tasks) if (child.parent === t.id) child.parent = googleId;
      t.id = googleId;
      this.place(t, t.parent, null);
    } else if (r.operation === "move_task") {
      const p = r.payload as unknown as MoveTaskInput;
      const t = this.tasks.find((x) => x.id === r.task_id);
      if (t) this.place(t, p.parent ?? null, p.previous ?? null);
    }
  }

  /** Puts a task after `previous` among the children of `parent`, renumbering positions. */
  private place(t: TaskRecord, parent: string | null, previous: string | null): void {
    const siblings = this.tasks
      .filter((x) => x.task_list_id === t.task_list_id && x.parent === parent && x.id !== t.id)
      .sort((a, b) => ((a.position ?? "") < (b.position ?? "") ? -1 : 1));
    const at = previous === null ? 0 : siblings.findIndex((x) => x.id === previous) + 1;
    siblings.splice(at, 0, t);
    t.parent = parent;
    siblings.forEach((x, i) => (x.position = pos(i + 1)));
  }

  cmd_sync_queue_status(a: Record<string, unknown>): unknown {
    if (!this.signedIn) throw "GOOGLE_ACCOUNT_NOT_CONNECTED";
    const count = (s: string) => this.rows.filter((r) => r.sync_status === s).length;
    let position = 0;
    const items: QueueItem[] = a.summaryOnly
      ? []
      : this.rows
          .slice()
          .sort((x, y) => (x.sync_status === "completed" ? 1 : 0) - (y.sync_status === "completed" ? 1 : 0) || x.id - y.id)
          .slice(0, 250)
          .map((r) => ({
            id: r.id,
            operation_id: r.operation_id,
            google_data_sub: this.sub ?? "",
            operation: r.operation,
            task_title: r.task_title || r.operation,
            task_list_id: r.task_list_id,
            task_id: r.task_id ?? r.local_id,
            sync_status: r.sync_status,
            created_at: r.created_at,
            synced_at: null,
            attempt_count: r.attempt_count,
            last_error: r.attempt_count > 0 ? "读取 Google 任务列表失败：无法连接 Google 服务：error sending request" : null,
            queue_position: r.sync_status === "waiting" ? ++position : null,
          }));
    return {
      items,
      waiting_count: count("waiting"),
      syncing_count: count("syncing") + count("confirming"),
      completed_count: count("completed"),
      failed_count: count("failed"),
      reconciliation_count: count("reconciliation"),
      google_data_sub: this.sub ?? "",
      account_generation: this.generation,
    };
  }

  cmd_sync_purge_archived_tasks(a: Record<string, unknown>): unknown {
    const days = a.olderThanDays as number;
    if (days !== 7 && days !== 30) throw "Archive cleanup only supports 7 or 30 days";
    this.check(a.expectedContext);
    const cutoff = this.now() - days * 86400;
    const before = this.tasks.length;
    this.tasks = this.tasks.filter((t) => {
      if (!t.completed || t.completed_at === null) return true;
      const s = /^\d+$/.test(t.completed_at) ? Number(t.completed_at) : Math.floor(Date.parse(t.completed_at) / 1000);
      return !(s <= cutoff);
    });
    return { deleted_count: before - this.tasks.length, cutoff: String(cutoff) };
  }

  // ---- calendar (never cached: offline fails like the core) ----

  calendars: CalendarSummary[] = [
    { id: "primary-cal", name: "Lin Chen", color: "#3f7be0", selected: true, primary: true },
    { id: "work-cal", name: "Work", color: "#d0653b", selected: true, primary: false },
    { id: "holidays", name: "Holidays", color: "#2f9a5a", selected: false, primary: false },
  ];
  events: CalendarEvent[] = [];

  private calendarOnline(): void {
    if (!this.signedIn) throw "GOOGLE_ACCOUNT_NOT_CONNECTED";
    if (this.offline) throw "读取日历失败：无法连接 Google 服务：Couldn't connect to server";
  }

  cmd_google_calendar_lists(): CalendarSummary[] {
    this.calendarOnline();
    return JSON.parse(JSON.stringify(this.calendars));
  }

  cmd_google_calendar_events(a: Record<string, unknown>): CalendarEvent[] {
    this.calendarOnline();
    const month = a.month as string;
    const ids = (a.calendarIds as string[] | undefined) ?? this.calendars.filter((c) => c.selected).map((c) => c.id);
    return this.events.filter((e) => ids.includes(e.calendar_id) && (e.start.startsWith(month) || (e.end ?? "").startsWith(month)));
  }

  cmd_google_update_calendar_event(a: Record<string, unknown>): CalendarEvent {
    this.check(a.expectedContext);
    this.calendarOnline();
    const input = a.input as Record<string, string | null | undefined>;
    const event = this.events.find((e) => e.id === input.event_id && e.calendar_id === input.calendar_id);
    if (!event) throw "更新日历事件失败：Google 返回 HTTP 404";
    if (input.title != null) event.title = input.title;
    if (input.description != null) event.description = input.description;
    if (input.date != null || input.time != null) {
      const day = input.date ?? event.start.slice(0, 10);
      if (!input.time) {
        event.all_day = true;
        event.start = day;
        event.end = null;
      } else {
        event.all_day = false;
        event.start = `${day}T${input.time}:00`;
        event.end = null;
      }
    }
    return { ...event };
  }

  cmd_google_delete_calendar_event(a: Record<string, unknown>): null {
    this.check(a.expectedContext);
    this.calendarOnline();
    const before = this.events.length;
    this.events = this.events.filter((e) => !(e.id === a.eventId && e.calendar_id === a.calendarId));
    if (this.events.length === before) throw "删除日历事件失败：Google 返回 HTTP 404";
    return null;
  }

  // ---- the framework's window commands, for "quick-add" only ----

  windows = new Map<string, { url: string; visible: boolean; focused: boolean }>();

  private windowOf(a: Record<string, unknown>): string {
    const label = (a.label as string | undefined) ?? "quick-add";
    if (label !== "quick-add") throw `command cannot act on window \`${label}\`; only \`quick-add\` can be managed`;
    if (!this.windows.has(label)) throw `no window with the label \`${label}\``;
    return label;
  }

  ["cmd_plugin:webview|create_webview_window"](a: Record<string, unknown>): null {
    const o = a.options as { label: string; url?: string; visible?: boolean };
    if (o.label !== "quick-add") throw `window \`${o.label}\` cannot be created from a page; only \`quick-add\` can`;
    if (this.windows.has(o.label)) throw `a window with the label \`${o.label}\` already exists`;
    this.windows.set(o.label, { url: o.url ?? "index.html", visible: o.visible ?? true, focused: false });
    return null;
  }
  ["cmd_plugin:window|show"](a: Record<string, unknown>): null {
    this.windows.get(this.windowOf(a))!.visible = true;
    return null;
  }
  ["cmd_plugin:window|hide"](a: Record<string, unknown>): null {
    const w = this.windows.get(this.windowOf(a))!;
    w.visible = false;
    w.focused = false;
    return null;
  }
  ["cmd_plugin:window|set_focus"](a: Record<string, unknown>): null {
    this.windows.get(this.windowOf(a))!.focused = true;
    return null;
  }

  cmd_sync_app_settings(): AppSettingsMap {
    return { ...this.settings };
  }

  cmd_sync_set_app_setting(a: Record<string, unknown>): null {
    const key = a.key as string;
    const value = a.value as string | null | undefined;
    if (value == null) delete this.settings[key];
    else this.settings[key] = value;
    return null;
  }

  cmd_google_auth_status(): GoogleAuthStatus {
    return this.authStatus();
  }

  cmd_google_oauth_login(a: Record<string, unknown>): GoogleAuthStatus {
    if (!this.configured && !a.clientIdOverride) throw "请先配置 Google OAuth Client ID";
    this.switchAccount(SUB);
    return this.authStatus();
  }

  cmd_google_sign_out(): GoogleAuthStatus {
    this.switchAccount(null);
    return this.authStatus();
  }

  cmd_google_save_client_credentials(a: Record<string, unknown>): GoogleAuthStatus {
    const id = String(a.clientId ?? "").trim();
    const secret = String(a.clientSecret ?? "").trim();
    if (id === "") throw "Client ID 不能为空";
    if (secret === "") throw "Client Secret 不能为空";
    this.configured = true;
    return this.authStatus();
  }

  cmd_google_proxy_config(): GoogleProxyConfig {
    return { ...this.proxy };
  }

  cmd_google_save_proxy_config(a: Record<string, unknown>): GoogleProxyConfig {
    const c = a.config as GoogleProxyConfig;
    const mode = c.mode.trim();
    if (mode === "none" || mode === "system") this.proxy = { mode, url: "" };
    else if (mode === "custom") {
      const url = c.url.trim();
      if (url === "") throw "请填写 HTTP 代理地址，例如 http://127.0.0.1:7890";
      this.proxy = { mode, url: /^https?:\/\//.test(url) ? url : `http://${url}` };
    } else throw "代理模式不正确";
    return { ...this.proxy };
  }

  cmd_hide_main_window_to_tray(): null {
    return null;
  }

  cmd_exit_application(): null {
    return null;
  }

  // ---- analytics consent and the Ardun account ----

  analyticsEnabled = true;
  productStatus: ProductAccountStatus = {
    state: "verified",
    service_configured: true,
    user: { user_id: "u-1", identity_provider: "google", google_sub: SUB, email: "lin.chen@example.com", email_verified: true },
    error_code: null,
    request_id: "req-1",
    requires_reauthentication: false,
    generation: 0,
    logout_scope: null,
  };

  cmd_analytics_status(): AnalyticsStatus {
    return {
      enabled: this.analyticsEnabled,
      available: true,
      environment: "production",
      sender_ready: this.analyticsEnabled,
      sender_failed: false,
      isolation_verified: this.analyticsEnabled,
      attempted: 0,
      processed: 0,
      recent_events: [],
      audit: null,
    };
  }

  cmd_analytics_set_enabled(a: Record<string, unknown>): null {
    if (typeof a.enabled !== "boolean") throw "invalid args `enabled` for command `analytics_set_enabled`";
    if (a.enabled !== this.analyticsEnabled) {
      this.analyticsEnabled = a.enabled;
      this.emit("ardun://analytics-changed", null);
    }
    return null;
  }

  cmd_analytics_track(): null {
    return null;
  }

  cmd_analytics_interaction(): null {
    return null;
  }

  cmd_open_product_page(a: Record<string, unknown>): null {
    if (a.page !== "download" && a.page !== "privacy-zh" && a.page !== "privacy-en") throw "INVALID_PAGE";
    return null;
  }

  cmd_product_account_status(): ProductAccountStatus {
    return { ...this.productStatus };
  }

  cmd_product_sign_out(): ProductAccountStatus {
    const s = this.productStatus;
    this.productStatus = { ...s, state: "not_connected", user: null, error_code: null, request_id: null, requires_reauthentication: false, generation: s.generation + 1, logout_scope: "session_revoked" };
    this.emit("ardun://product-account-changed", { ...this.productStatus });
    return { ...this.productStatus };
  }

  // ---- product updates and feedback: the preview offers one release; installing is refused ----

  updateRelease: ProductRelease | null = {
    id: "preview",
    version: "0.1.61",
    platform: "windows",
    arch: "x64",
    filename: "Ardun-setup-0.1.61.exe",
    fileSize: 48_000_000,
    notesZh: "同步更快。\n日历记住所选月份。",
    notesEn: "Faster sync.\nThe calendar remembers its month.",
    downloadUrl: "https://maker.test/downloads/ardun-0.1.61.exe",
    installerType: "exe",
    signature: "",
    signatureAlgorithm: "minisign",
    isPrerelease: false,
  };

  cmd_check_product_update(): ProductRelease | null {
    return this.updateRelease;
  }

  ["cmd_plugin:app|version"](): string {
    return "0.1.60";
  }

  cmd_install_product_update(): null {
    throw "INSTALL_FAILED";
  }

  cmd_submit_feedback(): FeedbackResult {
    return { success: true, duplicate: false, id: "preview-1", code: null, requestId: null, retryAfter: null, retryable: false };
  }
}

export function sampleEvents(now: number): CalendarEvent[] {
  const day = (offset: number) => new Date((now + offset * 86400) * 1000).toISOString().slice(0, 10);
  const ev = (id: string, calendar_id: string, title: string, start: string, end: string | null, all_day: boolean): CalendarEvent => ({
    id,
    calendar_id,
    calendar_name: calendar_id === "work-cal" ? "Work" : "Lin Chen",
    title,
    description: null,
    location: null,
    start,
    end,
    all_day,
    color: calendar_id === "work-cal" ? "#d0653b" : "#3f7be0",
  });
  return [
    ev("ev-1", "work-cal", "Team standup", `${day(0)}T09:30:00`, `${day(0)}T09:45:00`, false),
    ev("ev-2", "primary-cal", "Dentist", `${day(2)}T15:00:00`, `${day(2)}T16:00:00`, false),
    ev("ev-3", "primary-cal", "Holiday trip", day(4), day(7), true),
    ev("ev-4", "work-cal", "Quarterly review", `${day(-3)}T14:00:00`, `${day(-3)}T15:30:00`, false),
  ];
}

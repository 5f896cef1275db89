// The only way into the native core. The desktop web view injects `window.ardun`; every
// command and event of the front end goes through this module, so a page without the
// bridge (a plain browser) fails in one place with one clear state.

import type {
  AccountExpectation,
  AnalyticsStatus,
  ProductAccountStatus,
  ProductPage,
  AppSettingsMap,
  ArchivePurgeResult,
  CalendarEvent,
  CalendarSummary,
  CreateTaskInput,
  GoogleAuthStatus,
  GoogleProxyConfig,
  LocalUpdateResult,
  MoveTaskInput,
  MutationOptions,
  QueueStatus,
  SyncRunResult,
  SyncSnapshot,
  SyncTrigger,
  TaskRecord,
  UpdateCalendarEventInput,
  UpdateTaskInput,
} from "./types";
import type { DownloadProgress, FeedbackResult, ProductRelease } from "./types";

export interface NativeBridge {
  invoke(cmd: string, args?: object): Promise<unknown>;
  listen(name: string, cb: (payload: unknown) => void): () => void;
  /** A channel argument for commands that report while they run (the download's progress). */
  channel?(cb: (message: unknown) => void): BridgeChannel;
}

/** Passed as a command argument, it reaches native code as {"__channel__": id}. */
export interface BridgeChannel {
  readonly __channel__: number;
  close(): void;
}

/** Text of the failure when no bridge was injected. */
export const NOT_CONNECTED = "NATIVE_CORE_NOT_CONNECTED";

/** A failed command: `message` is the core's error string, unchanged. */
export class CommandError extends Error {
  readonly command: string;
  constructor(command: string, message: string) {
    super(message);
    this.name = "CommandError";
    this.command = command;
  }
}

/** The error string of anything a command call rejected with. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string") {
    return (reason as { message: string }).message;
  }
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

export type BridgeSource = () => NativeBridge | undefined;

/** Reads the injected bridge at each use, so a host that installs it late still works. */
export function windowBridge(): NativeBridge | undefined {
  const candidate = (globalThis as { ardun?: unknown }).ardun;
  if (
    candidate &&
    typeof (candidate as NativeBridge).invoke === "function" &&
    typeof (candidate as NativeBridge).listen === "function"
  ) {
    return candidate as NativeBridge;
  }
  return undefined;
}

export interface LoginOptions {
  clientIdOverride?: string;
  clientSecretOverride?: string;
  entryPoint?: string;
}

/** Typed commands of the native core. */
export class NativeCore {
  constructor(private readonly source: BridgeSource = windowBridge) {}

  connected(): boolean {
    return this.source() !== undefined;
  }

  async call<T>(cmd: string, args?: object): Promise<T> {
    const bridge = this.source();
    if (!bridge) throw new CommandError(cmd, NOT_CONNECTED);
    try {
      return (await bridge.invoke(cmd, args ?? {})) as T;
    } catch (reason) {
      throw new CommandError(cmd, errorText(reason));
    }
  }

  /** Subscribes to a native event; without a bridge nothing will ever arrive. */
  listen(name: string, cb: (payload: unknown) => void): () => void {
    const bridge = this.source();
    if (!bridge) return () => {};
    return bridge.listen(name, cb);
  }

  // Task cache and sync.
  cachedSnapshot(): Promise<SyncSnapshot> {
    return this.call("sync_cached_snapshot");
  }
  syncNow(trigger: SyncTrigger, expectedContext: AccountExpectation | null): Promise<SyncRunResult> {
    return this.call("sync_google_now", { trigger, expectedContext });
  }
  queueStatus(summaryOnly: boolean): Promise<QueueStatus> {
    return this.call("sync_queue_status", { summaryOnly });
  }
  createTask(input: CreateTaskInput, expectedContext: AccountExpectation, analytics?: MutationOptions): Promise<TaskRecord> {
    return this.call("sync_create_task", { input, expectedContext, analytics: analytics ?? null });
  }
  updateTask(
    input: UpdateTaskInput,
    expectedContext: AccountExpectation,
    analytics?: MutationOptions,
  ): Promise<LocalUpdateResult> {
    return this.call("sync_update_task", { input, expectedContext, analytics: analytics ?? null });
  }
  moveTask(input: MoveTaskInput, expectedContext: AccountExpectation, analytics?: MutationOptions): Promise<TaskRecord> {
    return this.call("sync_move_task", { input, expectedContext, analytics: analytics ?? null });
  }
  deleteTask(
    taskListId: string,
    taskId: string,
    expectedContext: AccountExpectation,
    analytics?: MutationOptions,
  ): Promise<null> {
    return this.call("sync_delete_task", { taskListId, taskId, expectedContext, analytics: analytics ?? null });
  }
  purgeArchivedTasks(olderThanDays: 7 | 30, expectedContext: AccountExpectation): Promise<ArchivePurgeResult> {
    return this.call("sync_purge_archived_tasks", { olderThanDays, expectedContext });
  }
  appSettings(): Promise<AppSettingsMap> {
    return this.call("sync_app_settings");
  }
  setAppSetting(key: string, value: string | null, expectedContext: AccountExpectation | null): Promise<null> {
    return this.call("sync_set_app_setting", { key, value, expectedContext });
  }

  // Google account.
  authStatus(): Promise<GoogleAuthStatus> {
    return this.call("google_auth_status");
  }
  login(options: LoginOptions = {}): Promise<GoogleAuthStatus> {
    return this.call("google_oauth_login", options);
  }
  signOut(): Promise<GoogleAuthStatus> {
    return this.call("google_sign_out");
  }
  saveClientCredentials(clientId: string, clientSecret: string): Promise<GoogleAuthStatus> {
    return this.call("google_save_client_credentials", { clientId, clientSecret });
  }
  proxyConfig(): Promise<GoogleProxyConfig> {
    return this.call("google_proxy_config");
  }
  saveProxyConfig(config: GoogleProxyConfig): Promise<GoogleProxyConfig> {
    return this.call("google_save_proxy_config", { config });
  }

  // Google Calendar: never cached, every call goes to Google.
  calendarLists(): Promise<CalendarSummary[]> {
    return this.call("google_calendar_lists");
  }
  calendarEvents(month: string, calendarIds: string[]): Promise<CalendarEvent[]> {
    return this.call("google_calendar_events", { month, calendarIds });
  }
  updateCalendarEvent(input: UpdateCalendarEventInput, expectedContext: AccountExpectation): Promise<CalendarEvent> {
    return this.call("google_update_calendar_event", { input, expectedContext });
  }
  deleteCalendarEvent(calendarId: string, eventId: string, expectedContext: AccountExpectation): Promise<null> {
    return this.call("google_delete_calendar_event", { calendarId, eventId, expectedContext });
  }

  // Window.
  hideToTray(): Promise<null> {
    return this.call("hide_main_window_to_tray");
  }
  exitApplication(): Promise<null> {
    return this.call("exit_application");
  }

  // Analytics consent and the page's own reports.
  analyticsStatus(): Promise<AnalyticsStatus> {
    return this.call("analytics_status");
  }
  setAnalyticsEnabled(enabled: boolean): Promise<null> {
    return this.call("analytics_set_enabled", { enabled });
  }
  trackAnalytics(name: string, params: Record<string, string>): Promise<null> {
    return this.call("analytics_track", { name, params });
  }
  analyticsInteraction(language: string): Promise<null> {
    return this.call("analytics_interaction", { language });
  }
  openProductPage(page: ProductPage): Promise<null> {
    return this.call("open_product_page", { page });
  }

  // The maker account ("main" only).
  productAccountStatus(): Promise<ProductAccountStatus> {
    return this.call("product_account_status");
  }
  productSignOut(): Promise<ProductAccountStatus> {
    return this.call("product_sign_out");
  }

  // Product updates, feedback and the version ("main" only).
  checkProductUpdate(startup: boolean): Promise<ProductRelease | null> {
    return this.call("check_product_update", { startup });
  }
  /** Progress messages arrive on `onProgress` while the download runs; the channel closes after. */
  async downloadProductUpdate(onProgress: (p: DownloadProgress) => void): Promise<null> {
    const cmd = "download_product_update";
    const bridge = this.source();
    if (!bridge) throw new CommandError(cmd, NOT_CONNECTED);
    if (typeof bridge.channel !== "function") throw new CommandError(cmd, CHANNEL_UNAVAILABLE);
    const channel = bridge.channel((m) => {
      if (isDownloadProgress(m)) onProgress(m);
    });
    try {
      return (await bridge.invoke(cmd, { onProgress: channel })) as null;
    } catch (reason) {
      throw new CommandError(cmd, errorText(reason));
    } finally {
      channel.close();
    }
  }
  installProductUpdate(): Promise<null> {
    return this.call("install_product_update");
  }
  /** Update reports; the page never waits on them and never shows their failure. */
  trackUpdateReport(name: string, params: Record<string, string>): Promise<null> {
    return this.call("analytics_track", { name, params });
  }
  /** `body` is the document's JSON text, posted by the core byte for byte. */
  submitFeedback(body: string): Promise<FeedbackResult> {
    return this.call("submit_feedback", { body });
  }
  /** The application's version, as the framework reports it. */
  appVersion(): Promise<string> {
    return this.call("plugin:app|version");
  }
}

/** The bridge cannot carry a channel (an old host). */
export const CHANNEL_UNAVAILABLE = "CHANNEL_UNAVAILABLE";

function isDownloadProgress(m: unknown): m is DownloadProgress {
  if (!m || typeof m !== "object") return false;
  const p = m as Record<string, unknown>;
  return typeof p.downloaded === "number" && typeof p.total === "number" && typeof p.stage === "string";
}

// Records exchanged with the native core. Field names are the core's own (snake_case);
// argument keys around them are camelCase.

export interface TaskListRecord {
  id: string;
  title: string;
}

export interface TaskRecord {
  id: string;
  task_list_id: string;
  title: string;
  notes: string | null;
  due: string | null;
  status: string;
  parent: string | null;
  position: string | null;
  completed: boolean;
  completed_at: string | null;
}

export interface LocalUpdateResult extends TaskRecord {
  local_sequence: number;
}

export interface SyncSnapshot {
  mutation_sequence: number;
  google_data_sub: string | null;
  account_generation: number;
  quarantined_operation_count: number;
  reconciliation_count: number;
  task_lists: TaskListRecord[];
  tasks: TaskRecord[];
  last_synced_at: string | null;
  pending_count: number;
  offline: boolean;
}

export type SyncStatusWord = "ok" | "auth_required" | "forbidden" | "not_found" | "offline" | "error";

export interface SyncSummary {
  result: "success" | "partial" | "failure";
  processed_count: number;
  pending_count: number;
}

export interface SyncRunResult {
  status: SyncStatusWord | string;
  message: string;
  snapshot: SyncSnapshot;
  summary: SyncSummary;
}

export interface QueueItem {
  id: number;
  operation_id: string;
  google_data_sub: string;
  operation: string;
  task_title: string;
  task_list_id: string;
  task_id: string | null;
  sync_status: string;
  created_at: string;
  synced_at: string | null;
  attempt_count: number;
  last_error: string | null;
  queue_position: number | null;
}

export interface QueueStatus {
  items: QueueItem[];
  waiting_count: number;
  syncing_count: number;
  completed_count: number;
  failed_count: number;
  reconciliation_count: number;
  google_data_sub: string;
  account_generation: number;
}

export interface GoogleAuthStatus {
  configured: boolean;
  signed_in: boolean;
  user_hint: string | null;
  user_name: string | null;
  user_email: string | null;
  user_picture: string | null;
  google_data_sub: string | null;
  account_generation: number;
}

/** The other payload of the account-changed event, sent when a switch begins. */
export interface AccountSwitchingPayload {
  account_generation: number;
  google_data_sub: null;
  switching: true;
}

export type ProxyMode = "system" | "none" | "custom";

export interface GoogleProxyConfig {
  mode: ProxyMode | string;
  url: string;
}

export interface AccountExpectation {
  google_data_sub: string;
  account_generation: number;
}

export interface CreateTaskInput {
  task_list_id: string;
  title: string;
  notes?: string | null;
  due?: string | null;
  parent?: string | null;
  previous?: string | null;
}

export interface UpdateTaskInput {
  task_list_id: string;
  task_id: string;
  title?: string | null;
  notes?: string | null;
  due?: string | null;
  status?: string | null;
}

export interface MoveTaskInput {
  task_list_id: string;
  task_id: string;
  parent?: string | null;
  previous?: string | null;
}

export type EntryPoint = "main_button" | "quick_add" | "shortcut" | "task_detail";

export interface MutationOptions {
  entry_point?: EntryPoint;
  suppress?: boolean;
}

export interface ArchivePurgeResult {
  deleted_count: number;
  cutoff: string;
}

export type AppSettingsMap = Record<string, string>;

export type SyncTrigger = "startup" | "focus" | "manual" | "interval" | "mutation" | "network_return";

export const EVENT_GOOGLE_ACCOUNT_CHANGED = "ardun://google-account-changed";
export const EVENT_TRAY_NEW_TASK = "pellumo://tray-new-task";
export const EVENT_TRAY_OPEN_HOME = "pellumo://tray-open-home";
/** The desktop window's own close button, sent only to a page that listens for it. */
export const EVENT_CLOSE_REQUESTED = "ardun://close-requested";

export interface CalendarSummary {
  id: string;
  name: string;
  color: string | null;
  selected: boolean;
  primary: boolean;
}

export interface CalendarEvent {
  id: string;
  calendar_id: string;
  calendar_name: string;
  title: string;
  description: string | null;
  location: string | null;
  /** YYYY-MM-DD for an all-day event, else Google's date-time. */
  start: string;
  end: string | null;
  all_day: boolean;
  color: string | null;
}

/** Absent or null members leave that part of the event as it is; a blank `time` makes it all-day. */
export interface UpdateCalendarEventInput {
  calendar_id: string;
  event_id: string;
  title?: string | null;
  description?: string | null;
  date?: string | null;
  time?: string | null;
}

// ---- analytics consent and the maker account ----

export const EVENT_ANALYTICS_CHANGED = "ardun://analytics-changed";
export const EVENT_ANALYTICS_SESSION = "ardun://analytics-session";
export const EVENT_PRODUCT_ACCOUNT_CHANGED = "ardun://product-account-changed";

/** The reply of `analytics_status`. */
export interface AnalyticsStatus {
  enabled: boolean;
  available: boolean;
  environment: string;
  sender_ready: boolean;
  sender_failed: boolean;
  isolation_verified: boolean;
  attempted: number;
  processed: number;
  recent_events: string[];
  audit: null;
}

export type ProductAccountState = "not_connected" | "loading" | "verified" | "verification_failed" | "unknown";

export interface ProductUser {
  user_id: string;
  identity_provider: string;
  google_sub: string;
  email: string | null;
  email_verified: boolean;
}

/** The maker account as the core reports it (`product_account_status` and its event). */
export interface ProductAccountStatus {
  state: ProductAccountState | string;
  service_configured: boolean;
  user: ProductUser | null;
  error_code: string | null;
  request_id: string | null;
  requires_reauthentication: boolean;
  generation: number;
  logout_scope: "session_revoked" | "local_only" | string | null;
}

export type ProductPage = "download" | "privacy-zh" | "privacy-en";

// ---- product updates and feedback ----

/** An offered installer, members as `check_product_update` writes them. */
export interface ProductRelease {
  id: string;
  version: string;
  platform: string;
  arch: string;
  filename: string;
  fileSize: number;
  notesZh: string;
  notesEn: string;
  downloadUrl: string;
  installerType: string;
  signature: string;
  signatureAlgorithm: string;
  isPrerelease: boolean;
}

/** One message on the download's channel. */
export interface DownloadProgress {
  downloaded: number;
  total: number;
  stage: "downloading" | "verified" | string;
}

/** The answer of `submit_feedback` when the request reached the site. */
export interface FeedbackResult {
  success: boolean;
  duplicate: boolean;
  id: string | null;
  code: string | null;
  requestId: string | null;
  retryAfter: number | null;
  retryable: boolean;
}

// What the page itself reports to analytics: a view opened, a filter chosen, a search run,
// the workspace ready. Every parameter is one of the fixed words the core's schema allows
// (the tables below); a title, a list name or a search text can never be one, and a report
// whose words do not check out is not sent at all. Reports never fail their caller.

import type { Language } from "./settings";
import type { NativeCore } from "./native";

export const VIEW_NAMES = ["list", "board", "calendar", "manage", "archive", "trash", "sync_status", "settings", "about"] as const;
export const FILTER_NAMES = ["today", "tomorrow", "past", "all", "custom_list"] as const;
export const COUNT_BUCKETS = ["0", "1", "2_5", "6_20", "21_100", "gt_100"] as const;
export const DATA_SOURCES = ["cache", "cloud", "empty"] as const;
export const ACCOUNT_STATES = ["none", "some"] as const;

export type ViewName = (typeof VIEW_NAMES)[number];
export type FilterName = (typeof FILTER_NAMES)[number];
export type CountBucket = (typeof COUNT_BUCKETS)[number];
export type DataSource = (typeof DATA_SOURCES)[number];
export type AccountState = (typeof ACCOUNT_STATES)[number];

/** The page's reports, each parameter with the words it may take. */
export const PAGE_REPORTS: Record<string, Record<string, readonly string[]>> = {
  adx_view_opened: { view_name: VIEW_NAMES },
  adx_filter_selected: { filter_name: FILTER_NAMES },
  adx_search_used: { result_count_bucket: COUNT_BUCKETS },
  adx_workspace_ready: { data_source: DATA_SOURCES, account_state: ACCOUNT_STATES },
};

/** At most one interaction report in this span: the core needs to hear of presence, not of every key. */
export const INTERACTION_GAP_MS = 15_000;

/** The core's count buckets: 0, 1, 2 to 5, 6 to 20, 21 to 100, above 100. */
export function countBucket(count: number): CountBucket {
  const n = Number.isFinite(count) && count > 0 ? Math.floor(count) : 0;
  if (n === 0) return "0";
  if (n === 1) return "1";
  if (n <= 5) return "2_5";
  if (n <= 20) return "6_20";
  if (n <= 100) return "21_100";
  return "gt_100";
}

export interface PageReport {
  name: string;
  params: Record<string, string>;
}

/**
 * The report to send, or null when the name is not one of the page's or when a parameter
 * is missing, extra or not one of its words.
 */
export function pageReport(name: string, params: Record<string, unknown>): PageReport | null {
  const rules = Object.prototype.hasOwnProperty.call(PAGE_REPORTS, name) ? PAGE_REPORTS[name] : undefined;
  if (!rules) return null;
  const keys = Object.keys(params);
  if (keys.length !== Object.keys(rules).length) return null;
  const out: Record<string, string> = {};
  for (const key of keys) {
    const words = Object.prototype.hasOwnProperty.call(rules, key) ? rules[key] : undefined;
    const value = params[key];
    if (!words || typeof value !== "string" || !words.includes(value)) return null;
    out[key] = value;
  }
  return { name, params: out };
}

export interface ReportClock {
  now(): number;
}

export class PageReports {
  /** Consent as last read; null until known. Nothing is sent while it is known to be off. */
  private enabled: boolean | null = null;
  private workspaceSent = false;
  private lastInteraction: number | null = null;

  constructor(
    private readonly core: NativeCore,
    private readonly clock: ReportClock,
  ) {}

  setEnabled(enabled: boolean | null): void {
    this.enabled = enabled;
  }

  viewOpened(view: ViewName): boolean {
    return this.send("adx_view_opened", { view_name: view });
  }

  filterSelected(filter: FilterName): boolean {
    return this.send("adx_filter_selected", { filter_name: filter });
  }

  /** A search ran; only how many it found, as a bucket, is reported. */
  searchUsed(resultCount: number): boolean {
    return this.send("adx_search_used", { result_count_bucket: countBucket(resultCount) });
  }

  /** Once per activity session; `newSession` opens the next one. */
  workspaceReady(source: DataSource, account: AccountState): boolean {
    if (this.workspaceSent) return false;
    if (!this.send("adx_workspace_ready", { data_source: source, account_state: account })) return false;
    this.workspaceSent = true;
    return true;
  }

  newSession(): void {
    this.workspaceSent = false;
  }

  get workspaceReported(): boolean {
    return this.workspaceSent;
  }

  /** The user did something in the window: told to the core at most once per gap. */
  interaction(language: Language): boolean {
    const now = this.clock.now();
    if (this.lastInteraction !== null && now - this.lastInteraction < INTERACTION_GAP_MS) return false;
    this.lastInteraction = now;
    this.core.analyticsInteraction(language).catch(() => {});
    return true;
  }

  private send(name: string, params: Record<string, unknown>): boolean {
    if (this.enabled === false || !this.core.connected()) return false;
    const report = pageReport(name, params);
    if (!report) return false;
    this.core.trackAnalytics(report.name, report.params).catch(() => {});
    return true;
  }
}

/** The view word of a screen of the main window; null for screens that are no view. */
export function viewOfScreen(screen: string): ViewName | null {
  switch (screen) {
    case "home":
      return "list";
    case "calendar":
      return "calendar";
    case "queue":
      return "sync_status";
    case "settings":
      return "settings";
    case "updates":
      return "about";
    default:
      return null;
  }
}

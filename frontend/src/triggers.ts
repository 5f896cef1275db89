// When to ask the core for a sync run. The core never starts one by itself, so every run comes
// from here, tagged with the trigger word that caused it.

import type { SyncTrigger } from "./types";

export interface Timers {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const realTimers: Timers = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** How a run ended, as far as scheduling cares. */
export type RunOutcome = "ok" | "failed" | "auth_required" | "skipped";

export interface SchedulerHost {
  /** An account is signed in and its snapshot is loaded. */
  canSync(): boolean;
  isOnline(): boolean;
  run(trigger: SyncTrigger): Promise<RunOutcome>;
}

export interface SchedulerOptions {
  /** Quiet time after which the interval trigger fires. */
  intervalMs: number;
  /** A focus within this time of the last run does not start another. */
  focusGapMs: number;
  /** Changes are gathered for this long before one run sends them. */
  mutationDebounceMs: number;
  /** Wait after the network returns, so the connection has settled. */
  networkReturnDelayMs: number;
}

export const defaultSchedulerOptions: SchedulerOptions = {
  intervalMs: 5 * 60_000,
  focusGapMs: 60_000,
  mutationDebounceMs: 2_000,
  networkReturnDelayMs: 1_500,
};

// A follow-up run carries the most telling of the triggers that asked for it meanwhile.
const priority: Record<SyncTrigger, number> = {
  manual: 6,
  mutation: 5,
  network_return: 4,
  startup: 3,
  focus: 2,
  interval: 1,
};

export class SyncScheduler {
  private running = false;
  private followUp: SyncTrigger | null = null;
  private lastRunAt: number | null = null;
  private pausedForAuth = false;
  private started = false;
  private intervalTimer: unknown = null;
  private mutationTimer: unknown = null;
  private networkTimer: unknown = null;
  private readonly opts: SchedulerOptions;

  constructor(
    private readonly host: SchedulerHost,
    private readonly timers: Timers = realTimers,
    options: Partial<SchedulerOptions> = {},
  ) {
    this.opts = { ...defaultSchedulerOptions, ...options };
  }

  get isRunning(): boolean {
    return this.running;
  }

  get isPausedForAuth(): boolean {
    return this.pausedForAuth;
  }

  /** Start-up: one "startup" run, then the interval. Again after each new sign-in. */
  start(): Promise<void> {
    this.started = true;
    this.pausedForAuth = false;
    this.armInterval();
    return this.request("startup");
  }

  stop(): void {
    this.started = false;
    this.followUp = null;
    for (const t of [this.intervalTimer, this.mutationTimer, this.networkTimer]) {
      if (t !== null) this.timers.clearTimeout(t);
    }
    this.intervalTimer = this.mutationTimer = this.networkTimer = null;
  }

  /** Automatic runs resume, for example after the user signed in again. */
  resume(): void {
    this.pausedForAuth = false;
  }

  focused(): Promise<void> {
    if (this.lastRunAt !== null && this.timers.now() - this.lastRunAt < this.opts.focusGapMs) {
      return Promise.resolve();
    }
    return this.request("focus");
  }

  /** A local change was saved: one run after a short quiet time sends it and its neighbours. */
  mutated(): void {
    if (!this.started) return;
    if (this.mutationTimer !== null) this.timers.clearTimeout(this.mutationTimer);
    this.mutationTimer = this.timers.setTimeout(() => {
      this.mutationTimer = null;
      void this.request("mutation");
    }, this.opts.mutationDebounceMs);
  }

  networkReturned(): void {
    if (!this.started) return;
    if (this.networkTimer !== null) this.timers.clearTimeout(this.networkTimer);
    this.networkTimer = this.timers.setTimeout(() => {
      this.networkTimer = null;
      void this.request("network_return");
    }, this.opts.networkReturnDelayMs);
  }

  manual(): Promise<void> {
    return this.request("manual");
  }

  /** Runs now, or once after the run in progress; automatic triggers obey the skip rules. */
  async request(trigger: SyncTrigger): Promise<void> {
    if (!this.host.canSync()) return;
    if (trigger !== "manual") {
      if (!this.started || this.pausedForAuth) return;
      // The network_return trigger arrives with the network; other automatic runs would only fail.
      if (trigger !== "network_return" && !this.host.isOnline()) return;
    }
    if (this.running) {
      if (this.followUp === null || priority[trigger] > priority[this.followUp]) this.followUp = trigger;
      return;
    }
    this.running = true;
    let outcome: RunOutcome;
    try {
      outcome = await this.host.run(trigger);
    } catch {
      outcome = "failed";
    }
    this.running = false;
    this.lastRunAt = this.timers.now();
    if (outcome === "auth_required") {
      // Automatic runs would fail the same way until the user signs in again.
      this.pausedForAuth = true;
      this.followUp = null;
    } else if (outcome === "ok" && trigger === "manual") {
      this.pausedForAuth = false;
    }
    if (this.started) this.armInterval();
    const next = this.followUp;
    this.followUp = null;
    if (next !== null) await this.request(next);
  }

  private armInterval(): void {
    if (this.intervalTimer !== null) this.timers.clearTimeout(this.intervalTimer);
    this.intervalTimer = this.timers.setTimeout(() => {
      this.intervalTimer = null;
      void this.request("interval").finally(() => {
        // A skipped interval (offline, paused) still keeps the clock going.
        if (this.started && this.intervalTimer === null) this.armInterval();
      });
    }, this.opts.intervalMs);
  }
}

// Product updates as the user drives them: check, download with progress, install. The
// core decides everything; this module keeps what the screen shows and reports each step
// with the analytics schema's own words. Nothing here touches the DOM.

import type { MessageKey } from "./i18n";
import { errorText, type NativeCore } from "./native";
import type { Language } from "./settings";
import type { DownloadProgress, ProductRelease } from "./types";

export type UpdatePhase =
  | "idle" // nothing asked yet
  | "checking"
  | "current" // no newer release
  | "available"
  | "downloading"
  | "downloaded" // verified, ready to install
  | "installing"; // the installer was started; the application is ending

export type UpdateStep = "check" | "download" | "install";

export interface UpdateFailure {
  step: UpdateStep;
  /** The core's error text, unchanged. */
  code: string;
}

export interface UpdatesState {
  phase: UpdatePhase;
  release: ProductRelease | null;
  progress: DownloadProgress | null;
  error: UpdateFailure | null;
  /** The running version, as the framework reports it; null until known. */
  version: string | null;
}

export const initialUpdates: UpdatesState = { phase: "idle", release: null, progress: null, error: null, version: null };

/** The text for each code the update commands answer; anything else is "unknown". */
export const UPDATE_ERROR_TEXTS: Record<string, MessageKey> = {
  SAVE_DRAFT: "updates.err.saveDraft",
  SYNC_PENDING: "updates.err.syncPending",
  INSTALL_FAILED: "updates.err.installFailed",
  MANUAL_INSTALL: "updates.err.manualInstall",
  NO_UPDATE: "updates.err.noUpdate",
  UPDATE_BUSY: "updates.err.busy",
  NETWORK_ERROR: "updates.err.network",
  CHECK_FAILED: "updates.err.checkFailed",
  INVALID_RESPONSE: "updates.err.invalidResponse",
  UNSUPPORTED_SCHEMA: "updates.err.unsupportedSchema",
  UNSUPPORTED_TARGET: "updates.err.unsupportedTarget",
  INVALID_RELEASE: "updates.err.invalidRelease",
  INVALID_VERSION: "updates.err.invalidVersion",
  SIGNATURE_INVALID: "updates.err.signatureInvalid",
  SIZE_MISMATCH: "updates.err.sizeMismatch",
  DOWNLOAD_FAILED: "updates.err.downloadFailed",
  DISK_ERROR: "updates.err.disk",
  WINDOW_FORBIDDEN: "err.windowForbidden",
  INTERNAL_ERROR: "err.internal",
  GOOGLE_ACCOUNT_NOT_CONNECTED: "updates.err.googleNotConnected",
  NATIVE_CORE_NOT_CONNECTED: "err.noBridge",
  CHANNEL_UNAVAILABLE: "updates.err.channel",
};

export function updateErrorText(code: string): MessageKey {
  return UPDATE_ERROR_TEXTS[code.trim()] ?? "updates.err.unknown";
}

/** The schema's error word for an update code. */
const ERROR_WORDS: Record<string, string> = {
  NETWORK_ERROR: "network",
  DOWNLOAD_FAILED: "network",
  DISK_ERROR: "storage",
  UPDATE_BUSY: "conflict",
  SAVE_DRAFT: "conflict",
  SYNC_PENDING: "conflict",
  WINDOW_FORBIDDEN: "permission",
  GOOGLE_ACCOUNT_NOT_CONNECTED: "unauthorized",
  NATIVE_CORE_NOT_CONNECTED: "offline",
  CHECK_FAILED: "updater",
  INVALID_RESPONSE: "updater",
  UNSUPPORTED_SCHEMA: "updater",
  UNSUPPORTED_TARGET: "updater",
  INVALID_RELEASE: "updater",
  INVALID_VERSION: "updater",
  SIGNATURE_INVALID: "updater",
  SIZE_MISMATCH: "updater",
  NO_UPDATE: "updater",
  MANUAL_INSTALL: "updater",
  INSTALL_FAILED: "updater",
};

export function updateErrorWord(code: string): string {
  return ERROR_WORDS[code.trim()] ?? "unknown";
}

/** Refusals that leave the download in place: the user fixes the cause and installs again. */
export function installHeldBack(code: string): boolean {
  return ["SAVE_DRAFT", "SYNC_PENDING", "UPDATE_BUSY", "GOOGLE_ACCOUNT_NOT_CONNECTED", "WINDOW_FORBIDDEN"].includes(code);
}

/** The release's version as the schema's version rule takes it: without the leading "v". */
export function reportVersion(version: string): string {
  return version.startsWith("v") ? version.slice(1) : version;
}

/** The notes in the interface's language, else the other language's. */
export function releaseNotes(release: ProductRelease, lang: Language): string {
  const own = lang === "zh" ? release.notesZh : release.notesEn;
  const other = lang === "zh" ? release.notesEn : release.notesZh;
  return own.trim() !== "" ? own : other;
}

/** Whole percent of the download, 0 when the size is unknown. */
export function progressPercent(p: DownloadProgress | null): number {
  if (!p || !(p.total > 0)) return 0;
  return Math.max(0, Math.min(100, Math.floor((p.downloaded * 100) / p.total)));
}

export interface UpdateReport {
  name: "adx_update_check" | "adx_update_started" | "adx_update_stage" | "adx_update_failed";
  params: Record<string, string>;
}

export function checkReport(startup: boolean, outcome: { release: ProductRelease | null } | { error: string }): UpdateReport {
  const trigger = startup ? "automatic" : "manual";
  if ("error" in outcome) {
    return { name: "adx_update_check", params: { trigger, result: "failure", error_code: updateErrorWord(outcome.error) } };
  }
  if (!outcome.release) return { name: "adx_update_check", params: { trigger, result: "up_to_date", error_code: "none" } };
  return {
    name: "adx_update_check",
    params: { trigger, result: "available", error_code: "none", target_version: reportVersion(outcome.release.version) },
  };
}

export function stageReport(
  release: ProductRelease,
  stage: "download" | "install",
  result: "started" | "completed" | "failure" | "cancelled",
  code?: string,
): UpdateReport {
  return {
    name: "adx_update_stage",
    params: {
      target_version: reportVersion(release.version),
      stage,
      result,
      error_code: code === undefined ? "none" : updateErrorWord(code),
    },
  };
}

export function startedReport(release: ProductRelease): UpdateReport {
  return { name: "adx_update_started", params: { target_version: reportVersion(release.version), entry_point: "settings" } };
}

export function failedReport(release: ProductRelease, stage: "download" | "install", code: string): UpdateReport {
  return {
    name: "adx_update_failed",
    params: { target_version: reportVersion(release.version), stage, error_code: updateErrorWord(code) },
  };
}

export interface UpdatesHost {
  get(): UpdatesState;
  set(next: UpdatesState): void;
}

export class Updates {
  private startupDone = false;

  constructor(
    private readonly core: NativeCore,
    private readonly host: UpdatesHost,
  ) {}

  get state(): UpdatesState {
    return this.host.get();
  }

  private patch(p: Partial<UpdatesState>): void {
    this.host.set({ ...this.host.get(), ...p });
  }

  private report(r: UpdateReport): void {
    this.core.trackUpdateReport(r.name, r.params).catch(() => {});
  }

  private busy(): boolean {
    const phase = this.state.phase;
    return phase === "checking" || phase === "downloading" || phase === "installing";
  }

  /** The check at start: once in this page's life; later ones are the user's. */
  async checkAtStart(): Promise<void> {
    if (this.startupDone) return;
    this.startupDone = true;
    this.core.appVersion().then(
      (version) => this.patch({ version }),
      () => {},
    );
    await this.check(true);
  }

  async check(startup = false): Promise<void> {
    if (this.busy()) return;
    const before = this.state;
    this.patch({ phase: "checking", error: null });
    try {
      const release = await this.core.checkProductUpdate(startup);
      this.report(checkReport(startup, { release }));
      if (!release) return this.patch({ phase: "current", release: null, progress: null });
      // The same release already downloaded stays ready to install.
      const kept = before.phase === "downloaded" && before.release?.id === release.id && before.release.version === release.version;
      this.patch({ phase: kept ? "downloaded" : "available", release, progress: kept ? before.progress : null });
    } catch (reason) {
      const code = errorText(reason);
      this.report(checkReport(startup, { error: code }));
      this.patch({ phase: before.phase === "checking" ? "idle" : before.phase, error: { step: "check", code } });
    }
  }

  async download(): Promise<void> {
    const release = this.state.release;
    if (!release || this.busy()) return;
    this.report(stageReport(release, "download", "started"));
    this.patch({ phase: "downloading", progress: { downloaded: 0, total: release.fileSize, stage: "downloading" }, error: null });
    try {
      await this.core.downloadProductUpdate((progress) => {
        if (this.state.phase === "downloading") this.patch({ progress });
      });
      this.report(stageReport(release, "download", "completed"));
      const last = this.state.progress;
      this.patch({ phase: "downloaded", progress: { downloaded: last?.total ?? release.fileSize, total: last?.total ?? release.fileSize, stage: "verified" } });
    } catch (reason) {
      const code = errorText(reason);
      this.report(stageReport(release, "download", "failure", code));
      this.report(failedReport(release, "download", code));
      this.patch({ phase: "available", progress: null, error: { step: "download", code } });
    }
  }

  async install(): Promise<void> {
    const release = this.state.release;
    if (!release || this.state.phase !== "downloaded") return;
    // Started: the next launch of the application checks that this version arrived.
    this.report(startedReport(release));
    this.report(stageReport(release, "install", "started"));
    this.patch({ phase: "installing", error: null });
    try {
      await this.core.installProductUpdate();
      // The core ends the application now; nothing more to do here.
    } catch (reason) {
      const code = errorText(reason);
      // Either way nothing was installed, so the next launch must not look for it.
      const held = installHeldBack(code);
      this.report(stageReport(release, "install", held ? "cancelled" : "failure", code));
      this.report(failedReport(release, "install", code));
      if (held) return this.patch({ phase: "downloaded", error: { step: "install", code } });
      // A failed hand-off consumes the download: it has to be fetched again.
      this.patch({ phase: "available", progress: null, error: { step: "install", code } });
    }
  }

  dismissError(): void {
    this.patch({ error: null });
  }
}

// The analytics consent in the settings: the core's status, read afresh whenever the core
// says it changed, a switch that gives or withdraws consent, and the privacy page. No DOM.

import type { MessageKey, Msg } from "./i18n";
import { errorText, type NativeCore } from "./native";
import type { Language } from "./settings";
import { Store } from "./store";
import { EVENT_ANALYTICS_CHANGED, type AnalyticsStatus, type ProductPage } from "./types";

export interface ConsentState {
  status: AnalyticsStatus | null;
  loading: boolean;
  /** A change of consent is under way. */
  busy: boolean;
  /** The status could not be read, or the change failed. */
  error: Msg | null;
  /** The privacy page could not be opened. */
  pageError: Msg | null;
}

// The core's answers, each with a sentence of its own; the text rides along as details.
const consentErrors: Record<string, MessageKey> = {
  "Could not save analytics preference": "consent.err.save",
  "Analytics preferences are unavailable": "consent.err.save",
  "Analytics unavailable": "consent.err.unavailable",
  "Could not initialize analytics sender": "consent.err.sender",
  "Could not close analytics sender": "consent.err.close",
  "Analytics command is not available to this window": "err.windowForbidden",
  OPEN_FAILED: "consent.err.openFailed",
  INVALID_PAGE: "consent.err.openFailed",
  WINDOW_FORBIDDEN: "err.windowForbidden",
  NATIVE_CORE_NOT_CONNECTED: "err.noBridge",
};

export function consentError(reason: unknown): Msg {
  const text = errorText(reason).trim();
  return { key: consentErrors[text] ?? "err.unknown", details: text };
}

/** The privacy page in the interface's language. */
export function privacyPage(lang: Language): ProductPage {
  return lang === "zh" ? "privacy-zh" : "privacy-en";
}

export class Consent {
  readonly store = new Store<ConsentState>({ status: null, loading: false, busy: false, error: null, pageError: null });
  private unlisten: (() => void) | null = null;
  private reads = 0;

  /** `onStatus` hears every consent read (the reports stay quiet while it is off). */
  constructor(
    private readonly core: NativeCore,
    private readonly onStatus: (enabled: boolean | null) => void = () => {},
  ) {}

  get state(): ConsentState {
    return this.store.state;
  }

  start(): Promise<void> {
    if (!this.unlisten) this.unlisten = this.core.listen(EVENT_ANALYTICS_CHANGED, () => void this.refresh());
    return this.refresh();
  }

  dispose(): void {
    this.unlisten?.();
    this.unlisten = null;
  }

  async refresh(): Promise<void> {
    const read = ++this.reads;
    this.store.set({ loading: true });
    try {
      const status = await this.core.analyticsStatus();
      // An older read that answers late must not win over a newer one.
      if (read !== this.reads) return;
      this.store.set({ status, loading: false, error: null });
      this.onStatus(status.enabled);
    } catch (reason) {
      if (read !== this.reads) return;
      this.store.set({ loading: false, error: consentError(reason) });
    }
  }

  async setEnabled(enabled: boolean): Promise<boolean> {
    if (this.state.busy) return false;
    this.store.set({ busy: true, error: null });
    let ok = true;
    try {
      await this.core.setAnalyticsEnabled(enabled);
    } catch (reason) {
      ok = false;
      this.store.set({ error: consentError(reason) });
    }
    this.store.set({ busy: false });
    // A failed save while withdrawing still withdraws: show what the core holds now.
    const error = this.state.error;
    await this.refresh();
    if (error) this.store.set({ error });
    return ok;
  }

  async openPrivacy(lang: Language): Promise<boolean> {
    this.store.set({ pageError: null });
    try {
      await this.core.openProductPage(privacyPage(lang));
      return true;
    } catch (reason) {
      this.store.set({ pageError: consentError(reason) });
      return false;
    }
  }
}

// The Ardun (maker) account in the main window: the core's status at start and with every
// change it announces, what each state means to the user, and sign-out. Signing in again
// is the Google sign-in, which carries the maker sign-in. No DOM.

import type { MessageKey, Msg } from "./i18n";
import { errorText, type NativeCore } from "./native";
import { Store } from "./store";
import { EVENT_PRODUCT_ACCOUNT_CHANGED, type ProductAccountStatus } from "./types";

export interface ProductAccountUiState {
  status: ProductAccountStatus | null;
  loading: boolean;
  busy: boolean;
  error: Msg | null;
}

/** What the account card says and offers for one status. */
export interface AccountPresentation {
  /** The core's state word, for the card's `data-state`. */
  state: string;
  text: MessageKey;
  email: string | null;
  /** The core's failure code, shown folded as details. */
  detail: string | null;
  canSignOut: boolean;
  canSignInAgain: boolean;
}

export function isProductAccountStatus(payload: unknown): payload is ProductAccountStatus {
  if (!payload || typeof payload !== "object") return false;
  const p = payload as Record<string, unknown>;
  return typeof p.state === "string" && typeof p.generation === "number" && typeof p.service_configured === "boolean";
}

export function presentAccount(status: ProductAccountStatus): AccountPresentation {
  const word = status.state;
  const reauth = status.requires_reauthentication;
  let text: MessageKey;
  switch (word) {
    case "verified":
      text = "account.verified";
      break;
    case "loading":
      text = "account.loading";
      break;
    case "verification_failed":
      text = "account.failed";
      break;
    case "not_connected":
      // After a sign-out: whether the service confirmed the end of the session.
      text =
        status.logout_scope === "session_revoked"
          ? "account.signedOut"
          : status.logout_scope === "local_only"
            ? "account.signedOutLocal"
            : status.service_configured
              ? "account.notConnected"
              : "account.notConfigured";
      break;
    default:
      text = "account.unknown";
  }
  if (reauth && word !== "verified" && word !== "loading") text = "account.reauth";
  return {
    state: word,
    text,
    email: word === "verified" ? (status.user?.email ?? null) : null,
    detail: status.error_code,
    // A held session or an unsettled one can be ended here; nothing to end otherwise.
    canSignOut: word !== "not_connected" && word !== "loading",
    canSignInAgain: reauth && word !== "loading",
  };
}

export class ProductAccount {
  readonly store = new Store<ProductAccountUiState>({ status: null, loading: false, busy: false, error: null });
  private unlisten: (() => void) | null = null;
  /** Events heard so far: a reply read before the latest event is older than it. */
  private heard = 0;

  constructor(
    private readonly core: NativeCore,
    private readonly googleSignIn: () => Promise<void>,
  ) {}

  get state(): ProductAccountUiState {
    return this.store.state;
  }

  start(): Promise<void> {
    if (!this.unlisten) {
      this.unlisten = this.core.listen(EVENT_PRODUCT_ACCOUNT_CHANGED, (payload) => {
        if (!isProductAccountStatus(payload)) return;
        this.heard++;
        this.take(payload);
      });
    }
    return this.refresh();
  }

  dispose(): void {
    this.unlisten?.();
    this.unlisten = null;
  }

  /** A status from an event or a reply; one of an older generation has been overtaken. */
  private take(status: ProductAccountStatus): void {
    const current = this.state.status;
    if (current && status.generation < current.generation) return;
    this.store.set({ status, loading: false, error: null });
  }

  async refresh(): Promise<void> {
    this.store.set({ loading: true });
    const heard = this.heard;
    try {
      const status = await this.core.productAccountStatus();
      if (heard === this.heard) this.take(status);
      else this.store.set({ loading: false });
    } catch (reason) {
      this.store.set({ loading: false, error: accountError(reason) });
    }
  }

  async signOut(): Promise<boolean> {
    if (this.state.busy) return false;
    this.store.set({ busy: true, error: null });
    try {
      this.take(await this.core.productSignOut());
      return true;
    } catch (reason) {
      this.store.set({ error: accountError(reason) });
      return false;
    } finally {
      this.store.set({ busy: false });
    }
  }

  signInAgain(): Promise<void> {
    return this.googleSignIn();
  }
}

function accountError(reason: unknown): Msg {
  const text = errorText(reason).trim();
  const key: MessageKey =
    text === "PRODUCT_STATE_UNAVAILABLE" ? "account.err.unavailable" : text === "NATIVE_CORE_NOT_CONNECTED" ? "err.noBridge" : "err.unknown";
  return { key, details: text };
}

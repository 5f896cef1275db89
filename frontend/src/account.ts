// Account-bound calls carry the account context of the snapshot they act on. When the core
// refuses with ACCOUNT_CONTEXT_CHANGED, nothing was written: the caller reloads, keeps what
// the user typed, and repeats the call only when it is still the same Google account.

import { errorText } from "./native";
import type { AccountExpectation, SyncSnapshot } from "./types";

export const ACCOUNT_CONTEXT_CHANGED = "ACCOUNT_CONTEXT_CHANGED";
export const GOOGLE_ACCOUNT_NOT_CONNECTED = "GOOGLE_ACCOUNT_NOT_CONNECTED";

export function expectationOf(snapshot: SyncSnapshot | null): AccountExpectation | null {
  if (!snapshot || snapshot.google_data_sub === null) return null;
  return { google_data_sub: snapshot.google_data_sub, account_generation: snapshot.account_generation };
}

export function isAccountContextChanged(reason: unknown): boolean {
  return errorText(reason).trim() === ACCOUNT_CONTEXT_CHANGED;
}

export function isNotConnected(reason: unknown): boolean {
  return errorText(reason).trim() === GOOGLE_ACCOUNT_NOT_CONNECTED;
}

export type AccountBoundOutcome<T> =
  | { kind: "done"; value: T }
  /** The account is another one now (or none); the user's input must be kept for them to decide. */
  | { kind: "account_changed" }
  /** There was no account context to act on at all. */
  | { kind: "no_account" };

export interface AccountBoundCall<T> {
  /** The context of the snapshot the user acted on. */
  current(): AccountExpectation | null;
  /** Loads a fresh snapshot and gives its context (null when no account is signed in). */
  reload(): Promise<AccountExpectation | null>;
  action(ctx: AccountExpectation): Promise<T>;
}

/**
 * Runs an account-bound call. Other failures are thrown to the caller unchanged. A refusal
 * is retried once, with the reloaded context, when the Google account is the same and only
 * its generation moved (a sign-in of the same account, a cancelled sign-in).
 */
export async function runAccountBound<T>(call: AccountBoundCall<T>): Promise<AccountBoundOutcome<T>> {
  const ctx = call.current();
  if (!ctx) return { kind: "no_account" };
  try {
    return { kind: "done", value: await call.action(ctx) };
  } catch (reason) {
    if (!isAccountContextChanged(reason)) throw reason;
  }
  let fresh: AccountExpectation | null;
  try {
    fresh = await call.reload();
  } catch {
    return { kind: "account_changed" };
  }
  if (!fresh || fresh.google_data_sub !== ctx.google_data_sub || fresh.account_generation === ctx.account_generation) {
    return { kind: "account_changed" };
  }
  try {
    return { kind: "done", value: await call.action(fresh) };
  } catch (reason) {
    if (isAccountContextChanged(reason)) return { kind: "account_changed" };
    throw reason;
  }
}

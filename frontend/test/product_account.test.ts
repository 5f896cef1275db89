import assert from "node:assert/strict";
import { test } from "node:test";
import { MockCore } from "../dev/mock-core";
import { NativeCore } from "../src/native";
import { presentAccount, ProductAccount } from "../src/product_account";
import type { ProductAccountStatus } from "../src/types";
import { settle } from "./support";

const user = { user_id: "u-1", identity_provider: "google", google_sub: "sub-1", email: "grace@example.com", email_verified: true };

function status(patch: Partial<ProductAccountStatus>): ProductAccountStatus {
  return {
    state: "not_connected",
    service_configured: true,
    user: null,
    error_code: null,
    request_id: null,
    requires_reauthentication: false,
    generation: 0,
    logout_scope: null,
    ...patch,
  };
}

test("each state is said plainly, with the e-mail only when verified and the ways out it allows", () => {
  const cases: Array<[string, Partial<ProductAccountStatus>, { text: string; email: string | null; out: boolean; again: boolean }]> = [
    ["verified", { state: "verified", user }, { text: "account.verified", email: "grace@example.com", out: true, again: false }],
    ["verified without e-mail", { state: "verified", user: { ...user, email: null } }, { text: "account.verified", email: null, out: true, again: false }],
    ["loading", { state: "loading", user, requires_reauthentication: true }, { text: "account.loading", email: null, out: false, again: false }],
    ["rejected session", { state: "verification_failed", user, error_code: "SESSION_INVALID", requires_reauthentication: true }, { text: "account.reauth", email: null, out: true, again: true }],
    ["failed without re-authentication", { state: "verification_failed", user }, { text: "account.failed", email: null, out: true, again: false }],
    ["unsettled refresh", { state: "unknown", user, error_code: "NETWORK_UNAVAILABLE", requires_reauthentication: true }, { text: "account.reauth", email: null, out: true, again: true }],
    ["unsettled", { state: "unknown", error_code: "SERVICE_UNAVAILABLE" }, { text: "account.unknown", email: null, out: true, again: false }],
    ["not connected", {}, { text: "account.notConnected", email: null, out: false, again: false }],
    ["no service", { service_configured: false, error_code: "SERVICE_NOT_CONFIGURED" }, { text: "account.notConfigured", email: null, out: false, again: false }],
    ["revoked", { logout_scope: "session_revoked", generation: 2 }, { text: "account.signedOut", email: null, out: false, again: false }],
    ["local only", { logout_scope: "local_only", generation: 2, service_configured: false }, { text: "account.signedOutLocal", email: null, out: false, again: false }],
    ["a word of a newer core", { state: "suspended" }, { text: "account.unknown", email: null, out: true, again: false }],
  ];
  for (const [name, patch, want] of cases) {
    const p = presentAccount(status(patch));
    assert.equal(p.state, status(patch).state, name);
    assert.equal(p.text, want.text, name);
    assert.equal(p.email, want.email, name);
    assert.equal(p.canSignOut, want.out, name);
    assert.equal(p.canSignInAgain, want.again, name);
    assert.equal(p.detail, status(patch).error_code, name);
  }
});

test("the status is read at start and follows the core's events; an older generation is overtaken", async () => {
  const mock = new MockCore();
  mock.productStatus = status({ state: "loading", generation: 1 });
  let signIns = 0;
  const account = new ProductAccount(new NativeCore(() => mock.bridge()), async () => void signIns++);
  await account.start();
  assert.equal(account.state.status?.state, "loading");
  mock.emit("ardun://product-account-changed", status({ state: "verified", user, generation: 1 }));
  await settle();
  assert.equal(account.state.status?.state, "verified");
  mock.emit("ardun://product-account-changed", status({ state: "unknown", generation: 0 }));
  mock.emit("ardun://product-account-changed", { switching: true });
  await settle();
  assert.equal(account.state.status?.state, "verified");
  mock.emit("ardun://product-account-changed", status({ state: "verification_failed", user, requires_reauthentication: true, generation: 1 }));
  await settle();
  assert.equal(presentAccount(account.state.status!).canSignInAgain, true);
  await account.signInAgain();
  assert.equal(signIns, 1);
});

test("a status read before an event is older than that event", async () => {
  const mock = new MockCore();
  mock.productStatus = status({ state: "loading" });
  const account = new ProductAccount(new NativeCore(() => mock.bridge()), async () => {});
  const release = mock.holdNext("product_account_status");
  const started = account.start();
  await settle();
  mock.productStatus = status({ state: "not_connected", error_code: "GOOGLE_ACCOUNT_NOT_CONNECTED" });
  mock.emit("ardun://product-account-changed", { ...mock.productStatus });
  await settle();
  // The reply carries the snapshot taken before the change.
  mock.productStatus = status({ state: "loading" });
  release();
  await started;
  assert.equal(account.state.status?.state, "not_connected");
  assert.equal(account.state.loading, false);
});

test("sign-out shows the core's answer; a failed one keeps the account and says why", async () => {
  const mock = new MockCore();
  const account = new ProductAccount(new NativeCore(() => mock.bridge()), async () => {});
  await account.start();
  assert.equal(account.state.status?.state, "verified");
  mock.failNext("product_sign_out", "PRODUCT_STATE_UNAVAILABLE");
  assert.equal(await account.signOut(), false);
  assert.equal(account.state.error?.key, "account.err.unavailable");
  assert.equal(account.state.status?.state, "verified");
  assert.equal(await account.signOut(), true);
  await settle();
  assert.equal(account.state.status?.state, "not_connected");
  assert.equal(account.state.status?.logout_scope, "session_revoked");
  assert.equal(account.state.error, null);
  assert.equal(account.state.busy, false);
});

test("a status that cannot be read is an error state, and a retry reads it", async () => {
  const mock = new MockCore();
  mock.failNext("product_account_status", "PRODUCT_STATE_UNAVAILABLE");
  const account = new ProductAccount(new NativeCore(() => mock.bridge()), async () => {});
  await account.start();
  assert.ok(account.state.status === null);
  assert.equal(account.state.error?.key, "account.err.unavailable");
  await account.refresh();
  const after = account.state;
  assert.equal(after.status?.state, "verified");
});

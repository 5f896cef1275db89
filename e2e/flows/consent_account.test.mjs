// The analytics consent and the Ardun account on the settings screen, against the real
// core: withdrawing consent removes the sender stand-in and nothing reaches it until
// consent is given again; a Google sign-in opens the maker session at the fake product
// service, the card shows it verified with its e-mail, and sign-out revokes it there.

import assert from "node:assert/strict";
import { test } from "node:test";
import { sharedBrowser, withGoogle } from "../support/session.mjs";
import { acceptSignInWithIdentity, withProductService } from "../support/product_service.mjs";
import { atHome, atSignIn, E2E_CLIENT_ID, E2E_CLIENT_SECRET, key, saveClient, signInThroughFake } from "../support/app.mjs";

const browser = sharedBrowser();
const DELIVER = "window.__ardunDeliver && window.__ardunDeliver(";

async function sender(host) {
  return host.request("sender");
}

/** The sender stand-in once the core has made it (bounded). */
async function waitForSender(host) {
  for (let i = 0; i < 200; i++) {
    const s = await sender(host);
    if (s !== null) return s;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error("no analytics sender");
}

/** The page of the sender reports its isolation and readiness, as the real one does. */
async function makeReady(host) {
  await waitForSender(host);
  await host.request("sender_title", { title: "adx-isolation-ok" });
  await host.request("sender_title", { title: "adx-ready" });
}

/** The events posted to the sender page so far: [{name, params}]. */
async function delivered(host) {
  const s = await sender(host);
  if (s === null) return [];
  return s.scripts.filter((x) => x.startsWith(DELIVER)).map((x) => JSON.parse(x.slice(DELIVER.length, -2)));
}

async function waitDelivered(host, match, what) {
  for (let i = 0; i < 200; i++) {
    const found = (await delivered(host)).find(match);
    if (found) return found;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error(`nothing delivered: ${what}`);
}

const viewOpened = (view) => (e) => e.name === "adx_view_opened" && e.params?.view_name === view;

test("consent off and on: the sender is gone and silent in between, and comes back with a new profile", async (t) => {
  const needs = ["analytics_status", "analytics_set_enabled", "analytics_track", "google_oauth_login"];
  await withGoogle(t, browser, { needs }, async ({ host, google, open }) => {
    await google.call("add_list", { list_id: "L-secret", title: "Secret plans" });
    await google.call("add_task", { list_id: "L-secret", task: { id: "t-1", title: "Buy a ring" } });
    const { page, shot } = await open();
    await signInThroughFake({ host, google, page }, { sub: "sub-c", name: "Cy", email: "cy@example.com" });
    const first = await waitForSender(host);
    await makeReady(host);

    // A search: only that it ran, and a bucket of what it found, reach the sender.
    await key(page, "task-search").fill("ring");
    await key(page, "search-results").getByText("Buy a ring").waitFor();
    const search = await waitDelivered(host, (e) => e.name === "adx_search_used", "the search");
    assert.equal(search.params.result_count_bucket, "1");
    await shot("tasks-search");
    await key(page, "task-search").fill("");
    await key(page, "due-filter").selectOption("today");
    await key(page, "search-empty").waitFor();
    const filter = await waitDelivered(host, (e) => e.name === "adx_filter_selected" && e.params.filter_name === "today", "the filter");
    assert.equal(filter.params.filter_name, "today");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot("tasks-filter-today-dark");
    await page.emulateMedia({ colorScheme: "light" });
    await key(page, "due-filter").selectOption("all");

    await key(page, "settings").click();
    const toggle = key(page, "analytics-enabled");
    await toggle.waitFor();
    assert.equal(await toggle.isChecked(), true);
    await waitDelivered(host, viewOpened("settings"), "the settings view");
    await waitDelivered(host, (e) => e.name === "adx_workspace_ready", "the workspace");
    // What reached the sender carries no task content.
    const scripts = (await sender(host)).scripts.join("\n");
    for (const text of ["Secret plans", "Buy a ring", "ring"]) assert.ok(!scripts.includes(text), `"${text}" reached the sender`);
    await key(page, "consent").scrollIntoViewIfNeeded();
    await shot("settings-consent-on");

    await toggle.click();
    await key(page, "consent-state").filter({ hasText: "Analytics is off" }).waitFor();
    assert.equal(await sender(host), null);
    assert.equal(await toggle.isChecked(), false);

    // The user goes on; the core opens a new activity session; nothing reaches a sender.
    await key(page, "settings-back").click();
    await atHome(page);
    await key(page, "nav-queue").click();
    await page.getByRole("heading", { name: "Sync queue" }).waitFor();
    await host.emit("ardun://analytics-session", null, "main");
    await key(page, "settings").click();
    await toggle.waitFor();
    assert.equal(await sender(host), null);
    const off = await host.invoke("analytics_status");
    assert.equal(off.value.enabled, false);
    assert.equal(off.value.attempted, 0);
    assert.deepEqual(off.value.recent_events, []);
    await key(page, "consent").scrollIntoViewIfNeeded();
    await shot("settings-consent-off");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot("settings-consent-off-dark");
    await page.emulateMedia({ colorScheme: "light" });

    await toggle.click();
    await key(page, "consent-state").filter({ hasText: "Analytics is on" }).waitFor();
    const second = await waitForSender(host);
    assert.notEqual(second.profile, first.profile, "a new consent has a new profile");
    await makeReady(host);
    await waitDelivered(host, (e) => e.name === "adx_workspace_ready", "the workspace under the new consent");
    assert.equal((await delivered(host)).some(viewOpened("sync_status")), false, "the queue opened while off was never reported");
    await key(page, "settings-back").click();
    await key(page, "nav-queue").click();
    await waitDelivered(host, viewOpened("sync_status"), "the queue view, now reported");
    await key(page, "settings").click();
    await key(page, "consent").scrollIntoViewIfNeeded();
    await page.emulateMedia({ colorScheme: "dark" });
    await shot("settings-consent-on-dark");
  });
});

test("the privacy page opens in the interface's language", async (t) => {
  await withGoogle(t, browser, { needs: ["open_product_page"] }, async ({ host, google, open }) => {
    const { page, shot } = await open();
    await signInThroughFake({ host, google, page }, { sub: "sub-p", name: "Pia", email: "pia@example.com" });
    await key(page, "settings").click();
    const before = host.lines.length;
    await key(page, "privacy-page").click();
    const en = await host.waitLine((l) => l.type === "opened" && typeof l.url === "string", "the English privacy page", { from: before });
    assert.match(en.url, /\/en\/privacy\/$/);
    await key(page, "lang-zh").click();
    await page.getByText("隐私政策").waitFor();
    await key(page, "product-account").scrollIntoViewIfNeeded();
    await shot("settings-account-consent-zh");
    const from = host.lines.length;
    await key(page, "privacy-page").click();
    const zh = await host.waitLine((l) => l.type === "opened" && typeof l.url === "string", "the Chinese privacy page", { from });
    assert.match(zh.url, /\/zh\/privacy\/$/);
    await key(page, "privacy-error").waitFor({ state: "detached" });
  });
});

test("a Google sign-in verifies the Ardun account; its sign-out ends the session at the service", async (t) => {
  await withProductService(t, browser, { needs: ["product_account_status", "product_sign_out"] }, async ({ host, google, product, open }) => {
    await acceptSignInWithIdentity(google, { sub: "sub-m", name: "Mo", email: "mo@example.com" });
    const { page, shot } = await open();
    await atSignIn(page);
    await key(page, "signin-settings").click();
    await page.locator('[data-key="product-account"][data-state="not_connected"]').waitFor();
    await key(page, "product-sign-out").waitFor({ state: "detached" });
    await page.reload();
    await atSignIn(page);

    await saveClient(page, E2E_CLIENT_ID, E2E_CLIENT_SECRET);
    await atHome(page);
    await key(page, "settings").click();
    const card = page.locator('[data-key="product-account"][data-state="verified"]');
    await card.waitFor();
    await key(page, "product-account-email").filter({ hasText: "sub-m@example.com" }).waitFor();
    const calls = (await product.requests()).map((r) => `${r.method} ${r.path}`);
    assert.deepEqual(calls.slice(0, 2), ["POST /v1/auth/google/challenges", "POST /v1/auth/google/exchange"]);
    await card.scrollIntoViewIfNeeded();
    await shot("settings-account-verified");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot("settings-account-verified-dark");
    await page.emulateMedia({ colorScheme: "light" });

    await key(page, "product-sign-out").click();
    await page.locator('[data-key="product-account"][data-state="not_connected"]').waitFor();
    await key(page, "product-account-text").filter({ hasText: "You signed out of your Ardun account." }).waitFor();
    const revokes = (await product.requests()).filter((r) => r.method === "DELETE" && r.path === "/v1/sessions/current");
    assert.equal(revokes.length, 1);
    assert.match(revokes[0].authorization, /^Bearer \S+/);
    assert.equal((await product.call("counts")).revoked, 1);
    // Only the maker session ended: Google stays signed in.
    assert.equal((await host.invoke("google_auth_status")).value.signed_in, true);
    await key(page, "product-account").scrollIntoViewIfNeeded();
    await shot("settings-account-signed-out");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot("settings-account-signed-out-dark");
  });
});

test("the service refuses the Google identity: the card asks to sign in again, and that verifies it", async (t) => {
  await withProductService(t, browser, { needs: ["product_account_status"] }, async ({ host, google, product, open }) => {
    const user = { sub: "sub-r", name: "Ren", email: "ren@example.com" };
    await acceptSignInWithIdentity(google, user);
    await product.call("script", { method: "POST", path: "/v1/auth/google/exchange", status: 401, code: "GOOGLE_IDENTITY_INVALID" });
    const { page, shot } = await open();
    await atSignIn(page);
    await saveClient(page, E2E_CLIENT_ID, E2E_CLIENT_SECRET);
    await atHome(page);
    await key(page, "settings").click();
    const card = page.locator('[data-key="product-account"][data-state="verification_failed"]');
    await card.waitFor();
    await key(page, "product-account-text").filter({ hasText: "needs you to sign in again" }).waitFor();
    await card.getByText("GOOGLE_IDENTITY_INVALID").waitFor({ state: "attached" });
    await card.scrollIntoViewIfNeeded();
    await shot("settings-account-reauth");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot("settings-account-reauth-dark");
    await page.emulateMedia({ colorScheme: "light" });

    await acceptSignInWithIdentity(google, user);
    await product.call("clear_scripts");
    await key(page, "product-sign-in-again").click();
    await page.locator('[data-key="product-account"][data-state="verified"]').waitFor();
    await key(page, "product-account-email").filter({ hasText: "sub-r@example.com" }).waitFor();
    await key(page, "product-sign-in-again").waitFor({ state: "detached" });
    const exchanges = (await product.requests()).filter((r) => r.path === "/v1/auth/google/exchange");
    assert.equal(exchanges.length, 2);
  });
});

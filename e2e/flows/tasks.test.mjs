// The main road: sign in through the fake Google and the scripted browser, then the tasks
// offline and a sync that brings them to the fake.

import assert from "node:assert/strict";
import { test } from "node:test";
import { sharedBrowser, withGoogle } from "../support/session.mjs";
import { E2E_CLIENT_ID as CLIENT_ID, E2E_CLIENT_SECRET, atSignIn, completeTask, createTask, key, saveClient, setPageOnline, signInThroughFake, syncNow } from "../support/app.mjs";

const browser = sharedBrowser();

const CLIENT_SECRET = E2E_CLIENT_SECRET;
const USER = { sub: "sub-e2e", name: "Grace E2E", email: "grace@example.com" };

const SIGN_IN = ["google_auth_status", "google_save_client_credentials", "google_oauth_login", "sync_cached_snapshot"];

const signIn = (ctx) => signInThroughFake(ctx, USER);

test("sign in through the fake Google and the scripted browser", async (t) => {
  await withGoogle(t, browser, { needs: SIGN_IN }, async ({ host, google, open }) => {
    const { page, shot } = await open();
    await shot("signin-client-form");
    await signIn({ host, google, page });
    await shot("signed-in-home");
    // The browser was handed Google's authorisation page, and the code was exchanged.
    const requests = await google.call("requests");
    assert.ok(requests.some((r) => r.method === "POST" && r.path === "/token"));
    assert.ok(host.lines.some((l) => l.type === "opened" && l.url.startsWith(`${google.base}/o/oauth2/v2/auth`)));
    // Neither secret nor token shows in anything the host printed.
    const printed = JSON.stringify(host.lines) + host.stderr;
    for (const secret of [CLIENT_SECRET, "e2e-access-token", "e2e-refresh-token"]) assert.equal(printed.includes(secret), false, secret);
  });
});

test("a refused sign-in keeps the sign-in screen and says why", async (t) => {
  await withGoogle(t, browser, { needs: SIGN_IN, browserMode: "error_reply" }, async ({ host, open }) => {
    const { page, shot } = await open();
    await atSignIn(page);
    await saveClient(page, CLIENT_ID, CLIENT_SECRET);
    await page.locator(".form-error").waitFor();
    await shot("signin-refused");
    assert.equal((await host.invoke("google_auth_status")).value.signed_in, false);
    await atSignIn(page);
  });
});

test("create a task offline, complete it, sync, and find it on the fake", async (t) => {
  const needs = [...SIGN_IN, "sync_google_now", "sync_create_task", "sync_update_task", "sync_queue_status"];
  await withGoogle(t, browser, { needs }, async ({ host, google, open }) => {
    await google.call("add_list", { list_id: "L1", title: "Inbox" });
    const { page, shot } = await open();
    await signIn({ host, google, page });
    await page.getByText("Inbox").first().waitFor();

    await setPageOnline(page, false);
    await createTask(page, { title: "Buy oat milk", notes: "two cartons" });
    await completeTask(page, "Buy oat milk");
    await shot("offline-task-done");
    // Both changes wait in the queue, and the page sent nothing to Google while offline.
    const queued = await host.invoke("sync_queue_status", { summaryOnly: true });
    assert.equal(queued.ok, true);
    assert.ok(queued.value.waiting_count > 0, JSON.stringify(queued.value));
    assert.deepEqual(await google.call("tasks", { list_id: "L1" }), []);
    assert.equal((await google.call("requests")).some((r) => r.method !== "GET" && r.path.includes("/lists/")), false);

    await setPageOnline(page, true);
    await syncNow(page);
    await shot("synced");
    const onGoogle = await google.call("tasks", { list_id: "L1" });
    assert.deepEqual(
      onGoogle.map((task) => [task.title, task.notes, task.status]),
      [["Buy oat milk", "two cartons", "completed"]],
    );
    assert.equal(await key(page, "pending").count(), 0);
  });
});

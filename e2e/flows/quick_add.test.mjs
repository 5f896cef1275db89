// The quick-add window: the main window makes and shows it, its page saves a task with
// Enter (offline too) and hides itself, and a sync brings the task to the fake Google.

import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage } from "../support/browser.mjs";
import { env, sharedBrowser, withGoogle } from "../support/session.mjs";
import { key, setPageOnline, signInThroughFake, syncNow } from "../support/app.mjs";

const browser = sharedBrowser();
const USER = { sub: "sub-quick", name: "Quinn Quick", email: "quinn@example.com" };
const NEEDS = [
  "google_auth_status", "google_save_client_credentials", "google_oauth_login", "sync_cached_snapshot",
  "sync_create_task", "sync_google_now",
];

const quickAddWindow = async (host) => (await host.request("windows")).find((w) => w.label === "quick-add");

/** The window's record once `ok` holds for it, polled a bounded number of times. */
async function windowWhen(host, ok) {
  for (let i = 0; i < 100; i++) {
    const w = await quickAddWindow(host);
    if (w && ok(w)) return w;
    await new Promise((r) => setTimeout(r, 50));
  }
  return quickAddWindow(host);
}

test("quick-add: opened from the main window, Enter saves offline and hides, sync finds the task", async (t) => {
  await withGoogle(t, browser, { needs: NEEDS }, async ({ host, google, open }) => {
    await google.call("add_list", { list_id: "L1", title: "Inbox" });
    const { page } = await open();
    await signInThroughFake({ host, google, page }, USER);
    await page.getByText("Inbox").first().waitFor();

    await key(page, "open-quick-add").click();
    const made = await windowWhen(host, (w) => w.focused);
    assert.ok(made, "the window was made");
    assert.equal(made.url.endsWith("index.html#/quick-add"), true, made.url);
    assert.equal(made.visible, true);
    assert.equal(made.focused, true);

    // The window's own page, as its web view loads it.
    const url = host.pageUrl({ window: "quick-add" }) + "#/quick-add";
    for (const scheme of ["light", "dark"]) {
      const shot = await openPage(browser(), url, { outDir: env.outDir, viewport: { width: 460, height: 220 } });
      await shot.page.emulateMedia({ colorScheme: scheme });
      await key(shot.page, "quick-add-title").waitFor();
      await shot.shot(`quick-add-${scheme}`);
      await shot.close();
    }
    const qa = await openPage(browser(), url, { viewport: { width: 460, height: 220 } });
    try {
      await setPageOnline(qa.page, false);
      const title = key(qa.page, "quick-add-title");
      await title.waitFor();
      assert.equal(await title.evaluate((el) => el === document.activeElement), true, "the title has the focus");
      await title.fill("Renew the passport");
      await title.press("Enter");
      assert.equal((await windowWhen(host, (w) => !w.visible)).visible, false, "hidden after saving");
      assert.equal(await title.inputValue(), "");
      assert.deepEqual(qa.problems, []);
    } finally {
      await qa.close();
    }
    assert.deepEqual(await google.call("tasks", { list_id: "L1" }), [], "saved locally only so far");
    await syncNow(page);
    assert.deepEqual((await google.call("tasks", { list_id: "L1" })).map((x) => x.title), ["Renew the passport"]);
  });
});

// Product updates from the settings: the start-up check finds a release on the fake maker
// site, the download shows its progress, the install is refused while a quick-add draft is
// open and while the saved draft waits for Google, and this platform then refuses the hand-off.

import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage } from "../support/browser.mjs";
import { sharedBrowser, withMakerSite } from "../support/session.mjs";
import { key, setLanguage, signInThroughFake } from "../support/app.mjs";

const browser = sharedBrowser();
const USER = { sub: "sub-updates", name: "Uma Update", email: "uma@example.com" };
const NEEDS = ["check_product_update", "download_product_update", "install_product_update", "google_oauth_login", "analytics_track"];

const stateOf = (page, k) => key(page, k).getAttribute("data-state");

async function shots(page, shot, name) {
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    await shot(`${name}-${scheme}`);
  }
  await page.emulateMedia({ colorScheme: "light" });
}

test("updates: found at start, downloaded with visible progress, refused with a draft open, then until it is synced, then by the platform", async (t) => {
  await withMakerSite(t, browser, { needs: NEEDS }, async ({ host, google, site, open }) => {
    // About 1 MB in 16 pieces a little apart, so the bar is seen between its ends.
    const release = await site.call("publish", {
      version: "0.1.61",
      size: 1_048_576,
      piece: 65_536,
      pause_ms: 60,
      notes_en: "Faster sync.\nA calendar that remembers its month.",
      notes_zh: "同步更快。\n日历记住所选月份。",
    });
    await google.call("add_list", { list_id: "L1", title: "Inbox" });
    const { page, shot, problems } = await open();
    await signInThroughFake({ host, google, page }, USER);

    await key(page, "settings").click();
    await key(page, "open-updates").click();
    const status = key(page, "update-status");
    await page.locator('[data-key="update-status"][data-state="available"]').waitFor();
    assert.match(await key(page, "update-version").textContent(), /0\.1\.61/);
    const lang = await page.evaluate(() => document.documentElement.lang);
    assert.equal(await key(page, "update-notes").textContent(), lang === "en" ? release.notesEn : release.notesZh);
    const checks = await site.requestsTo("GET", "/api/updates/latest");
    assert.equal(checks.length, 1, "one check at start");
    assert.equal(checks[0].query, "platform=windows&arch=x64");

    await key(page, "update-download").click();
    // The bar moves: some value strictly between 0 and 100 is shown while it runs.
    await page.waitForFunction(() => {
      const bar = document.querySelector('[data-key="update-progress"]');
      const v = Number(bar?.getAttribute("aria-valuenow"));
      return v > 0 && v < 100;
    });
    await page.locator('[data-key="update-status"][data-state="downloaded"]').waitFor();
    assert.equal(await key(page, "update-progress").getAttribute("aria-valuenow"), "100");
    await shots(page, shot, "updates-downloaded");

    // A quick-add window that is open may hold a draft: the install waits for it.
    await key(page, "open-quick-add").click();
    for (let i = 0; i < 100; i++) {
      const w = (await host.request("windows")).find((x) => x.label === "quick-add");
      if (w?.visible) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    // The window's own page, as its web view loads it, with a draft typed in.
    const qa = await openPage(browser(), host.pageUrl({ window: "quick-add" }) + "#/quick-add", { viewport: { width: 460, height: 220 } });
    await key(qa.page, "quick-add-title").fill("Pack the charger");
    await key(page, "update-install").click();
    await page.locator('[data-key="update-error"][data-code="SAVE_DRAFT"]').waitFor();
    assert.equal(await stateOf(page, "update-status"), "downloaded", "the download is kept");
    await shots(page, shot, "updates-save-draft");

    // Saved, the draft is a change that waits for Google: that holds the install back too,
    // and the screen offers the sync.
    await key(qa.page, "quick-add-title").press("Enter");
    for (let i = 0; i < 100; i++) {
      const w = (await host.request("windows")).find((x) => x.label === "quick-add");
      if (!w?.visible) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.deepEqual(qa.problems, []);
    await qa.close();
    await key(page, "update-install").click();
    await page.locator('[data-key="update-error"][data-code="SYNC_PENDING"]').waitFor();
    assert.equal(await stateOf(page, "update-status"), "downloaded");
    await key(page, "update-sync").click();
    await key(page, "update-error").waitFor({ state: "detached" });
    assert.deepEqual((await google.call("tasks", { list_id: "L1" })).map((x) => x.title), ["Pack the charger"]);

    await key(page, "update-install").click();
    await page.locator('[data-key="update-error"][data-code="INSTALL_FAILED"]').waitFor();
    assert.equal(await status.getAttribute("data-state"), "available", "a refused hand-off used up the download");
    await shots(page, shot, "updates-install-failed");

    // The notes follow the interface language.
    await key(page, "updates-back").click();
    await setLanguage(page, lang === "en" ? "zh" : "en");
    await key(page, "open-updates").click();
    assert.equal(await key(page, "update-notes").textContent(), lang === "en" ? release.notesZh : release.notesEn);
    await shot(`updates-${lang === "en" ? "zh" : "en"}-light`);

    const downloads = await site.requestsTo("GET", "/downloads/ardun-0.1.61.exe");
    assert.equal(downloads.length, 1);
    assert.deepEqual(problems, []);
  });
});

// What a newcomer meets, in both languages: a refused form, the first sync after sign-in,
// a failing Google explained in the interface's language with its own text under
// "Details", a status line that tells the truth offline, new tasks that keep their place
// through a sync, a narrow window, the accessible names and the keyboard.

import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { sharedBrowser, withGoogle, env } from "../support/session.mjs";
import { E2E_CLIENT_ID, atSignIn, createTask, key, rowTitles, setLanguage, setPageOnline, signInThroughFake } from "../support/app.mjs";

const browser = sharedBrowser();

const USER = { sub: "sub-first-use", name: "Ada Newcomer", email: "ada@example.com" };
const LISTS_PATH = "/tasks/v1/users/@me/lists";
const NEEDS = ["google_auth_status", "google_save_client_credentials", "google_oauth_login", "sync_cached_snapshot", "sync_google_now", "sync_create_task", "sync_delete_task"];
const GOOGLE_500 = JSON.stringify({ error: { code: 500, message: "Backend Error", status: "INTERNAL" } });

// What each language must say (the interface's own sentences).
const TEXT = {
  en: {
    secretMissing: "Enter the client secret.",
    fetching: "Fetching your task lists from Google…",
    wrongWhileFetching: ["No task lists yet", "Choose a task list"],
    failed: "Sync failed",
    server500: "Google could not answer (HTTP 500). Your changes are kept; try again later.",
    details: "Details",
    retry: "Try again",
    offlinePending: "Offline · 2 waiting for the network",
    complete: "Sync complete",
    nav: "Task lists",
    menu: "Task lists",
    check: (t) => `Mark "${t}" complete`,
    del: (t) => `Delete "${t}"`,
    edit: (t) => `Edit "${t}"`,
    confirmDelete: "Delete",
  },
  zh: {
    secretMissing: "请输入 Client Secret。",
    fetching: "正在从 Google 获取你的任务列表…",
    wrongWhileFetching: ["还没有任务列表", "请选择一个任务列表"],
    failed: "同步失败",
    server500: "Google 暂时无法响应（HTTP 500）。你的修改已保留，请稍后重试。",
    details: "详情",
    retry: "重试",
    offlinePending: "离线 · 2 项等待网络恢复",
    complete: "同步完成",
    nav: "任务列表",
    menu: "任务列表",
    check: (t) => `将“${t}”标记为已完成`,
    del: (t) => `删除“${t}”`,
    edit: (t) => `编辑“${t}”`,
    confirmDelete: "删除",
  },
};

async function startIn(lang, ctx, pageOptions = {}) {
  const opened = await ctx.open({}, pageOptions);
  await atSignIn(opened.page);
  await setLanguage(opened.page, lang);
  await opened.page.waitForFunction((l) => document.documentElement.lang === (l === "zh" ? "zh-CN" : "en"), lang);
  return opened;
}

for (const lang of ["en", "zh"]) {
  const T = TEXT[lang];

  test(`${lang}: the first sync, a Google 500 with details, the offline status line and new tasks in place`, async (t) => {
    await withGoogle(t, browser, { needs: NEEDS }, async ({ host, google, open }) => {
      await google.call("add_list", { list_id: "L1", title: "Inbox" });
      // The first read of the lists waits, so the page can be seen while it is fetching.
      await google.call("hold", { method: "GET", path: LISTS_PATH });
      const { page, shot } = await startIn(lang, { open });
      // The core refuses a client without its secret; the form says so in the page's language.
      await key(page, "client-id").fill(E2E_CLIENT_ID);
      await key(page, "client-save").click();
      const refusal = page.locator(".form-error .failure-text");
      await refusal.waitFor();
      assert.equal(await refusal.innerText(), T.secretMissing);
      await signInThroughFake({ host, google, page }, USER);

      await key(page, "first-sync").waitFor();
      assert.equal(await key(page, "first-sync").innerText(), T.fetching);
      assert.ok(await page.locator(".sidebar .skeleton").isVisible(), "the sidebar shows placeholders");
      const whileFetching = await page.locator("body").innerText();
      for (const wrong of T.wrongWhileFetching) assert.equal(whileFetching.includes(wrong), false, wrong);
      await shot(`first-sync-${lang}`);

      // Google fails the held read with a 500 and a JSON body.
      await google.call("script", { method: "GET", path: LISTS_PATH, status: 500, body: GOOGLE_500 });
      await google.call("release");
      const problem = key(page, "sync-problem");
      await problem.waitFor();
      assert.equal(await problem.locator(".failure-text").innerText(), T.server500);
      assert.equal(await key(page, "sync-status").innerText(), T.failed);
      // Raw JSON and the core's own text only under "Details", which starts folded.
      const shown = await page.locator("body").innerText();
      assert.equal(shown.includes("{"), false, shown);
      assert.equal(shown.includes("Backend Error"), false, shown);
      await problem.locator("summary", { hasText: T.details }).click();
      const details = await problem.locator(".failure-details pre").innerText();
      assert.match(details, /HTTP 500/);
      assert.match(details, /Backend Error/);
      await shot(`google-500-${lang}`);

      // Google recovers; the banner's retry brings the lists.
      await google.call("clear_scripts");
      await key(page, "sync-retry").click();
      await key(page, "list-L1").waitFor();
      await problem.waitFor({ state: "detached" });

      // Offline, two new tasks: the status line says they wait, never that all is synced.
      await setPageOnline(page, false);
      await createTask(page, { title: "Buy milk" });
      await createTask(page, { title: "Call the bank" });
      const status = key(page, "sync-status");
      assert.equal(await status.innerText(), T.offlinePending);
      assert.equal((await page.locator(".topbar").innerText()).includes(T.complete), false);
      await shot(`offline-pending-${lang}`);
      // The placeholders stand where Google will put them: the newer one first.
      const before = await rowTitles(page);
      assert.deepEqual(before, ["Call the bank", "Buy milk"]);

      // Back online: the run sends them, Google's copies replace them, nothing moves.
      await setPageOnline(page, true);
      await key(page, "pending").waitFor({ state: "detached" });
      await page.locator('[data-key^="open-local-"]').first().waitFor({ state: "detached" });
      assert.deepEqual(await rowTitles(page), before);
      assert.deepEqual((await google.call("tasks", { list_id: "L1" })).map((task) => task.title), before);
      await page.locator('[data-key="sync-status"]', { hasText: T.complete }).waitFor();
    });
  });

  test(`${lang}: a 420 px window, the accessible names and the keyboard`, async (t) => {
    await withGoogle(t, browser, { needs: NEEDS }, async ({ host, google, open }) => {
      const long = "Return the library books before the fine grows any further than it already has";
      await google.call("add_list", { list_id: "L1", title: "Inbox" });
      await google.call("add_list", { list_id: "L2", title: "Shopping" });
      await google.call("add_task", { list_id: "L1", task: { id: "t-milk", title: "Buy milk" } });
      await google.call("add_task", { list_id: "L1", task: { id: "t-books", title: long } });
      await google.call("add_task", { list_id: "L1", task: { id: "t-bank", title: "Call the bank" } });
      const width = 420;
      const { page, shot } = await startIn(lang, { open }, { viewport: { width, height: 760 } });
      await signInThroughFake({ host, google, page }, USER);
      await key(page, "open-t-milk").waitFor();

      // Narrow: the lists fold into a menu, nothing sticks out, every row keeps its buttons.
      assert.equal(await page.locator("nav.sidebar").isVisible(), false);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
      for (const k of ["lists-menu", "sync", "settings", "new-task", "check-t-books", "del-t-books", "up-t-books"]) {
        const box = await key(page, k).boundingBox();
        assert.ok(box && box.x >= 0 && box.x + box.width <= width, `${k}: ${JSON.stringify(box)}`);
      }
      // The long title wraps between words onto more lines, inside the window.
      const title = page.locator('[data-key="open-t-books"] .task-title');
      const lines = await title.evaluate((el) => el.getClientRects().length > 0 && Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight)));
      assert.ok(lines >= 2, `wrapped onto ${lines} lines`);
      assert.equal(await title.evaluate((el) => getComputedStyle(el).wordBreak), "normal");
      await shot(`narrow-${lang}`);

      const menu = key(page, "lists-menu");
      assert.equal(await menu.getAttribute("aria-label"), T.menu);
      await menu.click();
      assert.equal(await menu.getAttribute("aria-expanded"), "true");
      const nav = page.getByRole("navigation", { name: T.nav });
      await nav.waitFor();
      assert.equal(await key(page, "list-L1").getAttribute("aria-current"), "page");
      assert.equal(await key(page, "list-L2").getAttribute("aria-current"), null);
      await shot(`narrow-menu-${lang}`);
      // The accessibility tree as a screen reader gets it, kept with the screenshots.
      const tree = await page.locator("body").ariaSnapshot();
      if (env.outDir) writeFileSync(join(env.outDir, `aria-${lang}.yml`), tree);
      assert.ok(tree.includes(`navigation "${T.nav}"`), tree);
      assert.doesNotMatch(tree, /- button(:|\s*\[|\s*$)/m, "every button has a name");
      for (const taskTitle of ["Buy milk", long, "Call the bank"]) {
        for (const name of [T.check(taskTitle), T.del(taskTitle), T.edit(taskTitle)]) {
          assert.equal(await page.getByRole("button", { name, exact: true }).count(), 1, name);
        }
      }
      await key(page, "list-L2").click();
      assert.equal(await page.locator("nav.sidebar").isVisible(), false, "choosing a list closes the menu");
      assert.equal(await page.locator(".pane-head h1").innerText(), "Shopping");
      await menu.click();
      await key(page, "list-L1").click();
      await key(page, "open-t-milk").waitFor();

      // The task list is one Tab stop; the arrows move between rows and inside a row.
      await key(page, "new-task").focus();
      await page.keyboard.press("Tab");
      const focused = () => page.evaluate(() => document.activeElement?.getAttribute("data-key") ?? null);
      const rows = ["open-t-milk", "open-t-books", "open-t-bank"];
      const order = await page.locator(".task-main").evaluateAll((els) => els.map((e) => e.getAttribute("data-key")));
      assert.deepEqual(order, rows);
      assert.equal(await focused(), rows[0]);
      await page.keyboard.press("Tab");
      assert.equal(rows.includes(await focused()), false, "one Tab leaves the list");
      await page.keyboard.press("Shift+Tab");
      assert.equal(await focused(), rows[0]);
      await page.keyboard.press("ArrowDown");
      assert.equal(await focused(), rows[1]);
      await page.keyboard.press("ArrowDown");
      assert.equal(await focused(), rows[2]);
      await page.keyboard.press("ArrowLeft");
      assert.equal(await focused(), "check-t-bank");
      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("ArrowRight");
      assert.equal(await focused(), "sub-t-bank");
      await page.keyboard.press("ArrowLeft");
      assert.equal(await focused(), rows[2]);
      // Delete asks first; the answer deletes, and the focus goes to the neighbour.
      await page.keyboard.press("Delete");
      const ok = key(page, "confirm-ok");
      await ok.waitFor();
      assert.equal(await ok.innerText(), T.confirmDelete);
      assert.ok((await page.locator(".dialog").innerText()).includes("Call the bank"));
      await shot(`keyboard-delete-${lang}`);
      await page.keyboard.press("Enter");
      await key(page, "open-t-bank").waitFor({ state: "detached" });
      await page.waitForFunction(() => document.activeElement?.getAttribute("data-key") === "open-t-books");
      const tabStops = await page.locator(".task-main").evaluateAll((els) => els.filter((e) => e.tabIndex === 0).length);
      assert.equal(tabStops, 1);
      // Enter edits the task with the focus in the form; Escape gives it back to the row.
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => document.activeElement?.getAttribute("data-key") === "ed-title");
      await page.keyboard.press("Escape");
      await key(page, "ed-title").waitFor({ state: "detached" });
      assert.equal(await focused(), "open-t-books");
    });
  });
}

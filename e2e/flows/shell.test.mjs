// The shell seen from the page: the tray's items reach it as events, its window commands
// act on the host's windows, and quitting from the page or the tray ends the host.

import assert from "node:assert/strict";
import { test } from "node:test";
import { sharedBrowser, withHost } from "../support/session.mjs";
import { listenInPage, heardInPage, invokeInPage } from "../support/app.mjs";

const browser = sharedBrowser();

const mainWindow = async (host) => (await host.request("windows")).find((w) => w.label === "main");

test("tray items reach the page and show the main window", async (t) => {
  await withHost(t, browser, { needs: ["hide_main_window_to_tray"] }, async ({ host, open }) => {
    const { page } = await open();
    await listenInPage(page, ["pellumo://tray-new-task", "pellumo://tray-open-home"]);
    await invokeInPage(page, "hide_main_window_to_tray");
    assert.equal((await mainWindow(host)).visible, false);

    await host.request("tray_menu", { item: "tray-new-task" });
    await host.request("tray_menu", { item: "tray-open-home" });
    await page.waitForFunction(() => window.__heard.length === 2);
    assert.deepEqual(
      (await heardInPage(page)).map((h) => h.name),
      ["pellumo://tray-new-task", "pellumo://tray-open-home"],
    );
    assert.equal((await mainWindow(host)).visible, true);
  });
});

test("the page's window commands act on the host's windows", async (t) => {
  await withHost(t, browser, { needs: ["toggle_main_window", "hide_main_window_to_tray"] }, async ({ host, open }) => {
    const { page } = await open();
    assert.deepEqual(await invokeInPage(page, "hide_main_window_to_tray"), { ok: true, value: null });
    assert.equal((await mainWindow(host)).visible, false);
    assert.equal((await invokeInPage(page, "toggle_main_window")).ok, true);
    assert.equal((await mainWindow(host)).visible, true);
    // A quick-add page may not end the application.
    const quick = await open({ window: "quick-add" });
    const refused = await invokeInPage(quick.page, "exit_application");
    assert.equal(refused.ok, false);
    assert.equal(host.exited, null);
  });
});

for (const [how, act] of [
  ["exit_application from the page", ({ page }) => invokeInPage(page, "exit_application")],
  ["the tray's quit item", ({ host }) => host.request("tray_menu", { item: "tray-quit" })],
]) {
  test(`${how} ends the host, and the page's bridge says so`, async (t) => {
    await withHost(t, browser, { needs: ["exit_application"] }, async ({ host, open }) => {
      const { page } = await open();
      await act({ host, page }).catch(() => {});
      const exit = await host.waitLine((l) => l.type === "exit", "the exit line");
      assert.equal(exit.code, 0);
      // The socket is gone with the host: a call from the page now fails at once.
      await page.waitForFunction(async () =>
        window.ardun.invoke("google_auth_status").then(
          () => false,
          (e) => e === "bridge connection closed",
        ),
      );
    });
  });
}

// The settings that exist, through the real preferences store: the language follows the
// stored choice across a reload, and the signed-in settings and queue screens are drawn.

import assert from "node:assert/strict";
import { test } from "node:test";
import { sharedBrowser, withGoogle, withHost } from "../support/session.mjs";
import { atHome, atSignIn, key, saveClient, setLanguage } from "../support/app.mjs";

const browser = sharedBrowser();

test("the chosen language is stored by the core and kept across a reload", async (t) => {
  await withHost(t, browser, { needs: ["sync_app_settings", "sync_set_app_setting"] }, async ({ host, open }) => {
    const { page, shot } = await open();
    await atSignIn(page);
    await page.getByText("Sign in with Google").first().waitFor();
    await setLanguage(page, "zh");
    await page.getByText("使用 Google 登录").first().waitFor();
    const stored = await host.invoke("sync_app_settings");
    assert.equal(stored.ok, true);
    assert.equal(stored.value.pellumoLanguage, "zh");

    await page.reload();
    await page.getByText("使用 Google 登录").first().waitFor();
    await shot("signin-zh");
    await setLanguage(page, "en");
    await page.getByText("Sign in with Google").first().waitFor();
    assert.equal((await host.invoke("sync_app_settings")).value.pellumoLanguage, "en");
  });
});

test("the signed-in settings and queue screens", async (t) => {
  const needs = ["google_oauth_login", "sync_cached_snapshot", "sync_app_settings", "sync_queue_status"];
  await withGoogle(t, browser, { needs }, async ({ google, open }) => {
    await google.acceptSignIn({ sub: "sub-s", name: "Ada", email: "ada@example.com" });
    const { page, shot } = await open();
    await atSignIn(page);
    await saveClient(page, "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com", "GOCSPX-s");
    await atHome(page);

    await key(page, "settings").click();
    await key(page, "settings-back").waitFor();
    await page.getByText("ada@example.com").first().waitFor();
    await shot("settings-en");
    await setLanguage(page, "zh");
    await page.getByRole("heading", { name: "设置" }).waitFor();
    await shot("settings-zh");
    await key(page, "settings-back").click();

    await key(page, "nav-queue").click();
    await page.getByRole("heading", { name: "同步队列" }).waitFor();
    await shot("queue-zh");
  });
});

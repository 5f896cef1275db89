import assert from "node:assert/strict";
import { test } from "node:test";
import { describeError, en, formatDate, render, translate, zh, type MessageKey, type Msg, type Params } from "../src/i18n";
import { NOT_CONNECTED } from "../src/native";
import { languageOf, readUiSettings } from "../src/settings";

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

test("both languages have every key, no empty text and the same placeholders", () => {
  const enKeys = Object.keys(en).sort();
  const zhKeys = Object.keys(zh).sort();
  assert.deepEqual(zhKeys, enKeys);
  for (const key of enKeys as MessageKey[]) {
    assert.ok(en[key].trim().length > 0, `English text of ${key} is empty`);
    assert.ok(zh[key].trim().length > 0, `Chinese text of ${key} is empty`);
    assert.deepEqual(placeholders(zh[key]), placeholders(en[key]), `placeholders of ${key} differ`);
  }
});

test("texts fill their placeholders and leave unknown ones visible", () => {
  assert.equal(translate("en", "sync.pending", { count: 3 }), "3 waiting to sync");
  assert.equal(translate("zh", "sync.pending", { count: 3 }), "3 项等待同步");
  assert.equal(translate("en", "sync.pending"), "{count} waiting to sync");
  assert.equal(translate("en", "tasks.confirmDelete", { title: "a $& b" }), 'Delete "a $& b"? Its subtasks are deleted too.');
});

test("the language setting: only the exact word zh is Chinese", () => {
  const cases: Array<[Record<string, string>, "zh" | "en"]> = [
    [{ pellumoLanguage: "zh" }, "zh"],
    [{ pellumoLanguage: "en" }, "en"],
    [{ pellumoLanguage: "zh-CN" }, "en"],
    [{ pellumoLanguage: "ZH" }, "en"],
    [{}, "en"],
  ];
  for (const [settings, lang] of cases) assert.equal(languageOf(settings), lang, JSON.stringify(settings));
});

test("settings read unknown values as their defaults", () => {
  assert.deepEqual(readUiSettings({}), {
    language: "en",
    theme: "system",
    showTaskCount: true,
    showCompleted: true,
    closeBehavior: "minimizeToTray",
    launchMinimized: false,
  });
  assert.deepEqual(
    readUiSettings({
      pellumoTheme: "dark",
      pellumoShowTaskCount: "false",
      pellumoShowCompletedTasks: "false",
      pellumoCloseButtonBehavior: "exit",
      pellumoLaunchMinimizedOnStart: "true",
    }),
    { language: "en", theme: "dark", showTaskCount: false, showCompleted: false, closeBehavior: "exit", launchMinimized: true },
  );
  const odd = readUiSettings({ pellumoTheme: "Dark", pellumoShowTaskCount: "yes", pellumoCloseButtonBehavior: "EXIT" });
  assert.equal(odd.theme, "system");
  assert.equal(odd.showTaskCount, true);
  assert.equal(odd.closeBehavior, "minimizeToTray");
});

test("core failures become the interface's sentences, the core's text kept as details", () => {
  const cases: Array<[string, Msg]> = [
    ["ACCOUNT_CONTEXT_CHANGED", { key: "err.accountChanged" }],
    [NOT_CONNECTED, { key: "err.noBridge" }],
    ["Task title cannot be empty", { key: "err.emptyTitle" }],
    ["Client ID 不能为空", { key: "err.clientIdEmpty" }],
    ["代理地址格式不正确，例如 http://127.0.0.1:7890", { key: "err.proxyUrlInvalid" }],
  ];
  const withDetails: Array<[string, MessageKey, Params?]> = [
    ["同步失败：获取 Google 任务列表失败：HTTP 500 Internal Server Error，{\"error\":{\"code\":500}}", "err.googleServer", { status: "500" }],
    ["获取 Google 任务失败：HTTP 503 Service Unavailable，{}", "err.googleServer", { status: "503" }],
    ["获取 Google 任务失败：HTTP 429 Too Many Requests，{}", "err.rateLimited", { status: "429" }],
    ["新增 Google 任务失败：HTTP 400 Bad Request，{}", "err.googleHttp", { status: "400" }],
    ["读取 Google 任务列表失败：HTTP 403 Forbidden，{}", "err.forbidden", { status: "403" }],
    ["刷新 Google token 失败：HTTP 400 Bad Request，{\"error\":\"invalid_grant\"}", "err.authRequired", { status: "400" }],
    // A Google status wins over network words in its body; 404 before "dns", as the core classifies.
    ["获取 Google 任务失败：HTTP 404 Not Found，dns", "err.notFound", { status: "404" }],
    ["获取 Google 任务列表失败：无法连接 Google 服务：error sending request", "err.offline"],
    ["Operation TIMEOUT reached", "err.offline"],
    ["Google 登录被取消或失败：access_denied", "err.signInRefused"],
    ["等待浏览器完成 Google 登录超时，请重新登录", "err.signInTimeout"],
    ["push stopped: REMOTE_RESULT_UNCERTAIN create_task", "err.remoteUncertain"],
    ["REMOTE_UPDATE_NOT_CONFIRMED", "err.notConfirmed"],
    ["database is locked", "err.unknown"],
  ];
  for (const [text, key, params] of withDetails) cases.push([text, params ? { key, params, details: text } : { key, details: text }]);
  for (const [text, expected] of cases) {
    const msg = describeError(text);
    assert.deepEqual(msg, expected, text);
    // Neither language shows the core's text (or its JSON) as the message itself.
    for (const lang of ["en", "zh"] as const) assert.ok(!render(lang, msg).includes("{"), `${lang}: ${text}`);
  }
});

test("dates show the year only when it is not this year", () => {
  assert.equal(formatDate("en", "2024-05-02", "2024-01-10"), "May 2");
  assert.equal(formatDate("en", "2025-12-31", "2024-01-10"), "Dec 31, 2025");
  assert.equal(formatDate("zh", "2024-05-02", "2024-01-10"), "5月2日");
  assert.equal(formatDate("zh", "2025-12-31", "2024-01-10"), "2025年12月31日");
});

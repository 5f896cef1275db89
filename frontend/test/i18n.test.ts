import assert from "node:assert/strict";
import { test } from "node:test";
import { describeError, en, formatDate, translate, zh, type MessageKey } from "../src/i18n";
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

test("known error codes are translated, other core texts are shown as sent", () => {
  assert.deepEqual(describeError("ACCOUNT_CONTEXT_CHANGED"), { key: "err.accountChanged" });
  assert.deepEqual(describeError(NOT_CONNECTED), { key: "err.noBridge" });
  assert.deepEqual(describeError("Task title cannot be empty"), { key: "err.emptyTitle" });
  const google = "读取 Google 任务列表失败：HTTP 403 Forbidden，{}";
  assert.deepEqual(describeError(google), { raw: google });
});

test("dates show the year only when it is not this year", () => {
  assert.equal(formatDate("en", "2024-05-02", "2024-01-10"), "May 2");
  assert.equal(formatDate("en", "2025-12-31", "2024-01-10"), "Dec 31, 2025");
  assert.equal(formatDate("zh", "2024-05-02", "2024-01-10"), "5月2日");
  assert.equal(formatDate("zh", "2025-12-31", "2024-01-10"), "2025年12月31日");
});

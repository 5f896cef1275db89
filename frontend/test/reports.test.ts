import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { test } from "node:test";
import { MockCore } from "../dev/mock-core";
import { App } from "../src/app";
import { NativeCore } from "../src/native";
import { countBucket, INTERACTION_GAP_MS, PAGE_REPORTS, PageReports, pageReport } from "../src/reports";
import { FakeTimers, settle } from "./support";

// The words of the core's own schema, read from its source, so the page cannot drift from it.
function schemaWords(param: string): string[] {
  const source = readFileSync(resolve(process.cwd(), "../src/analytics/event_schema.cpp"), "utf8");
  const rule = new RegExp(`param == "${param}"[^)]*\\)\\s*ARDUN_WORDS\\(([^)]*)\\)`).exec(source);
  assert.ok(rule, `no rule for ${param} in the schema`);
  return [...rule[1]!.matchAll(/"([^"]*)"/g)].map((m) => m[1]!);
}

test("the page's words are exactly the schema's", () => {
  for (const [name, params] of Object.entries(PAGE_REPORTS)) {
    for (const [param, words] of Object.entries(params)) assert.deepEqual([...words], schemaWords(param), `${name}.${param}`);
  }
});

test("a report is sent only when every parameter is one of its words", () => {
  const cases: Array<[string, Record<string, unknown>, boolean]> = [
    ["adx_view_opened", { view_name: "calendar" }, true],
    ["adx_view_opened", { view_name: "Groceries" }, false],
    ["adx_view_opened", { view_name: "Calendar" }, false],
    ["adx_view_opened", { view_name: "list", title: "Buy milk" }, false],
    ["adx_view_opened", {}, false],
    ["adx_filter_selected", { filter_name: "custom_list" }, true],
    ["adx_filter_selected", { filter_name: 3 }, false],
    ["adx_search_used", { result_count_bucket: "2_5" }, true],
    ["adx_search_used", { result_count_bucket: "milk" }, false],
    ["adx_workspace_ready", { data_source: "cloud", account_state: "some" }, true],
    ["adx_workspace_ready", { data_source: "cloud" }, false],
    ["adx_workspace_ready", { data_source: "cloud", list: "L-work" }, false],
    ["adx_app_launch", { launch_mode: "interactive" }, false],
    ["toString", {}, false],
  ];
  for (const [name, params, sent] of cases) {
    const report = pageReport(name, params);
    assert.equal(report !== null, sent, `${name} ${JSON.stringify(params)}`);
    if (report) assert.deepEqual(report.params, params);
  }
});

test("counts travel as the core's buckets", () => {
  const cases: Array<[number, string]> = [
    [0, "0"], [1, "1"], [2, "2_5"], [5, "2_5"], [6, "6_20"], [20, "6_20"], [21, "21_100"], [100, "21_100"],
    [101, "gt_100"], [-3, "0"], [Number.NaN, "0"], [2.7, "2_5"],
  ];
  for (const [n, bucket] of cases) assert.equal(countBucket(n), bucket, String(n));
});

test("a user's way through the window reports only schema words, never a title or a list name", async () => {
  const mock = new MockCore({ now: () => 1_714_600_000 });
  mock.lists.push({ id: "L-secret", title: "custom_list" });
  mock.tasks.push({ ...mock.tasks[0]!, id: "t-secret", task_list_id: "L-secret", title: "Secret plan" });
  const timers = new FakeTimers();
  const app = new App(new NativeCore(() => mock.bridge()), { timers, isOnline: () => true, firstStartInWindow: () => true });
  await app.start();
  await settle();
  app.selectList("L-secret");
  app.show("calendar");
  app.show("queue");
  app.show("settings");
  app.selectList("L-home");
  await settle();
  const all = mock.callsOf("analytics_track").map((c) => c.args as { name: string; params: Record<string, string> });
  // The update screen's own reports go the same way; here only the page's are followed.
  const tracked = all.filter((t) => t.name in PAGE_REPORTS);
  const sent = JSON.stringify(all);
  for (const title of ["Secret", "L-secret", "Work 工作", "Buy groceries"]) assert.ok(!sent.includes(title), title);
  assert.deepEqual(
    tracked.map((t) => [t.name, Object.values(t.params).join(",")]),
    [
      ["adx_view_opened", "list"],
      ["adx_workspace_ready", "cloud,some"],
      ["adx_filter_selected", "custom_list"],
      ["adx_view_opened", "calendar"],
      ["adx_view_opened", "sync_status"],
      ["adx_view_opened", "settings"],
      ["adx_view_opened", "list"],
      ["adx_filter_selected", "custom_list"],
    ],
  );
  for (const t of tracked) {
    const rules = PAGE_REPORTS[t.name]!;
    assert.deepEqual(Object.keys(t.params).sort(), Object.keys(rules).sort());
    for (const [k, v] of Object.entries(t.params)) assert.ok(rules[k]!.includes(v), `${t.name}.${k}=${v}`);
  }
});

test("the workspace is reported once per activity session, again after the core opens a new one, never without consent", async () => {
  const mock = new MockCore({ now: () => 1_714_600_000 });
  const timers = new FakeTimers();
  const app = new App(new NativeCore(() => mock.bridge()), { timers, isOnline: () => true, firstStartInWindow: () => true });
  await app.start();
  await settle();
  const ready = () => mock.callsOf("analytics_track").filter((c) => c.args.name === "adx_workspace_ready").length;
  assert.equal(ready(), 1);
  await app.onFocus();
  await settle();
  assert.equal(ready(), 1);
  mock.emit("ardun://analytics-session", null);
  await settle();
  assert.equal(ready(), 2);

  await app.consent.setEnabled(false);
  await settle();
  const before = mock.callsOf("analytics_track").length;
  mock.emit("ardun://analytics-session", null);
  app.show("calendar");
  app.selectList("L-home");
  await settle();
  assert.equal(mock.callsOf("analytics_track").length, before);
  // Consent given again: the workspace of this session is reported under it.
  await app.consent.setEnabled(true);
  await settle();
  assert.equal(ready(), 3);
});

test("interactions reach the core at most once per gap, on the injected clock", async () => {
  const mock = new MockCore();
  const timers = new FakeTimers();
  const reports = new PageReports(new NativeCore(() => mock.bridge()), timers);
  const steps: Array<[number, boolean]> = [
    [0, true],
    [5_000, false],
    [INTERACTION_GAP_MS - 1, false],
    [INTERACTION_GAP_MS, true],
    [INTERACTION_GAP_MS + 1, false],
    [40_000, true],
  ];
  for (const [at, sent] of steps) {
    await timers.advance(at - timers.now());
    assert.equal(reports.interaction("zh"), sent, `at ${at} ms`);
  }
  await settle();
  const calls = mock.callsOf("analytics_interaction");
  assert.equal(calls.length, 3);
  assert.deepEqual(calls[0]!.args, { language: "zh" });
});

test("a search counts once it rests, as a bucket of what it found, never its text", async () => {
  const mock = new MockCore({ now: () => 1_714_600_000 });
  const timers = new FakeTimers();
  const app = new App(new NativeCore(() => mock.bridge()), { timers, isOnline: () => true, firstStartInWindow: () => true });
  await app.start();
  await settle();
  app.selectList("L-work");
  const searches = () => mock.callsOf("analytics_track").filter((c) => c.args.name === "adx_search_used").map((c) => c.args.params);
  // Typing: only the text that rested counts.
  app.setSearch("th");
  await timers.advance(500);
  app.setSearch("the");
  await timers.advance(999);
  assert.deepEqual(searches(), []);
  await timers.advance(1);
  // Titles and notes, completed tasks too, in the list's order.
  assert.equal(app.searchResults().length, 6);
  assert.deepEqual(searches(), [{ result_count_bucket: "6_20" }]);
  // The same text again is no new search; a text without matches is.
  app.setSearch("the ");
  await timers.advance(2_000);
  app.setSearch("FINANCE");
  await timers.advance(1_000);
  app.setSearch("nothing like it");
  await timers.advance(1_000);
  app.setSearch("");
  await timers.advance(2_000);
  assert.deepEqual(searches(), [{ result_count_bucket: "6_20" }, { result_count_bucket: "1" }, { result_count_bucket: "0" }]);
  const sent = JSON.stringify(mock.callsOf("analytics_track")).toLowerCase();
  for (const text of ["finance", "nothing", "quarterly"]) assert.ok(!sent.includes(text), text);
});

test("choosing a due filter reports its word; a list chosen resets it and reports custom_list", async () => {
  const mock = new MockCore({ now: () => 1_714_600_000 });
  const timers = new FakeTimers();
  const app = new App(new NativeCore(() => mock.bridge()), { timers, isOnline: () => true, firstStartInWindow: () => true, today: () => new Date(2024, 4, 1) });
  await app.start();
  await settle();
  app.selectList("L-work");
  app.setDueFilter("today");
  app.setDueFilter("today");
  assert.deepEqual(app.searchResults().map((t) => t.title), ["Book the meeting room"]);
  app.setDueFilter("past");
  assert.deepEqual(app.searchResults().map((t) => t.title), ["回复客户邮件"]);
  app.setDueFilter("tomorrow");
  app.selectList("L-home");
  assert.equal(app.state.dueFilter, "all");
  await settle();
  const filters = mock.callsOf("analytics_track").filter((c) => c.args.name === "adx_filter_selected").map((c) => (c.args.params as { filter_name: string }).filter_name);
  assert.deepEqual(filters, ["custom_list", "today", "past", "tomorrow", "custom_list"]);
});

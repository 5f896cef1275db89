import assert from "node:assert/strict";
import { test } from "node:test";
import { MockCore, type MockOptions } from "../dev/mock-core";
import { App, syncFailure } from "../src/app";
import { EVENT_CLOSE_REQUESTED } from "../src/types";
import { NativeCore, type NativeBridge } from "../src/native";
import { FakeTimers, settle } from "./support";

async function started(options: MockOptions = {}, env: { online?: boolean; first?: boolean } = {}) {
  const mock = new MockCore({ now: () => 1_714_600_000, ...options });
  const timers = new FakeTimers();
  const app = new App(new NativeCore(() => mock.bridge()), {
    timers,
    isOnline: () => env.online ?? true,
    firstStartInWindow: () => env.first ?? true,
  });
  await app.start();
  await settle();
  return { mock, app, timers };
}

const order = (app: App) =>
  app
    .displayedTree()
    .map((n) => (n.children.length ? `${n.task.title}(${n.children.map((c) => c.title).join(",")})` : n.task.title))
    .join(" | ");

test("without the injected bridge the page says so and calls nothing", async () => {
  const app = new App(new NativeCore(() => undefined));
  await app.start();
  assert.equal(app.state.screen, "no_bridge");
});

test("start-up: settings, account, cached snapshot, then one startup sync with the snapshot's context", async () => {
  const { mock, app } = await started({ settings: { pellumoLanguage: "zh" } });
  assert.equal(app.state.screen, "home");
  assert.equal(app.state.lang, "zh");
  assert.equal(app.state.selectedListId, app.state.snapshot?.task_lists[0]?.id);
  const syncs = mock.callsOf("sync_google_now");
  assert.equal(syncs.length, 1);
  assert.deepEqual(syncs[0]!.args, { trigger: "startup", expectedContext: { google_data_sub: mock.sub, account_generation: 0 } });
  assert.equal(app.state.sync.status, "ok");
  assert.equal(app.state.sync.message, "同步完成");
  assert.equal(mock.callsOf("hide_main_window_to_tray").length, 0);
});

test("signed out: the sign-in screen, with the client form open when nothing is configured", async () => {
  const { mock, app } = await started({ signedIn: false, configured: false });
  assert.equal(app.state.screen, "signed_out");
  assert.equal(app.state.signIn.clientOpen, true);
  assert.equal(mock.callsOf("sync_google_now").length, 0);

  app.updateSignIn({ clientId: "123-abc.example", clientSecret: "s3cret" });
  await app.saveClientAndSignIn();
  await settle();
  assert.deepEqual(mock.callsOf("google_save_client_credentials")[0]!.args, { clientId: "123-abc.example", clientSecret: "s3cret" });
  assert.equal(mock.callsOf("google_oauth_login").length, 1);
  assert.equal(app.state.signIn.clientSecret, "", "the page keeps no copy of the secret");
  assert.equal(app.state.screen, "home");
  // The reply and the status event of one sign-in start one session, not two.
  assert.equal(mock.callsOf("sync_google_now").length, 1);
});

test("a refused OAuth client keeps the form and says why in the interface's language", async () => {
  const { mock, app } = await started({ signedIn: false, configured: false });
  app.updateSignIn({ clientId: "bad", clientSecret: "" });
  await app.saveClientAndSignIn();
  assert.deepEqual(app.state.signIn.error, { key: "err.clientSecretEmpty" });
  assert.equal(app.state.signIn.clientId, "bad");
  assert.equal(mock.callsOf("google_oauth_login").length, 0);
});

test("creating a task: the call carries the input and context, the list shows it, a mutation sync follows", async () => {
  const { mock, app, timers } = await started();
  app.selectList("L-work");
  app.openCreate(null);
  app.updateDraft("title", "Call the bank");
  app.updateDraft("notes", "before noon");
  app.updateDraft("due", "2024-05-03");
  await app.submitEditor();
  const call = mock.callsOf("sync_create_task")[0]!;
  assert.deepEqual(call.args, {
    input: { task_list_id: "L-work", title: "Call the bank", notes: "before noon", due: "2024-05-03", parent: null, previous: null },
    expectedContext: { google_data_sub: mock.sub, account_generation: 0 },
    analytics: { entry_point: "main_button" },
  });
  assert.equal(app.state.editor, null);
  assert.equal(app.state.snapshot?.pending_count, 1);
  assert.match(order(app), /^Call the bank \| /);

  await timers.advance(2_000);
  const syncs = mock.callsOf("sync_google_now").map((c) => c.args.trigger);
  assert.deepEqual(syncs, ["startup", "mutation"]);
  assert.equal(app.state.snapshot?.pending_count, 0);
  assert.ok(app.state.snapshot?.tasks.every((t) => !t.id.startsWith("local-")));
});

test("an empty title is refused before any call, and the draft stays", async () => {
  const { mock, app } = await started();
  app.openCreate(null);
  app.updateDraft("title", "   ");
  app.updateDraft("notes", "keep me");
  await app.submitEditor();
  assert.equal(mock.callsOf("sync_create_task").length, 0);
  assert.deepEqual(app.state.editor?.error, { key: "err.emptyTitle" });
  assert.equal(app.state.editor?.draft.notes, "keep me");
});

test("another account signed in meanwhile: nothing is written, the snapshot reloads, the draft is kept", async () => {
  const { mock, app } = await started();
  app.openCreate(null);
  app.updateDraft("title", "Half-typed idea");
  // The account changes in the core without the page having heard of it yet.
  mock.generation += 1;
  mock.sub = "other-account";
  mock.lists = [{ id: "L-other", title: "Other" }];
  mock.tasks = [];
  const reloadsBefore = mock.callsOf("sync_cached_snapshot").length;
  await app.submitEditor();
  assert.equal(mock.callsOf("sync_create_task").length, 1, "refused once, not repeated for another account");
  assert.equal(mock.tasks.length, 0);
  assert.ok(mock.callsOf("sync_cached_snapshot").length > reloadsBefore);
  assert.equal(app.state.snapshot?.google_data_sub, "other-account");
  assert.equal(app.state.editor?.draft.title, "Half-typed idea");
  assert.deepEqual(app.state.editor?.error, { key: "editor.kept" });
  assert.equal(app.state.editor?.busy, false);
});

test("the same account with a new generation: the change is sent again with the fresh context", async () => {
  const { mock, app } = await started();
  const task = app.state.snapshot!.tasks.find((t) => t.title === "Book the meeting room")!;
  mock.generation += 1; // a cancelled sign-in raises the generation and keeps the account
  assert.equal(await app.toggleComplete(task.id), true);
  const updates = mock.callsOf("sync_update_task");
  assert.equal(updates.length, 2);
  assert.equal((updates[0]!.args.expectedContext as { account_generation: number }).account_generation, 0);
  assert.equal((updates[1]!.args.expectedContext as { account_generation: number }).account_generation, 1);
  assert.deepEqual(updates[1]!.args.input, { task_list_id: "L-work", task_id: task.id, status: "completed" });
  assert.equal(app.state.snapshot?.tasks.find((t) => t.id === task.id)?.completed, true);
});

test("editing sends only the changed fields; clearing the due date sends an empty text", async () => {
  const { mock, app } = await started();
  const task = app.state.snapshot!.tasks.find((t) => t.title === "Prepare the quarterly report")!;
  app.openEdit(task.id);
  assert.equal(app.state.editor?.draft.due, task.due!.slice(0, 10));
  app.updateDraft("title", "Prepare the Q2 report");
  app.updateDraft("due", "");
  await app.submitEditor();
  const input = mock.callsOf("sync_update_task")[0]!.args.input;
  assert.deepEqual(input, { task_list_id: "L-work", task_id: task.id, title: "Prepare the Q2 report", notes: null, due: "" });
  assert.deepEqual(mock.callsOf("sync_update_task")[0]!.args.analytics, { entry_point: "task_detail" });

  app.openEdit(task.id);
  await app.submitEditor();
  assert.equal(mock.callsOf("sync_update_task").length, 1, "an unchanged form sends nothing");
  assert.equal(app.state.editor, null);
});

test("a move shows the new order at once and keeps it until the cache shows it", async () => {
  const { mock, app, timers } = await started({ offline: false });
  app.selectList("L-work");
  assert.equal(order(app), "Prepare the quarterly report(Collect the sales figures,Draft the summary) | 回复客户邮件 | Book the meeting room | Update the project plan");
  const book = app.state.snapshot!.tasks.find((t) => t.title === "Book the meeting room")!;
  await app.move(book.id, "up");
  assert.deepEqual(mock.callsOf("sync_move_task")[0]!.args.input, {
    task_list_id: "L-work",
    task_id: book.id,
    parent: null,
    previous: "g-1",
  });
  assert.equal(order(app), "Prepare the quarterly report(Collect the sales figures,Draft the summary) | Book the meeting room | 回复客户邮件 | Update the project plan");
  await app.move(book.id, "indent");
  assert.equal(order(app), "Prepare the quarterly report(Collect the sales figures,Draft the summary,Book the meeting room) | 回复客户邮件 | Update the project plan");
  assert.equal(app.state.moves.length, 2);

  await timers.advance(2_000); // the mutation sync pushes both moves
  assert.equal(app.state.snapshot?.pending_count, 0);
  assert.equal(app.state.moves.length, 0);
  assert.equal(order(app), "Prepare the quarterly report(Collect the sales figures,Draft the summary,Book the meeting room) | 回复客户邮件 | Update the project plan");
});

test("offline: the run's message and the offline state are shown and the changes stay queued", async () => {
  const { mock, app } = await started({ offline: true });
  assert.equal(app.state.sync.status, "offline");
  assert.equal(app.state.sync.offline, true);
  assert.match(app.state.sync.message ?? "", /^当前网络不可用/);
  // Shown in the interface's words; the core's sentence only as the details.
  assert.deepEqual(syncFailure(app.state), { key: "err.offline", details: app.state.sync.message });
  const task = app.state.snapshot!.tasks.find((t) => !t.completed)!;
  await app.deleteTask(task.id);
  assert.equal(app.state.snapshot?.pending_count, 1);
  mock.offline = false;
  await app.syncNow();
  assert.equal(app.state.sync.offline, false);
  assert.equal(app.state.snapshot?.pending_count, 0);
  assert.deepEqual(mock.callsOf("sync_google_now").map((c) => c.args.trigger), ["startup", "manual"]);
});

test("account events: a switch blocks account-bound work, a signed-out status shows sign-in", async () => {
  const { mock, app } = await started();
  const switching = { account_generation: 1, google_data_sub: null, switching: true };
  await app.onAccountChanged(switching);
  assert.equal(app.state.switching, true);
  const task = app.state.snapshot!.tasks.find((t) => !t.completed)!;
  assert.equal(await app.toggleComplete(task.id), false);
  assert.equal(mock.callsOf("sync_update_task").length, 0, "no call with a context known to be void");

  await mock.invoke("google_sign_out", {});
  await settle();
  assert.equal(app.state.screen, "signed_out");
  assert.equal(app.state.snapshot, null);
});

test("a stale snapshot from before an account switch is not shown", async () => {
  const { mock, app } = await started();
  const old = mock.snapshot();
  await app.onAccountChanged({ account_generation: 5, google_data_sub: null, switching: true });
  mock.generation = 5;
  const bridge: NativeBridge = mock.bridge();
  const oldReply = { ...old, account_generation: 0, task_lists: [{ id: "stale", title: "stale" }] };
  // Answer one snapshot call with the old generation's content.
  const original = bridge.invoke;
  let served = false;
  const core = app.core as unknown as { source: () => NativeBridge };
  core.source = () => ({
    ...bridge,
    invoke: (cmd: string, args?: object) => {
      if (cmd === "sync_cached_snapshot" && !served) {
        served = true;
        return Promise.resolve(oldReply);
      }
      return original(cmd, args);
    },
  });
  await app.reloadSnapshot();
  assert.notEqual(app.state.snapshot?.task_lists[0]?.id, "stale");
});

test("tray events: New task opens the editor on the home view, Open home leaves settings", async () => {
  const { mock, app } = await started();
  app.show("settings");
  mock.emit("pellumo://tray-new-task", null);
  await settle();
  assert.equal(app.state.screen, "home");
  assert.equal(app.state.editor?.mode, "create");
  app.closeEditor();
  app.show("queue");
  await settle();
  mock.emit("pellumo://tray-open-home", null);
  await settle();
  assert.equal(app.state.screen, "home");
});

test("the close control and the window's own close button follow the close-button setting", async () => {
  for (const [value, command] of [
    ["exit", "exit_application"],
    ["minimizeToTray", "hide_main_window_to_tray"],
    [undefined, "hide_main_window_to_tray"],
  ] as const) {
    const { mock, app } = await started({ settings: value ? { pellumoCloseButtonBehavior: value } : {} });
    await app.closeWindow();
    assert.equal(mock.callsOf(command).length, 1, `${value} → ${command}`);
    mock.emit(EVENT_CLOSE_REQUESTED, null);
    await settle();
    assert.equal(mock.callsOf(command).length, 2, `${value}: the window's close button → ${command}`);
  }
});

test("start minimised hides the window on the first start only", async () => {
  const first = await started({ settings: { pellumoLaunchMinimizedOnStart: "true" } }, { first: true });
  assert.equal(first.mock.callsOf("hide_main_window_to_tray").length, 1);
  const reload = await started({ settings: { pellumoLaunchMinimizedOnStart: "true" } }, { first: false });
  assert.equal(reload.mock.callsOf("hide_main_window_to_tray").length, 0);
});

test("a setting is shown at once and put back when the core refuses it", async () => {
  const { mock, app } = await started();
  await app.setLanguage("zh");
  assert.equal(app.state.lang, "zh");
  assert.deepEqual(mock.callsOf("sync_set_app_setting")[0]!.args, {
    key: "pellumoLanguage",
    value: "zh",
    expectedContext: { google_data_sub: mock.sub, account_generation: 0 },
  });
  mock.failNext("sync_set_app_setting", "database is locked");
  await app.setSetting("pellumoTheme", "dark");
  assert.equal(app.state.ui.theme, "system");
  assert.deepEqual(app.state.notice, { kind: "error", msg: { key: "err.unknown", details: "database is locked" } });
});

test("archive clean-up carries the context and reports the count", async () => {
  const { mock, app } = await started();
  await app.purgeArchive(30);
  assert.deepEqual(mock.callsOf("sync_purge_archived_tasks")[0]!.args, {
    olderThanDays: 30,
    expectedContext: { google_data_sub: mock.sub, account_generation: 0 },
  });
  assert.deepEqual(app.state.notice, { kind: "info", msg: { key: "settings.archive.done", params: { count: 0 } } });
  await app.purgeArchive(7);
  assert.deepEqual(app.state.notice?.msg, { key: "settings.archive.done", params: { count: 1 } });
  assert.ok(!app.state.snapshot?.tasks.some((t) => t.completed));
});

test("the proxy form saves and shows what the core stored, or its refusal", async () => {
  const { mock, app } = await started();
  app.updateProxy({ mode: "custom" });
  app.updateProxy({ url: "127.0.0.1:7890" }, true);
  await app.saveProxy();
  assert.deepEqual(mock.callsOf("google_save_proxy_config")[0]!.args, { config: { mode: "custom", url: "127.0.0.1:7890" } });
  assert.equal(app.state.proxy.url, "http://127.0.0.1:7890");
  app.updateProxy({ url: "  " }, true);
  await app.saveProxy();
  assert.deepEqual(app.state.proxy.error, { key: "err.proxyUrlMissing" });
  assert.equal(app.state.proxy.url, "  ", "the typed value stays for correction");
});

test("a failed sync command shows its error and a later run works", async () => {
  const { mock, app } = await started();
  mock.failNext("sync_google_now", "Synchronization lock is unavailable");
  await app.syncNow();
  assert.deepEqual(app.state.sync.error, { key: "err.unknown", details: "Synchronization lock is unavailable" });
  assert.equal(app.state.sync.running, false);
  await app.syncNow();
  assert.equal(app.state.sync.error, null);
  assert.equal(app.state.sync.status, "ok");
  assert.equal(syncFailure(app.state), null);
});

test("a cache that cannot be read at start-up says why and can be tried again", async () => {
  const mock = new MockCore({ now: () => 1_714_600_000 });
  mock.failNext("sync_cached_snapshot", "database disk image is malformed");
  const app = new App(new NativeCore(() => mock.bridge()), { timers: new FakeTimers(), isOnline: () => true, firstStartInWindow: () => true });
  await app.start();
  assert.equal(app.state.screen, "connecting");
  assert.deepEqual(app.state.startError, { key: "err.unknown", details: "database disk image is malformed" });
  assert.equal(mock.callsOf("sync_google_now").length, 0);
  await app.loadAccount();
  assert.equal(app.state.screen, "home");
  assert.equal(app.state.startError, null);
  assert.equal(mock.callsOf("sync_google_now").length, 1);
});

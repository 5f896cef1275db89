import assert from "node:assert/strict";
import { test } from "node:test";
import { MockCore, type MockOptions } from "../dev/mock-core";
import { App } from "../src/app";
import { NativeCore } from "../src/native";
import { FakeTimers, settle } from "./support";
import { openQuickAddWindow, QuickAdd } from "../src/quick_add";

async function loaded(options: MockOptions = {}) {
  const mock = new MockCore({ now: () => 1_714_600_000, ...options });
  mock.windows.set("quick-add", { url: "index.html#/quick-add", visible: true, focused: true });
  const qa = new QuickAdd(new NativeCore(() => mock.bridge()));
  await qa.load();
  return { mock, qa };
}

test("Enter's save creates the task in the chosen list, offline too, then clears the draft and hides", async () => {
  for (const offline of [false, true]) {
    const { mock, qa } = await loaded({ offline });
    assert.equal(qa.state.phase, "ready");
    qa.setList("L-home");
    qa.setTitle("  Call the plumber ");
    assert.equal(await qa.save(), true);
    assert.deepEqual(mock.callsOf("sync_create_task")[0]!.args, {
      input: { task_list_id: "L-home", title: "Call the plumber", previous: null, parent: null },
      expectedContext: { google_data_sub: mock.sub, account_generation: 0 },
      analytics: { entry_point: "quick_add" },
    });
    assert.ok(mock.tasks.some((t) => t.title === "Call the plumber" && t.task_list_id === "L-home"));
    assert.deepEqual(mock.callsOf("plugin:window|hide")[0]!.args, {}, "hides its own window");
    assert.equal(mock.windows.get("quick-add")!.visible, false);
    assert.equal(qa.state.title, "");
  }
});

test("nothing is saved and the window stays for an empty title, a refusal or another account", async () => {
  const cases: Array<[string, (m: MockCore) => void, string, string]> = [
    ["empty", () => {}, "   ", "err.emptyTitle"],
    ["core refuses", (m) => m.failNext("sync_create_task", "本地保存失败：磁盘已满"), "Pay rent", "err.unknown"],
    ["another account", (m) => (m.sub = "someone-else"), "Pay rent", "editor.kept"],
  ];
  for (const [name, arrange, title, key] of cases) {
    const { mock, qa } = await loaded();
    arrange(mock);
    qa.setTitle(title);
    assert.equal(await qa.save(), false, name);
    assert.equal(qa.state.error?.key, key, name);
    assert.equal(qa.state.title, title, `${name}: the draft is kept`);
    assert.equal(mock.callsOf("plugin:window|hide").length, 0, name);
    assert.equal(mock.windows.get("quick-add")!.visible, true, name);
  }
});

test("signed out, the window says where to sign in and offers no save", async () => {
  const { mock, qa } = await loaded({ signedIn: false });
  assert.equal(qa.state.phase, "signed_out");
  qa.setTitle("x");
  assert.equal(await qa.save(), false);
  assert.equal(mock.callsOf("sync_create_task").length, 0);
});

test("the main window makes the quick-add window once, then shows and focuses it each time", async () => {
  const mock = new MockCore();
  const core = new NativeCore(() => mock.bridge());
  await openQuickAddWindow(core, "Quick add");
  assert.equal(mock.callsOf("plugin:webview|create_webview_window")[0]!.args.options instanceof Object, true);
  assert.deepEqual(mock.windows.get("quick-add"), { url: "index.html#/quick-add", visible: true, focused: true });
  mock.windows.get("quick-add")!.visible = false;
  mock.windows.get("quick-add")!.focused = false;
  // A second open: the create is refused as existing, and the window is shown anyway.
  await openQuickAddWindow(core, "Quick add");
  assert.deepEqual(mock.windows.get("quick-add"), { url: "index.html#/quick-add", visible: true, focused: true });
  assert.deepEqual(
    mock.calls.filter((c) => c.cmd.startsWith("plugin:window|")).map((c) => [c.cmd, c.args.label]),
    [["plugin:window|show", "quick-add"], ["plugin:window|set_focus", "quick-add"], ["plugin:window|show", "quick-add"], ["plugin:window|set_focus", "quick-add"]],
  );
  // Any other refusal is the caller's to show.
  mock.failNext("plugin:webview|create_webview_window", "command plugin:webview|create_webview_window not allowed");
  await assert.rejects(openQuickAddWindow(core, "Quick add"), /not allowed/);
});

test("a task saved in the quick-add window shows in the main window when it gets the focus", async () => {
  const { mock, qa } = await loaded();
  const app = new App(new NativeCore(() => mock.bridge()), { timers: new FakeTimers(), isOnline: () => true, firstStartInWindow: () => false });
  await app.start();
  await settle();
  qa.setList(app.state.selectedListId!);
  qa.setTitle("From the small window");
  assert.equal(await qa.save(), true);
  assert.equal(app.displayedTree().some((n) => n.task.title === "From the small window"), false);
  app.onFocus();
  await settle();
  assert.equal(app.displayedTree().some((n) => n.task.title === "From the small window"), true);
});

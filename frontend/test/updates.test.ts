import assert from "node:assert/strict";
import { test } from "node:test";
import { en, zh, type MessageKey } from "../src/i18n";
import { NativeCore, type BridgeChannel, type NativeBridge } from "../src/native";
import type { DownloadProgress, ProductRelease } from "../src/types";
import {
  initialUpdates,
  progressPercent,
  releaseNotes,
  updateErrorText,
  Updates,
  type UpdatesState,
} from "../src/updates";
import { FakeTimers, settle } from "./support";
import { MockCore } from "../dev/mock-core";
import { App } from "../src/app";

const RELEASE: ProductRelease = {
  id: "r1",
  version: "v0.1.61",
  platform: "windows",
  arch: "x64",
  filename: "Ardun-setup.exe",
  fileSize: 400,
  notesZh: "更快",
  notesEn: "Faster",
  downloadUrl: "https://maker.test/downloads/ardun-0.1.61.exe",
  installerType: "exe",
  signature: "c2ln",
  signatureAlgorithm: "minisign",
  isPrerelease: false,
};

type Answer = unknown | { error: string };

/** Answers each update command from a script; the download sends its progress first. */
class FakeUpdateBridge {
  calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  reports: Array<{ name: string; params: Record<string, string> }> = [];
  answers: Record<string, Answer[]> = {};
  progress: DownloadProgress[] = [];
  seen: UpdatesState[] = [];
  channels = new Map<number, (m: unknown) => void>();
  private nextChannel = 1;
  constructor(private readonly watch: () => UpdatesState) {}
  bridge(): NativeBridge {
    return {
      invoke: async (cmd, args) => {
        const a = (args ?? {}) as Record<string, unknown>;
        if (cmd === "plugin:app|version") return "0.1.60";
        if (cmd === "analytics_track") {
          this.reports.push({ name: a.name as string, params: a.params as Record<string, string> });
          return null;
        }
        this.calls.push({ cmd, args: JSON.parse(JSON.stringify(a)) });
        if (cmd === "download_product_update") {
          const id = (a.onProgress as BridgeChannel).__channel__;
          for (const p of this.progress) {
            this.channels.get(id)?.(p);
            this.seen.push(this.watch());
          }
        }
        const answer = this.answers[cmd]?.shift();
        if (answer === undefined) throw `command ${cmd} not found`;
        if (answer && typeof answer === "object" && "error" in answer) throw (answer as { error: string }).error;
        return answer;
      },
      listen: () => () => {},
      channel: (cb) => {
        const id = this.nextChannel++;
        this.channels.set(id, cb);
        return { __channel__: id, close: () => this.channels.delete(id) };
      },
    };
  }
}

function setup() {
  let state: UpdatesState = initialUpdates;
  const fake = new FakeUpdateBridge(() => state);
  const updates = new Updates(new NativeCore(() => fake.bridge()), { get: () => state, set: (s) => (state = s) });
  return { fake, updates, state: () => state };
}

test("the start-up check runs once with startup true; the user's checks say false", async () => {
  const { fake, updates, state } = setup();
  fake.answers.check_product_update = [null, RELEASE];
  await updates.checkAtStart();
  await updates.checkAtStart();
  assert.equal(state().phase, "current");
  await updates.check();
  assert.deepEqual(fake.calls.map((c) => c.args), [{ startup: true }, { startup: false }]);
  assert.equal(state().phase, "available");
  await settle();
  assert.deepEqual(fake.reports, [
    { name: "adx_update_check", params: { trigger: "automatic", result: "up_to_date", error_code: "none" } },
    { name: "adx_update_check", params: { trigger: "manual", result: "available", error_code: "none", target_version: "0.1.61" } },
  ]);
});

test("find, download with progress, and an install the platform refuses", async () => {
  const { fake, updates, state } = setup();
  fake.answers.check_product_update = [RELEASE];
  fake.answers.download_product_update = [null];
  fake.answers.install_product_update = [{ error: "INSTALL_FAILED" }];
  fake.progress = [
    { downloaded: 100, total: 400, stage: "downloading" },
    { downloaded: 400, total: 400, stage: "downloading" },
    { downloaded: 400, total: 400, stage: "verified" },
  ];
  await updates.check();
  await updates.download();
  assert.deepEqual(
    fake.seen.map((s) => [s.phase, progressPercent(s.progress)]),
    [["downloading", 25], ["downloading", 100], ["downloading", 100]],
  );
  assert.equal(fake.channels.size, 0, "the channel is closed after the download");
  assert.equal(state().phase, "downloaded");
  await updates.install();
  assert.equal(state().phase, "available", "a failed hand-off used up the download");
  assert.deepEqual(state().error, { step: "install", code: "INSTALL_FAILED" });
  await settle();
  assert.deepEqual(fake.reports.slice(1), [
    { name: "adx_update_stage", params: { target_version: "0.1.61", stage: "download", result: "started", error_code: "none" } },
    { name: "adx_update_stage", params: { target_version: "0.1.61", stage: "download", result: "completed", error_code: "none" } },
    { name: "adx_update_started", params: { target_version: "0.1.61", entry_point: "settings" } },
    { name: "adx_update_stage", params: { target_version: "0.1.61", stage: "install", result: "started", error_code: "none" } },
    { name: "adx_update_stage", params: { target_version: "0.1.61", stage: "install", result: "failure", error_code: "updater" } },
    { name: "adx_update_failed", params: { target_version: "0.1.61", stage: "install", error_code: "updater" } },
  ]);
});

test("install refusals keep the download, failures do not; both withdraw the started update", async () => {
  const cases: Array<[string, string, string[]]> = [
    ["SAVE_DRAFT", "downloaded", ["adx_update_stage:cancelled:conflict", "adx_update_failed::conflict"]],
    ["SYNC_PENDING", "downloaded", ["adx_update_stage:cancelled:conflict", "adx_update_failed::conflict"]],
    ["GOOGLE_ACCOUNT_NOT_CONNECTED", "downloaded", ["adx_update_stage:cancelled:unauthorized", "adx_update_failed::unauthorized"]],
    ["SIGNATURE_INVALID", "available", ["adx_update_stage:failure:updater", "adx_update_failed::updater"]],
    ["DISK_ERROR", "available", ["adx_update_stage:failure:storage", "adx_update_failed::storage"]],
  ];
  for (const [code, phase, reports] of cases) {
    const { fake, updates, state } = setup();
    fake.answers.check_product_update = [RELEASE];
    fake.answers.download_product_update = [null];
    fake.answers.install_product_update = [{ error: code }];
    await updates.check();
    await updates.download();
    const before = fake.reports.length;
    await updates.install();
    await settle();
    assert.equal(state().phase, phase, code);
    assert.deepEqual(state().error, { step: "install", code }, code);
    assert.deepEqual(fake.reports.slice(before, before + 2).map((r) => r.name), ["adx_update_started", "adx_update_stage"], code);
    const after = fake.reports.slice(before + 2).map((r) => `${r.name}:${r.params.result ?? ""}:${r.params.error_code}`);
    assert.deepEqual(after, reports, code);
  }
});

test("a failed check or download keeps what was there and reports the failure once", async () => {
  const { fake, updates, state } = setup();
  fake.answers.check_product_update = [RELEASE, { error: "NETWORK_ERROR" }];
  fake.answers.download_product_update = [{ error: "SIZE_MISMATCH" }];
  await updates.check();
  await updates.check();
  assert.equal(state().phase, "available");
  assert.equal(state().release?.id, "r1");
  assert.deepEqual(state().error, { step: "check", code: "NETWORK_ERROR" });
  await updates.download();
  assert.equal(state().phase, "available");
  assert.equal(state().progress, null);
  await settle();
  assert.deepEqual(
    fake.reports.map((r) => `${r.name}:${r.params.result ?? ""}:${r.params.error_code ?? ""}`),
    [
      "adx_update_check:available:none",
      "adx_update_check:failure:network",
      "adx_update_stage:started:none",
      "adx_update_stage:failure:updater",
      "adx_update_failed::updater",
    ],
  );
});

// The words each front-end update report may carry (the analytics schema's enumerations).
const SCHEMA: Record<string, Record<string, string[] | "version">> = {
  adx_update_check: {
    trigger: ["manual", "automatic"],
    result: ["available", "up_to_date", "failure"],
    error_code: ["none", "network", "timeout", "offline", "unauthorized", "rate_limited", "permission", "storage", "conflict", "cancelled", "invalid_input", "updater", "unknown"],
    target_version: "version",
  },
  adx_update_stage: {
    target_version: "version",
    stage: ["download", "install", "restart"],
    result: ["started", "completed", "failure", "cancelled"],
    error_code: ["none", "network", "timeout", "offline", "unauthorized", "rate_limited", "permission", "storage", "conflict", "cancelled", "invalid_input", "updater", "unknown"],
  },
  adx_update_started: { target_version: "version", entry_point: ["settings"] },
  adx_update_failed: {
    target_version: "version",
    stage: ["download", "install", "restart", "download_install_unknown"],
    error_code: ["none", "network", "timeout", "offline", "unauthorized", "rate_limited", "permission", "storage", "conflict", "cancelled", "invalid_input", "updater", "unknown"],
  },
};
const SEMVER = /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$/;

test("every report of every path carries only the schema's members and words", async () => {
  const codes = ["NETWORK_ERROR", "UPDATE_BUSY", "SAVE_DRAFT", "INSTALL_FAILED", "NATIVE_CORE_NOT_CONNECTED", "SOMETHING_NEW", "INTERNAL_ERROR"];
  const all: Array<{ name: string; params: Record<string, string> }> = [];
  for (const code of codes) {
    const { fake, updates } = setup();
    fake.answers.check_product_update = [{ error: code }, { ...RELEASE, version: "0.2.0+build.7" }];
    fake.answers.download_product_update = [{ error: code }, null];
    fake.answers.install_product_update = [{ error: code }];
    await updates.check();
    await updates.check();
    await updates.download();
    await updates.download();
    await updates.install();
    await settle();
    all.push(...fake.reports);
  }
  assert.ok(all.length > 20);
  for (const r of all) {
    const allowed = SCHEMA[r.name];
    assert.ok(allowed, r.name);
    for (const [key, value] of Object.entries(r.params)) {
      const rule = allowed[key];
      assert.ok(rule, `${r.name} has no member ${key}`);
      if (rule === "version") assert.match(value, SEMVER, `${r.name}.${key}`);
      else assert.ok(rule.includes(value), `${r.name}.${key} = ${value}`);
    }
    for (const key of Object.keys(allowed)) {
      if (key !== "target_version" || r.name !== "adx_update_check") assert.ok(key in r.params, `${r.name} lacks ${key}`);
    }
    if (r.name === "adx_update_check") assert.equal("target_version" in r.params, r.params.result === "available");
  }
});

test("every code the update commands answer has its own text in both languages", () => {
  const codes = [
    "SAVE_DRAFT", "SYNC_PENDING", "INSTALL_FAILED", "MANUAL_INSTALL", "NO_UPDATE", "UPDATE_BUSY", "NETWORK_ERROR",
    "CHECK_FAILED", "INVALID_RESPONSE", "UNSUPPORTED_SCHEMA", "UNSUPPORTED_TARGET", "INVALID_RELEASE", "INVALID_VERSION",
    "SIGNATURE_INVALID", "SIZE_MISMATCH", "DOWNLOAD_FAILED", "DISK_ERROR", "WINDOW_FORBIDDEN", "INTERNAL_ERROR",
    "GOOGLE_ACCOUNT_NOT_CONNECTED",
  ];
  const keys = new Set<MessageKey>();
  for (const code of codes) {
    const key = updateErrorText(code);
    assert.notEqual(key, "updates.err.unknown", code);
    assert.ok(en[key] && zh[key], code);
    keys.add(key);
  }
  assert.equal(keys.size, codes.length, "no two codes share a text");
  assert.equal(updateErrorText("SOMETHING_NEW"), "updates.err.unknown");
  assert.match(en[updateErrorText("SAVE_DRAFT")], /quick-add/);
  assert.match(zh[updateErrorText("SAVE_DRAFT")], /快速添加/);
  assert.match(en[updateErrorText("SYNC_PENDING")], /Sync/);
  assert.match(zh[updateErrorText("INSTALL_FAILED")], /此平台/);
});

test("release notes follow the interface language, falling back to the other one", () => {
  const cases: Array<[Partial<ProductRelease>, "zh" | "en", string]> = [
    [{}, "zh", "更快"],
    [{}, "en", "Faster"],
    [{ notesEn: "" }, "en", "更快"],
    [{ notesZh: "  " }, "zh", "Faster"],
    [{ notesZh: "", notesEn: "" }, "zh", ""],
  ];
  for (const [patch, lang, notes] of cases) assert.equal(releaseNotes({ ...RELEASE, ...patch }, lang), notes);
});

test("the main window checks once at start, signed in or not, and the screen needs no Google account", async () => {
  for (const signedIn of [true, false]) {
    const mock = new MockCore({ signedIn, now: () => 1_714_600_000 });
    const app = new App(new NativeCore(() => mock.bridge()), { timers: new FakeTimers(), isOnline: () => true, firstStartInWindow: () => true });
    await app.start();
    await settle();
    await app.start();
    await settle();
    assert.deepEqual(mock.callsOf("check_product_update").map((c) => c.args), [{ startup: true }], `signed in: ${signedIn}`);
    assert.equal(app.state.updates.phase, "available");
    assert.equal(app.state.updates.version, "0.1.60");
    app.show("updates");
    assert.equal(app.state.screen, "updates");
    await app.updates.check();
    assert.deepEqual(mock.callsOf("check_product_update").at(-1)!.args, { startup: false });
    app.dispose();
  }
});

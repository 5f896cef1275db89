import assert from "node:assert/strict";
import { test } from "node:test";
import { SyncScheduler, type RunOutcome } from "../src/triggers";
import type { SyncTrigger } from "../src/types";
import { FakeTimers, settle } from "./support";

const opts = { intervalMs: 300_000, focusGapMs: 60_000, mutationDebounceMs: 2_000, networkReturnDelayMs: 1_500 };

function setup(over: { online?: boolean; canSync?: boolean } = {}) {
  const timers = new FakeTimers();
  const runs: SyncTrigger[] = [];
  const host = {
    online: over.online ?? true,
    canSync: over.canSync ?? true,
    outcome: "ok" as RunOutcome,
    gate: null as Promise<void> | null,
  };
  const scheduler = new SyncScheduler(
    {
      canSync: () => host.canSync,
      isOnline: () => host.online,
      run: async (trigger) => {
        runs.push(trigger);
        if (host.gate) await host.gate;
        return host.outcome;
      },
    },
    timers,
    opts,
  );
  return { timers, runs, host, scheduler };
}

test("start-up runs once, then the interval fires after each quiet period", async () => {
  const { timers, runs, scheduler } = setup();
  await scheduler.start();
  assert.deepEqual(runs, ["startup"]);
  await timers.advance(299_000);
  assert.deepEqual(runs, ["startup"]);
  await timers.advance(1_000);
  assert.deepEqual(runs, ["startup", "interval"]);
  // A manual run restarts the quiet period.
  await timers.advance(200_000);
  await scheduler.manual();
  await timers.advance(200_000);
  assert.deepEqual(runs, ["startup", "interval", "manual"]);
  await timers.advance(100_000);
  assert.deepEqual(runs, ["startup", "interval", "manual", "interval"]);
  scheduler.stop();
  assert.equal(timers.count, 0);
});

test("changes in quick succession give one mutation run after the quiet time", async () => {
  const { timers, runs, scheduler } = setup();
  await scheduler.start();
  scheduler.mutated();
  await timers.advance(1_500);
  scheduler.mutated();
  await timers.advance(1_500);
  scheduler.mutated();
  await timers.advance(1_999);
  assert.deepEqual(runs, ["startup"]);
  await timers.advance(1);
  assert.deepEqual(runs, ["startup", "mutation"]);
});

test("focus starts a run only when the last one is not recent", async () => {
  const { timers, runs, scheduler } = setup();
  await scheduler.start();
  await timers.advance(30_000);
  await scheduler.focused();
  assert.deepEqual(runs, ["startup"]);
  await timers.advance(30_000);
  await scheduler.focused();
  assert.deepEqual(runs, ["startup", "focus"]);
});

test("offline: automatic runs wait, the returning network runs once, manual always runs", async () => {
  const { timers, runs, host, scheduler } = setup({ online: false });
  await scheduler.start();
  scheduler.mutated();
  await timers.advance(300_000);
  await timers.advance(61_000);
  await scheduler.focused();
  assert.deepEqual(runs, [], "startup, mutation, interval and focus are skipped offline");
  await scheduler.manual();
  assert.deepEqual(runs, ["manual"]);
  host.online = true;
  scheduler.networkReturned();
  scheduler.networkReturned();
  await timers.advance(1_500);
  assert.deepEqual(runs, ["manual", "network_return"]);
  // The skipped interval kept its clock going.
  await timers.advance(300_000);
  assert.deepEqual(runs, ["manual", "network_return", "interval"]);
});

test("requests during a run become one follow-up run with the most telling trigger", async () => {
  const { runs, host, scheduler } = setup();
  let release!: () => void;
  host.gate = new Promise((r) => (release = r));
  const first = scheduler.start();
  await settle();
  assert.equal(scheduler.isRunning, true);
  void scheduler.request("focus");
  void scheduler.request("mutation");
  void scheduler.request("interval");
  host.gate = null;
  release();
  await first;
  await settle();
  assert.deepEqual(runs, ["startup", "mutation"]);
});

test("after an expired sign-in only a manual run is tried, and its success resumes the rest", async () => {
  const { timers, runs, host, scheduler } = setup();
  host.outcome = "auth_required";
  await scheduler.start();
  assert.equal(scheduler.isPausedForAuth, true);
  scheduler.mutated();
  await timers.advance(300_000);
  await timers.advance(61_000);
  await scheduler.focused();
  assert.deepEqual(runs, ["startup"]);
  host.outcome = "ok";
  await scheduler.manual();
  assert.equal(scheduler.isPausedForAuth, false);
  scheduler.mutated();
  await timers.advance(2_000);
  assert.deepEqual(runs, ["startup", "manual", "mutation"]);
});

test("nothing runs without a signed-in account, not even manual", async () => {
  const { timers, runs, scheduler } = setup({ canSync: false });
  await scheduler.start();
  await scheduler.manual();
  scheduler.mutated();
  await timers.advance(600_000);
  assert.deepEqual(runs, []);
});

test("a run that throws counts as failed and does not stop later runs", async () => {
  const timers = new FakeTimers();
  const runs: SyncTrigger[] = [];
  let fail = true;
  const scheduler = new SyncScheduler(
    {
      canSync: () => true,
      isOnline: () => true,
      run: async (trigger) => {
        runs.push(trigger);
        if (fail) throw new Error("boom");
        return "ok";
      },
    },
    timers,
    opts,
  );
  await scheduler.start();
  fail = false;
  await timers.advance(300_000);
  assert.deepEqual(runs, ["startup", "interval"]);
});

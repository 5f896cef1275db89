import assert from "node:assert/strict";
import { test } from "node:test";
import { expectationOf, runAccountBound } from "../src/account";
import type { AccountExpectation, SyncSnapshot } from "../src/types";

const A1 = { google_data_sub: "A", account_generation: 1 };

function call(opts: { current?: AccountExpectation | null; reloads?: Array<AccountExpectation | null | Error>; answers: Array<unknown> }) {
  const seen: AccountExpectation[] = [];
  const reloads = [...(opts.reloads ?? [])];
  const answers = [...opts.answers];
  return {
    seen,
    run: () =>
      runAccountBound({
        current: () => (opts.current === undefined ? A1 : opts.current),
        reload: async () => {
          const next = reloads.shift();
          if (next instanceof Error) throw next;
          return next ?? null;
        },
        action: async (ctx) => {
          seen.push(ctx);
          const a = answers.shift();
          if (typeof a === "string" && a.toUpperCase() === a) throw a; // an error code
          return a;
        },
      }),
  };
}

test("the call carries the snapshot's context and answers its value", async () => {
  const c = call({ answers: ["done"] });
  assert.deepEqual(await c.run(), { kind: "done", value: "done" });
  assert.deepEqual(c.seen, [A1]);
});

test("a refusal is repeated once when only the generation of the same account moved", async () => {
  const c = call({ reloads: [{ google_data_sub: "A", account_generation: 2 }], answers: ["ACCOUNT_CONTEXT_CHANGED", "done"] });
  assert.deepEqual(await c.run(), { kind: "done", value: "done" });
  assert.deepEqual(c.seen, [A1, { google_data_sub: "A", account_generation: 2 }]);
});

test("a refusal is not repeated for another account, no account, an unchanged context or a failed reload", async () => {
  const cases: Array<[string, AccountExpectation | null | Error]> = [
    ["another account", { google_data_sub: "B", account_generation: 2 }],
    ["signed out", null],
    ["nothing moved", A1],
    ["reload failed", new Error("disk")],
  ];
  for (const [name, reload] of cases) {
    const c = call({ reloads: [reload], answers: ["ACCOUNT_CONTEXT_CHANGED", "should not run"] });
    assert.deepEqual(await c.run(), { kind: "account_changed" }, name);
    assert.equal(c.seen.length, 1, name);
  }
});

test("a second refusal after the retry gives up instead of looping", async () => {
  const c = call({
    reloads: [{ google_data_sub: "A", account_generation: 2 }, { google_data_sub: "A", account_generation: 3 }],
    answers: ["ACCOUNT_CONTEXT_CHANGED", "ACCOUNT_CONTEXT_CHANGED", "should not run"],
  });
  assert.deepEqual(await c.run(), { kind: "account_changed" });
  assert.equal(c.seen.length, 2);
});

test("other failures reach the caller unchanged; no context means no call", async () => {
  const c = call({ answers: ["SECURE_STORAGE_UNAVAILABLE"] });
  await assert.rejects(c.run(), (e) => e === "SECURE_STORAGE_UNAVAILABLE");
  const none = call({ current: null, answers: ["x"] });
  assert.deepEqual(await none.run(), { kind: "no_account" });
  assert.equal(none.seen.length, 0);
});

test("the context of a snapshot, and none for a snapshot without an owner", () => {
  const snap = { google_data_sub: "A", account_generation: 7 } as SyncSnapshot;
  assert.deepEqual(expectationOf(snap), { google_data_sub: "A", account_generation: 7 });
  assert.equal(expectationOf({ ...snap, google_data_sub: null }), null);
  assert.equal(expectationOf(null), null);
});

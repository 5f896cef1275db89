import assert from "node:assert/strict";
import { test } from "node:test";
import { applyMoves, completedTasks, dueDate, dueState, openTree, planMove, pruneMoves, type TaskNode } from "../src/tasks";
import type { SyncSnapshot, TaskRecord } from "../src/types";

function t(id: string, position: string | null, extra: Partial<TaskRecord> = {}): TaskRecord {
  return {
    id,
    task_list_id: "L",
    title: id,
    notes: null,
    due: null,
    status: "needsAction",
    parent: null,
    position,
    completed: false,
    completed_at: null,
    ...extra,
  };
}

const shape = (tree: TaskNode[]) => tree.map((n) => (n.children.length ? `${n.task.id}(${n.children.map((c) => c.id).join(",")})` : n.task.id)).join(" ");

// a(a1,a2) b c, plus a completed d and a local task without a position.
const fixture = [
  t("b", "002"),
  t("a", "001"),
  t("a2", "002", { parent: "a" }),
  t("a1", "001", { parent: "a" }),
  t("c", "003"),
  t("d", "004", { status: "completed", completed: true, completed_at: "100" }),
  t("local-x", null),
];

test("the open tree keeps position order, puts unplaced tasks first and leaves completed ones out", () => {
  assert.equal(shape(openTree(fixture)), "local-x a(a1,a2) b c");
});

test("tasks made here stand where Google will put them: first among their siblings, newest first", () => {
  // The cache lists tasks without a position oldest first; Google inserts each one without a
  // previous sibling at the top, so the later one ends above the earlier.
  const tasks = [
    t("local-old", null),
    t("local-new", null),
    t("a", "001"),
    t("a1", "001", { parent: "a" }),
    t("local-sub-old", null, { parent: "a" }),
    t("local-sub-new", null, { parent: "a" }),
  ];
  assert.equal(shape(openTree(tasks)), "local-new local-old a(local-sub-new,local-sub-old,a1)");
  // After the sync, Google's copies carry positions in that same order.
  const synced = [t("g-new", "001"), t("g-old", "002"), t("a", "003")];
  assert.equal(shape(openTree(synced)), "g-new g-old a");
});

test("an open subtask of a missing or completed parent stays visible at the top level", () => {
  const tasks = [
    t("p", "001", { status: "completed", completed: true }),
    t("child", "001", { parent: "p" }),
    t("orphan", "002", { parent: "gone" }),
  ];
  assert.equal(shape(openTree(tasks)), "child orphan");
});

test("completed tasks come newest first, whatever form the completion time has", () => {
  const done = completedTasks([
    t("old", "1", { completed: true, completed_at: "1000" }),
    t("google", "2", { completed: true, completed_at: "2024-05-02T08:00:00.000Z" }),
    t("none", "3", { completed: true, completed_at: null }),
    t("open", "4"),
  ]);
  assert.deepEqual(done.map((x) => x.id), ["google", "old", "none"]);
});

test("move plans name the parent and the sibling after which the task goes", () => {
  const tree = openTree(fixture.filter((x) => x.id !== "local-x"));
  const cases: Array<[string, "up" | "down" | "indent" | "outdent", { parent: string | null; previous: string | null } | null]> = [
    ["a", "up", null],
    ["b", "up", { parent: null, previous: null }],
    ["c", "up", { parent: null, previous: "a" }],
    ["a", "down", { parent: null, previous: "b" }],
    ["c", "down", null],
    ["a2", "up", { parent: "a", previous: null }],
    ["a1", "down", { parent: "a", previous: "a2" }],
    ["b", "indent", { parent: "a", previous: "a2" }],
    ["a", "indent", null], // first task: nothing to go under
    ["a1", "indent", null], // subtasks have one level only
    ["a2", "outdent", { parent: null, previous: "a" }],
    ["b", "outdent", null],
    ["missing", "up", null],
  ];
  for (const [id, kind, want] of cases) assert.deepEqual(planMove(tree, id, kind), want, `${kind} ${id}`);
  const withChildren = openTree([t("x", "001"), t("y", "002"), t("y1", "001", { parent: "y" })]);
  assert.equal(planMove(withChildren, "y", "indent"), null, "a task with subtasks cannot become a subtask");
});

test("queued moves are shown in order on top of the cached tree", () => {
  const tree = openTree(fixture.filter((x) => x.id !== "local-x"));
  const moves = [
    { listId: "L", taskId: "c", parent: null, previous: null },
    { listId: "L", taskId: "b", parent: "a", previous: "a2" },
    { listId: "other", taskId: "a", parent: null, previous: "c" },
    { listId: "L", taskId: "a1", parent: null, previous: "gone" }, // stale: skipped
  ];
  assert.equal(shape(applyMoves(tree, moves, "L")), "c a(a1,a2,b)");
  assert.equal(shape(tree), "a(a1,a2) b c", "the cached tree itself is untouched");
});

test("a queued move is dropped once the cache shows it, or its task is gone", () => {
  const snap = (tasks: TaskRecord[]) => ({ tasks, task_lists: [{ id: "L", title: "L" }] }) as unknown as SyncSnapshot;
  const moves = [
    { listId: "L", taskId: "c", parent: null, previous: null },
    { listId: "L", taskId: "b", parent: "a", previous: null },
    { listId: "L", taskId: "vanished", parent: null, previous: null },
  ];
  const cached = snap([t("c", "000"), t("a", "001"), t("b", "002")]);
  assert.deepEqual(pruneMoves(cached, moves).map((m) => m.taskId), ["b"]);
});

test("due values: the calendar date, and whether it is past", () => {
  assert.equal(dueDate("2024-05-02T00:00:00.000Z"), "2024-05-02");
  assert.equal(dueDate("2024-05-02"), "2024-05-02");
  assert.equal(dueDate(""), null);
  assert.equal(dueDate("tomorrow"), null);
  assert.equal(dueState("2024-05-01T00:00:00.000Z", "2024-05-02"), "overdue");
  assert.equal(dueState("2024-05-02", "2024-05-02"), "today");
  assert.equal(dueState("2024-06-01", "2024-05-02"), "future");
  assert.equal(dueState(null, "2024-05-02"), "none");
});

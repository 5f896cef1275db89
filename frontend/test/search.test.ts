import assert from "node:assert/strict";
import { test } from "node:test";
import { filterByDue, matchTasks, nextDay } from "../src/search";
import type { TaskRecord } from "../src/types";

function task(id: string, title: string, extra: Partial<TaskRecord> = {}): TaskRecord {
  return { id, task_list_id: "L", title, notes: null, due: null, status: "needsAction", parent: null, position: null, completed: false, completed_at: null, ...extra };
}

test("the next day crosses month, leap-day and year ends", () => {
  const cases: Array<[string, string]> = [
    ["2024-02-28", "2024-02-29"],
    ["2024-02-29", "2024-03-01"],
    ["2023-02-28", "2023-03-01"],
    ["2026-12-31", "2027-01-01"],
    ["2026-04-30", "2026-05-01"],
  ];
  for (const [day, next] of cases) assert.equal(nextDay(day), next, day);
});

test("due filters keep open tasks by their due date; all keeps everything", () => {
  const tasks = [
    task("a", "due today", { due: "2024-02-28T00:00:00.000Z" }),
    task("b", "due tomorrow", { due: "2024-02-29T00:00:00.000Z" }),
    task("c", "overdue", { due: "2024-01-31T00:00:00.000Z" }),
    task("d", "done overdue", { due: "2024-01-01T00:00:00.000Z", completed: true, status: "completed" }),
    task("e", "no date"),
    task("f", "later", { due: "2024-03-10T00:00:00.000Z" }),
    task("g", "subtask today", { due: "2024-02-28T00:00:00.000Z", parent: "f" }),
  ];
  const cases: Array<["all" | "today" | "tomorrow" | "past", string[]]> = [
    ["all", ["a", "b", "c", "d", "e", "f", "g"]],
    ["today", ["a", "g"]],
    ["tomorrow", ["b"]],
    ["past", ["c"]],
  ];
  for (const [filter, ids] of cases) assert.deepEqual(filterByDue(tasks, filter, "2024-02-28").map((t) => t.id), ids, filter);
});

test("a search finds titles and notes regardless of case and width; a blank one finds nothing", () => {
  const tasks = [task("a", "Call the Bank"), task("b", "Groceries", { notes: "milk, BREAD" }), task("c", "ＡＢＣ report"), task("d", "Other")];
  const cases: Array<[string, string[]]> = [
    ["bank", ["a"]],
    ["bread", ["b"]],
    ["abc", ["c"]],
    ["  ", []],
    ["zzz", []],
  ];
  for (const [q, ids] of cases) assert.deepEqual(matchTasks(tasks, q).map((t) => t.id), ids, q);
});

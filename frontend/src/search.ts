// Finding tasks in the shown list: a search by title and notes, and filters by due date.
// The search text stays in the page: analytics hears only that a search ran and how many
// it found, as a bucket, and which filter word was chosen.

import { dueDate } from "./tasks";
import type { TaskRecord } from "./types";

/** How long the search text must rest before the search counts as used. */
export const SEARCH_SETTLE_MS = 1_000;

function fold(text: string): string {
  return text.normalize("NFKC").toLocaleLowerCase();
}

/** The tasks whose title or notes contain the query, in the list's order; none for a blank query. */
export function matchTasks(tasks: TaskRecord[], query: string): TaskRecord[] {
  const q = fold(query.trim());
  if (q === "") return [];
  return tasks.filter((t) => fold(t.title).includes(q) || (t.notes !== null && fold(t.notes).includes(q)));
}

/** The due-date filters of the shown list; "all" shows the list as it is. */
export const DUE_FILTERS = ["all", "today", "tomorrow", "past"] as const;
export type DueFilter = (typeof DUE_FILTERS)[number];

/** The day after a calendar date (YYYY-MM-DD). */
export function nextDay(date: string): string {
  const [y, m, d] = date.split("-").map(Number) as [number, number, number];
  const next = new Date(Date.UTC(y, m - 1, d + 1));
  return next.toISOString().slice(0, 10);
}

/** The open tasks due today, tomorrow or before today (local dates); every task for "all". */
export function filterByDue(tasks: TaskRecord[], filter: DueFilter, today: string): TaskRecord[] {
  if (filter === "all") return tasks;
  const tomorrow = nextDay(today);
  return tasks.filter((t) => {
    if (t.completed) return false;
    const due = dueDate(t.due);
    if (due === null) return false;
    if (filter === "today") return due === today;
    if (filter === "tomorrow") return due === tomorrow;
    return due < today;
  });
}

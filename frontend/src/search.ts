// Searching the shown task list by title and notes. The search text stays in the page:
// analytics hears only that a search ran and how many it found, as a bucket.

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

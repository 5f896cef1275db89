// Task ordering, the open-task tree, moves and due dates: pure functions over snapshot records.

import type { SyncSnapshot, TaskRecord } from "./types";

export interface TaskNode {
  task: TaskRecord;
  children: TaskRecord[];
}

/** A move the core has queued but the cache does not show yet (moves change only the queue). */
export interface MoveOverlay {
  listId: string;
  taskId: string;
  parent: string | null;
  previous: string | null;
}

export type MoveKind = "up" | "down" | "indent" | "outdent";

export interface MovePlan {
  parent: string | null;
  previous: string | null;
}

/**
 * Sibling order as Google will have it. A task created here has no position yet and goes to
 * Google with no previous sibling, where it becomes the first of its siblings; of several
 * such tasks the newest ends up first. The cache lists them oldest first, so among tasks
 * without a position the cache's order is reversed (`cacheIndex`).
 */
function comparePosition(a: TaskRecord, b: TaskRecord, cacheIndex: Map<string, number>): number {
  if (a.position === null && b.position === null) return (cacheIndex.get(b.id) ?? 0) - (cacheIndex.get(a.id) ?? 0);
  if (a.position === b.position) return 0;
  if (a.position === null) return -1;
  if (b.position === null) return 1;
  return a.position < b.position ? -1 : 1;
}

export function tasksOfList(snapshot: SyncSnapshot | null, listId: string | null): TaskRecord[] {
  if (!snapshot || listId === null) return [];
  return snapshot.tasks.filter((t) => t.task_list_id === listId);
}

/**
 * The open tasks of one list as a one-level tree, siblings in position order. An open task
 * whose parent is missing or completed stands at the top level, so it is never hidden.
 */
export function openTree(tasks: TaskRecord[]): TaskNode[] {
  const cacheIndex = new Map(tasks.map((t, i) => [t.id, i]));
  const open = tasks.filter((t) => !t.completed).sort((a, b) => comparePosition(a, b, cacheIndex));
  const openIds = new Set(open.map((t) => t.id));
  const topIds = new Set(open.filter((t) => t.parent === null || !openIds.has(t.parent)).map((t) => t.id));
  const nodes: TaskNode[] = [];
  const byId = new Map<string, TaskNode>();
  for (const t of open) {
    if (topIds.has(t.id)) {
      const node = { task: t, children: [] as TaskRecord[] };
      nodes.push(node);
      byId.set(t.id, node);
    }
  }
  for (const t of open) {
    if (topIds.has(t.id)) continue;
    const parent = byId.get(t.parent as string);
    if (parent) parent.children.push(t);
    else nodes.push({ task: t, children: [] }); // a grandchild: shown flat rather than lost
  }
  return nodes;
}

/** Completed tasks of a list, the most recently completed first. */
export function completedTasks(tasks: TaskRecord[]): TaskRecord[] {
  const done = tasks.filter((t) => t.completed);
  return done.sort((a, b) => completionSeconds(b) - completionSeconds(a));
}

function completionSeconds(t: TaskRecord): number {
  const text = t.completed_at;
  if (!text) return 0;
  if (/^\d+$/.test(text)) return Number(text);
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? 0 : Math.floor(ms / 1000);
}

function cloneTree(tree: TaskNode[]): TaskNode[] {
  return tree.map((n) => ({ task: n.task, children: n.children.slice() }));
}

interface Place {
  parent: string | null;
  index: number;
}

function locate(tree: TaskNode[], taskId: string): Place | null {
  for (let i = 0; i < tree.length; i++) {
    const node = tree[i]!;
    if (node.task.id === taskId) return { parent: null, index: i };
    const j = node.children.findIndex((c) => c.id === taskId);
    if (j >= 0) return { parent: node.task.id, index: j };
  }
  return null;
}

/** Applies one overlay; answers null when it no longer fits the tree (a task it names is gone). */
function applyOne(tree: TaskNode[], move: MoveOverlay): TaskNode[] | null {
  const at = locate(tree, move.taskId);
  if (!at) return null;
  const next = cloneTree(tree);
  let moved: TaskNode;
  if (at.parent === null) {
    moved = next.splice(at.index, 1)[0]!;
  } else {
    const parentNode = next.find((n) => n.task.id === at.parent)!;
    moved = { task: parentNode.children.splice(at.index, 1)[0]!, children: [] };
  }
  if (move.parent === null) {
    let index = 0;
    if (move.previous !== null) {
      const p = next.findIndex((n) => n.task.id === move.previous);
      if (p < 0) return null;
      index = p + 1;
    }
    next.splice(index, 0, moved);
    return next;
  }
  const parentNode = next.find((n) => n.task.id === move.parent);
  if (!parentNode || moved.children.length > 0) return null;
  let index = 0;
  if (move.previous !== null) {
    const p = parentNode.children.findIndex((c) => c.id === move.previous);
    if (p < 0) return null;
    index = p + 1;
  }
  parentNode.children.splice(index, 0, moved.task);
  return next;
}

/** The tree as the user expects it after the queued moves; moves that no longer fit are skipped. */
export function applyMoves(tree: TaskNode[], moves: MoveOverlay[], listId: string): TaskNode[] {
  let current = tree;
  for (const move of moves) {
    if (move.listId !== listId) continue;
    current = applyOne(current, move) ?? current;
  }
  return current;
}

/**
 * Keeps the overlays that still say something: the task exists and the cached tree does not
 * already show it at the requested place.
 */
export function pruneMoves(snapshot: SyncSnapshot, moves: MoveOverlay[]): MoveOverlay[] {
  return moves.filter((move) => {
    const tree = openTree(tasksOfList(snapshot, move.listId));
    const at = locate(tree, move.taskId);
    if (!at) return false;
    if (at.parent !== move.parent) return true;
    const siblings = at.parent === null ? tree.map((n) => n.task) : tree.find((n) => n.task.id === at.parent)!.children;
    const previous = at.index === 0 ? null : siblings[at.index - 1]!.id;
    return previous !== move.previous;
  });
}

/** Where a task goes for one move of the displayed tree, or null when the move is not possible. */
export function planMove(tree: TaskNode[], taskId: string, kind: MoveKind): MovePlan | null {
  const at = locate(tree, taskId);
  if (!at) return null;
  const siblings = at.parent === null ? tree.map((n) => n.task) : tree.find((n) => n.task.id === at.parent)!.children;
  const i = at.index;
  switch (kind) {
    case "up":
      if (i === 0) return null;
      return { parent: at.parent, previous: i >= 2 ? siblings[i - 2]!.id : null };
    case "down":
      if (i >= siblings.length - 1) return null;
      return { parent: at.parent, previous: siblings[i + 1]!.id };
    case "indent": {
      // One level of subtasks: only a top-level task without subtasks can go under its
      // previous sibling, and it becomes that sibling's last subtask.
      if (at.parent !== null || i === 0) return null;
      if (tree[i]!.children.length > 0) return null;
      const newParent = tree[i - 1]!;
      const last = newParent.children[newParent.children.length - 1];
      return { parent: newParent.task.id, previous: last ? last.id : null };
    }
    case "outdent":
      if (at.parent === null) return null;
      return { parent: null, previous: at.parent };
  }
}

export function canMove(tree: TaskNode[], taskId: string, kind: MoveKind): boolean {
  return planMove(tree, taskId, kind) !== null;
}

/** The calendar date of a due value ("2024-05-02T00:00:00.000Z" → "2024-05-02"), or null. */
export function dueDate(due: string | null | undefined): string | null {
  if (!due) return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(due.trim());
  return m ? `${m[1]}-${m[2]}-${m[3]}` : null;
}

/** Today's date in local time as YYYY-MM-DD. */
export function localDate(now: Date): string {
  const y = now.getFullYear();
  const m = String(now.getMonth() + 1).padStart(2, "0");
  const d = String(now.getDate()).padStart(2, "0");
  return `${y}-${m}-${d}`;
}

export type DueState = "none" | "overdue" | "today" | "future";

export function dueState(due: string | null | undefined, today: string): DueState {
  const date = dueDate(due);
  if (date === null) return "none";
  if (date < today) return "overdue";
  if (date === today) return "today";
  return "future";
}

export function openCount(tasks: TaskRecord[], listId: string): number {
  let n = 0;
  for (const t of tasks) if (t.task_list_id === listId && !t.completed) n++;
  return n;
}

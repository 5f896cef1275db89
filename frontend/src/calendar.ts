// The calendar month: which days a month's grid shows, which days an event covers, and the
// chosen calendars as the account-scoped setting keeps them. No DOM and no native calls here.

import type { CalendarEvent, CalendarSummary } from "./types";

export const KEY_SELECTED_CALENDARS = "pellumoSelectedCalendarIds";

/** "YYYY-MM" of a local date. */
export function monthOf(date: Date): string {
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, "0")}`;
}

export function parseMonth(month: string): { year: number; month: number } | null {
  const m = /^(\d{4})-(\d{2})$/.exec(month);
  if (!m) return null;
  const year = Number(m[1]);
  const mon = Number(m[2]);
  if (mon < 1 || mon > 12) return null;
  return { year, month: mon };
}

export function shiftMonth(month: string, delta: number): string {
  const p = parseMonth(month);
  if (!p) return month;
  const index = p.year * 12 + (p.month - 1) + delta;
  return `${String(Math.floor(index / 12)).padStart(4, "0")}-${String((index % 12) + 1).padStart(2, "0")}`;
}

export function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

function dayText(t: number): string {
  return new Date(t).toISOString().slice(0, 10);
}

const DAY_MS = 86_400_000;

/** The day after a YYYY-MM-DD day. */
export function nextDay(day: string): string {
  return dayText(Date.parse(`${day}T00:00:00Z`) + DAY_MS);
}

/**
 * The month's grid: whole weeks from Monday to Sunday, the first holding the 1st, the last
 * holding the month's last day. Days are YYYY-MM-DD.
 */
export function monthGrid(month: string): string[][] {
  const p = parseMonth(month);
  if (!p) return [];
  const first = Date.UTC(p.year, p.month - 1, 1);
  const lead = (new Date(first).getUTCDay() + 6) % 7;
  const cells = Math.ceil((lead + daysInMonth(p.year, p.month)) / 7) * 7;
  const weeks: string[][] = [];
  for (let i = 0; i < cells; i++) {
    if (i % 7 === 0) weeks.push([]);
    weeks[weeks.length - 1]!.push(dayText(first + (i - lead) * DAY_MS));
  }
  return weeks;
}

/** The local day of an instant (the browser's zone); tests pass their own. */
export type DayOf = (instant: string) => string | null;

export const localDayOf: DayOf = (instant) => {
  const t = Date.parse(instant);
  if (Number.isNaN(t)) return null;
  const d = new Date(t);
  return `${String(d.getFullYear()).padStart(4, "0")}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

/** The local time HH:MM of a timed event's start, or "" for an all-day one. */
export function startTime(event: CalendarEvent): string {
  if (event.all_day) return "";
  const t = Date.parse(event.start);
  if (Number.isNaN(t)) return "";
  const d = new Date(t);
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
}

/**
 * The days an event covers, first to last. All-day ends are exclusive (Google's own rule);
 * a timed event ending exactly at midnight does not reach into that day.
 */
export function eventDays(event: CalendarEvent, dayOf: DayOf = localDayOf): string[] {
  let first: string | null;
  let last: string | null;
  if (event.all_day) {
    first = /^\d{4}-\d{2}-\d{2}$/.test(event.start) ? event.start : null;
    const end = event.end && /^\d{4}-\d{2}-\d{2}/.test(event.end) ? event.end.slice(0, 10) : null;
    last = end !== null && first !== null && end > first ? dayText(Date.parse(`${end}T00:00:00Z`) - DAY_MS) : first;
  } else {
    first = dayOf(event.start);
    const endMs = event.end ? Date.parse(event.end) : NaN;
    const startMs = Date.parse(event.start);
    last = !Number.isNaN(endMs) && endMs > startMs ? dayOf(new Date(endMs - 1).toISOString()) : first;
  }
  if (first === null) return [];
  if (last === null || last < first) last = first;
  const days: string[] = [];
  // Bounded: an event of years still draws at most a few months of cells.
  for (let d = first; d <= last && days.length < 400; d = nextDay(d)) days.push(d);
  return days;
}

/** Each day of the grid with its events: all-day ones first, then by start. */
export function placeEvents(grid: string[][], events: CalendarEvent[], dayOf: DayOf = localDayOf): Map<string, CalendarEvent[]> {
  const byDay = new Map<string, CalendarEvent[]>();
  for (const week of grid) for (const day of week) byDay.set(day, []);
  for (const event of events) {
    for (const day of eventDays(event, dayOf)) byDay.get(day)?.push(event);
  }
  for (const list of byDay.values()) {
    list.sort((a, b) => (a.all_day !== b.all_day ? (a.all_day ? -1 : 1) : Date.parse(a.start) - Date.parse(b.start)));
  }
  return byDay;
}

/** The chosen calendar ids from the setting; null when none was ever chosen (or it is unreadable). */
export function readSelectedIds(value: string | undefined): string[] | null {
  if (value === undefined || value === "") return null;
  try {
    const parsed: unknown = JSON.parse(value);
    if (Array.isArray(parsed) && parsed.every((v) => typeof v === "string")) return parsed as string[];
  } catch {
    // fall through
  }
  return null;
}

/** Which calendars are shown: the saved choice, else the ones Google marks selected. */
export function chosenCalendars(calendars: CalendarSummary[], saved: string[] | null): string[] {
  if (saved === null) return calendars.filter((c) => c.selected).map((c) => c.id);
  const known = new Set(calendars.map((c) => c.id));
  return saved.filter((id) => known.has(id));
}

/**
 * The event's day and time as the edit form shows them. A timed event's are its own wall
 * clock as Google wrote it: the core writes the form's day and time back in the event's
 * zone, so a browser in another zone must not shift them.
 */
export function eventFormValues(event: CalendarEvent, dayOf: DayOf = localDayOf): { date: string; time: string } {
  if (event.all_day) return { date: event.start.slice(0, 10), time: "" };
  const wall = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2})/.exec(event.start);
  if (wall) return { date: wall[1]!, time: wall[2]! };
  return { date: dayOf(event.start) ?? "", time: startTime(event) };
}

import assert from "node:assert/strict";
import { test } from "node:test";
import { MockCore } from "../dev/mock-core";
import { App, type EventEditState } from "../src/app";
import { chosenCalendars, eventDays, eventFormValues, monthGrid, placeEvents, readSelectedIds, shiftMonth, type DayOf } from "../src/calendar";
import { NativeCore } from "../src/native";
import type { CalendarEvent } from "../src/types";
import { FakeTimers, settle } from "./support";

// Days in UTC, so the cases do not depend on the machine's zone.
const utcDay: DayOf = (instant) => {
  const t = Date.parse(instant);
  return Number.isNaN(t) ? null : new Date(t).toISOString().slice(0, 10);
};

test("the month grid: whole Monday weeks around the month, leap years and year edges", () => {
  const cases: Array<[string, number, string, string]> = [
    // month, weeks, first cell, last cell
    ["2024-02", 5, "2024-01-29", "2024-03-03"], // leap year: the 29th is there
    ["2023-02", 5, "2023-01-30", "2023-03-05"],
    ["2021-02", 4, "2021-02-01", "2021-02-28"], // starts on a Monday, 28 days: exactly four weeks
    ["2026-12", 5, "2026-11-30", "2027-01-03"], // into the next year
    ["2027-01", 5, "2026-12-28", "2027-01-31"],
    ["2026-03", 6, "2026-02-23", "2026-04-05"], // starts on a Sunday: six rows
    ["1900-02", 5, "1900-01-29", "1900-03-04"], // not a leap year
  ];
  for (const [month, weeks, first, last] of cases) {
    const grid = monthGrid(month);
    assert.equal(grid.length, weeks, month);
    assert.ok(grid.every((w) => w.length === 7), month);
    assert.equal(grid[0]![0], first, month);
    assert.equal(grid.at(-1)!.at(-1), last, month);
    const all = grid.flat();
    assert.equal(new Set(all).size, all.length, `${month}: no day twice`);
    assert.equal(all.filter((d) => d.startsWith(month)).length, new Date(Date.UTC(Number(month.slice(0, 4)), Number(month.slice(5)), 0)).getUTCDate(), month);
  }
  assert.deepEqual(monthGrid("2024-13"), []);
  assert.deepEqual(
    [shiftMonth("2026-12", 1), shiftMonth("2026-01", -1), shiftMonth("2024-02", 12), shiftMonth("2024-02", -25)],
    ["2027-01", "2025-12", "2025-02", "2022-01"],
  );
});

function event(id: string, start: string, end: string | null, all_day: boolean): CalendarEvent {
  return { id, calendar_id: "c", calendar_name: "C", title: id, description: null, location: null, start, end, all_day, color: null };
}

test("the days an event covers: exclusive all-day ends, midnight crossings, offsets", () => {
  const cases: Array<[CalendarEvent, string[]]> = [
    [event("one day", "2024-02-28", "2024-02-29", true), ["2024-02-28"]],
    [event("leap span", "2024-02-28", "2024-03-02", true), ["2024-02-28", "2024-02-29", "2024-03-01"]],
    [event("no end", "2024-05-01", null, true), ["2024-05-01"]],
    [event("across midnight", "2024-03-31T22:00:00Z", "2024-04-01T01:00:00Z", false), ["2024-03-31", "2024-04-01"]],
    [event("ends at midnight", "2024-03-31T22:00:00Z", "2024-04-01T00:00:00Z", false), ["2024-03-31"]],
    // 23:30 in Berlin on the 31st is already the 1st in UTC.
    [event("offset", "2024-12-31T23:30:00-01:00", "2025-01-01T01:00:00-01:00", false), ["2025-01-01"]],
    [event("end before start", "2024-06-10T10:00:00Z", "2024-06-09T10:00:00Z", false), ["2024-06-10"]],
    [event("unreadable", "soon", null, false), []],
  ];
  for (const [ev, days] of cases) assert.deepEqual(eventDays(ev, utcDay), days, ev.id);
});

test("the edit form shows a timed event's own wall clock, whatever the browser's zone", () => {
  const cases: Array<[CalendarEvent, { date: string; time: string }]> = [
    [event("offset", "2024-12-31T23:30:00-05:00", null, false), { date: "2024-12-31", time: "23:30" }],
    [event("utc", "2024-03-01T07:05:00Z", null, false), { date: "2024-03-01", time: "07:05" }],
    [event("all day", "2024-02-29", "2024-03-01", true), { date: "2024-02-29", time: "" }],
  ];
  for (const [ev, values] of cases) assert.deepEqual(eventFormValues(ev, utcDay), values, ev.id);
});

test("events are placed on every day of the grid they cover, all-day first, and nowhere else", () => {
  const grid = monthGrid("2024-02");
  const placed = placeEvents(
    grid,
    [
      event("late", "2024-02-29T18:00:00Z", "2024-02-29T19:00:00Z", false),
      event("into March", "2024-02-29", "2024-03-05", true),
      event("from January", "2024-01-25", "2024-01-31", true),
      event("early", "2024-02-29T08:00:00Z", null, false),
    ],
    utcDay,
  );
  assert.deepEqual(placed.get("2024-02-29")!.map((e) => e.id), ["into March", "early", "late"]);
  // The grid's trailing days of March show the span; the days past the grid are not there.
  assert.deepEqual(placed.get("2024-03-03")!.map((e) => e.id), ["into March"]);
  assert.equal(placed.has("2024-03-04"), false);
  assert.deepEqual(placed.get("2024-01-29")!.map((e) => e.id), ["from January"]);
  assert.deepEqual(placed.get("2024-02-01"), []);
});

test("the chosen calendars: the saved list when readable, else Google's own selection", () => {
  const calendars = [
    { id: "a", name: "A", color: null, selected: true, primary: true },
    { id: "b", name: "B", color: null, selected: false, primary: false },
  ];
  const cases: Array<[string | undefined, string[]]> = [
    [undefined, ["a"]],
    ["", ["a"]],
    ["not json", ["a"]],
    ['{"a":1}', ["a"]],
    ['["b"]', ["b"]],
    ["[]", []],
    ['["gone","b"]', ["b"]],
  ];
  for (const [value, ids] of cases) assert.deepEqual(chosenCalendars(calendars, readSelectedIds(value)), ids, String(value));
});

async function onCalendar(options: ConstructorParameters<typeof MockCore>[0] = {}) {
  const noon = Date.UTC(2024, 4, 10, 12);
  const mock = new MockCore({ now: () => noon / 1000, ...options });
  const app = new App(new NativeCore(() => mock.bridge()), {
    timers: new FakeTimers(),
    isOnline: () => true,
    firstStartInWindow: () => false,
    today: () => new Date(noon),
  });
  await app.start();
  await settle();
  app.show("calendar");
  await settle();
  return { mock, app };
}

test("choosing calendars saves them for the account and asks for the month of exactly those", async () => {
  const { mock, app } = await onCalendar();
  const month = app.state.calendar.month;
  assert.deepEqual(mock.callsOf("google_calendar_events")[0]!.args, { month, calendarIds: ["primary-cal", "work-cal"] });

  await app.toggleCalendar("holidays", true);
  await app.toggleCalendar("primary-cal", false);
  await settle();
  const saves = mock.callsOf("sync_set_app_setting");
  assert.deepEqual(saves.at(-1)!.args, {
    key: "pellumoSelectedCalendarIds",
    value: JSON.stringify(["work-cal", "holidays"]),
    expectedContext: { google_data_sub: mock.sub, account_generation: 0 },
  });
  assert.deepEqual(mock.callsOf("google_calendar_events").at(-1)!.args, { month, calendarIds: ["work-cal", "holidays"] });

  await app.changeMonth(1);
  await settle();
  assert.equal(mock.callsOf("google_calendar_events").at(-1)!.args.month, shiftMonth(month, 1));
  // Nothing chosen: no request at all, and the grid says why it is empty.
  await app.toggleCalendar("work-cal", false);
  await app.toggleCalendar("holidays", false);
  const asked = mock.callsOf("google_calendar_events").length;
  await app.loadEvents();
  assert.equal(mock.callsOf("google_calendar_events").length, asked);
  assert.deepEqual(app.state.calendar.events, []);
});

test("offline the calendar shows the error and no stale month", async () => {
  const { mock, app } = await onCalendar({ offline: true });
  assert.equal(app.state.calendar.error?.key, "calendar.offline");
  assert.match(app.state.calendar.error?.details ?? "", /无法连接/, "the core's text stays under Details");
  assert.equal(app.state.calendar.events, null);
  mock.offline = false;
  await app.loadCalendar();
  assert.equal(app.state.calendar.error, null);
  assert.ok(app.state.calendar.events!.length > 0);
});

test("editing an event sends only what changed; a blank time makes it all-day", async () => {
  const { mock, app } = await onCalendar();
  const standup = app.state.calendar.events!.find((e) => e.id === "ev-1")!;
  const cases: Array<[string, (a: App) => void, Record<string, unknown> | null]> = [
    ["nothing changed", () => {}, null],
    ["title", (a) => a.updateEventDraft("title", "Daily standup"), { title: "Daily standup", description: null, date: null, time: null }],
    ["time", (a) => a.updateEventDraft("time", "10:15"), { title: null, description: null, date: "2024-05-10", time: "10:15" }],
    ["all day", (a) => a.updateEventDraft("allDay", true), { title: null, description: null, date: "2024-05-10", time: "" }],
  ];
  for (const [name, change, sent] of cases) {
    const before = mock.callsOf("google_update_calendar_event").length;
    app.openEvent({ ...standup, start: "2024-05-10T09:30:00", end: "2024-05-10T09:45:00" });
    change(app);
    await app.saveEvent();
    const calls = mock.callsOf("google_update_calendar_event");
    if (sent === null) assert.equal(calls.length, before, name);
    else {
      assert.deepEqual(calls.at(-1)!.args, {
        input: { calendar_id: "work-cal", event_id: "ev-1", ...sent },
        expectedContext: { google_data_sub: mock.sub, account_generation: 0 },
      }, name);
    }
    assert.equal(app.state.calendar.edit, null, name);
  }
  // A time the form cannot read is caught before any request.
  app.openEvent({ ...standup, start: "2024-05-10T09:30:00", all_day: false });
  app.updateEventDraft("time", "");
  await app.saveEvent();
  assert.equal(app.state.calendar.edit?.error?.key, "calendar.badTime");
});

test("an account change during an edit reloads the context and keeps the form when the account differs", async () => {
  const { mock, app } = await onCalendar();
  const ev = app.state.calendar.events![0]!;
  // The same account, one generation on: the save is repeated once with the fresh context.
  app.openEvent(ev);
  app.updateEventDraft("title", "Renamed");
  mock.generation += 1;
  await app.saveEvent();
  const calls = mock.callsOf("google_update_calendar_event");
  assert.equal(calls.length, 2);
  assert.equal((calls[1]!.args.expectedContext as { account_generation: number }).account_generation, 1);
  assert.equal(app.state.calendar.edit, null);

  // Another account: nothing is written, the typed title stays in the form.
  app.openEvent(app.state.calendar.events![0]!);
  app.updateEventDraft("title", "Mine");
  mock.sub = "someone-else";
  await app.saveEvent();
  assert.equal(mock.callsOf("google_update_calendar_event").length, 3);
  const kept = app.state.calendar.edit as EventEditState | null;
  assert.equal(kept?.error?.key, "editor.kept");
  assert.equal(kept?.draft.title, "Mine");
});

test("deleting an event removes it and reloads the month; a failure is shown", async () => {
  const { mock, app } = await onCalendar();
  const ev = app.state.calendar.events!.find((e) => e.id === "ev-2")!;
  assert.equal(await app.deleteEvent(ev), true);
  assert.deepEqual(mock.callsOf("google_delete_calendar_event")[0]!.args, {
    calendarId: "primary-cal",
    eventId: "ev-2",
    expectedContext: { google_data_sub: mock.sub, account_generation: 0 },
  });
  assert.equal(app.state.calendar.events!.some((e) => e.id === "ev-2"), false);
  assert.equal(await app.deleteEvent(ev), false);
  assert.equal(app.state.notice?.kind, "error");
});

// The calendar month against the fake Google's Calendar API: choose calendars, edit an
// event's title and time, delete another, each checked on the fake.

import assert from "node:assert/strict";
import { test } from "node:test";
import { sharedBrowser, withGoogle } from "../support/session.mjs";
import { key, signInThroughFake } from "../support/app.mjs";

const browser = sharedBrowser();
const USER = { sub: "sub-cal", name: "Ada Calendar", email: "ada@example.com" };

const NEEDS = [
  "google_auth_status", "google_save_client_credentials", "google_oauth_login", "sync_cached_snapshot",
  "google_calendar_lists", "google_calendar_events", "google_update_calendar_event", "google_delete_calendar_event",
];

const pad = (n) => String(n).padStart(2, "0");

test("choose calendars, edit an event's title and time, delete another", async (t) => {
  await withGoogle(t, browser, { needs: NEEDS }, async ({ host, google, open }) => {
    // The page opens on this month; the events sit mid-month, clear of any zone's edge.
    const now = new Date();
    const month = `${now.getFullYear()}-${pad(now.getMonth() + 1)}`;
    await google.call("add_calendar", { entry: { id: "home", summary: "Home", backgroundColor: "#3f7be0", primary: true } });
    await google.call("add_calendar", { entry: { id: "work", summary: "Work", backgroundColor: "#d0653b", selected: false } });
    const timed = (id, summary, day, from, to) => ({
      id,
      summary,
      start: { dateTime: `${month}-${day}T${from}:00Z`, timeZone: "UTC" },
      end: { dateTime: `${month}-${day}T${to}:00Z`, timeZone: "UTC" },
    });
    await google.call("add_event", { calendar_id: "home", event: timed("e1", "Dentist", "12", "09:00", "10:00") });
    await google.call("add_event", { calendar_id: "home", event: { id: "e2", summary: "Trip", start: { date: `${month}-14` }, end: { date: `${month}-17` } } });
    await google.call("add_event", { calendar_id: "work", event: timed("w1", "Planning", "13", "11:00", "12:00") });

    const { page, shot, shots } = await open();
    await signInThroughFake({ host, google, page }, USER);
    await key(page, "nav-calendar").click();
    await key(page, "ev-e1").waitFor();
    // Google's own choice first: the unselected calendar stays out until it is ticked.
    assert.equal(await key(page, "ev-w1").count(), 0);
    assert.equal(await key(page, "ev-e2").count(), 3, "the three-day trip shows on each of its days");
    await key(page, "cal-pick-work").check();
    await key(page, "ev-w1").waitFor();
    await shots("calendar");
    // Narrow: the whole week still fits, no sideways scrolling.
    await page.setViewportSize({ width: 400, height: 720 });
    await shot("calendar-narrow");
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth + 1));
    await page.setViewportSize({ width: 1100, height: 720 });
    const settings = await host.invoke("sync_app_settings");
    assert.equal(settings.value.pellumoSelectedCalendarIds, JSON.stringify(["home", "work"]));
    const listed = (await google.call("requests")).filter((r) => r.method === "GET" && /\/calendars\/[^/]+\/events$/.test(r.path));
    assert.ok(listed.some((r) => r.path.endsWith("/calendars/work/events")), JSON.stringify(listed));

    // The keyboard: Enter opens an event's form with the focus in it, Escape closes it and
    // the focus is back on the event.
    await key(page, "ev-w1").focus();
    await page.keyboard.press("Enter");
    await key(page, "ev-title").waitFor();
    assert.equal(await key(page, "ev-title").evaluate((el) => el === document.activeElement), true);
    // Tab and Shift+Tab go round the form, never to the page behind it.
    const inDialog = () => page.evaluate(() => !!document.activeElement?.closest("[role=dialog]"));
    for (const step of [...Array(20).fill("Tab"), ...Array(20).fill("Shift+Tab")]) {
      await page.keyboard.press(step);
      assert.equal(await inDialog(), true, `${step} left the form for ${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 80))}`);
    }
    await page.keyboard.press("Escape");
    await key(page, "ev-title").waitFor({ state: "detached" });
    assert.equal(await key(page, "ev-w1").evaluate((el) => el === document.activeElement), true);

    // Edit: title and time, on the fake afterwards.
    await key(page, "ev-e1").click();
    await key(page, "ev-title").fill("Dentist (moved)");
    await key(page, "ev-time").fill("14:30");
    await shot("calendar-edit");
    await key(page, "ev-title").press("Enter");
    await key(page, "ev-title").waitFor({ state: "detached" });
    await page.getByText("Dentist (moved)").first().waitFor();
    const [edited] = (await google.call("events", { calendar_id: "home" })).filter((e) => e.id === "e1");
    assert.equal(edited.summary, "Dentist (moved)");
    assert.equal(edited.start.dateTime.slice(10, 16), "T14:30", JSON.stringify(edited));

    // Delete, confirmed: gone on the fake and from the grid.
    await key(page, "ev-e2").first().click();
    await key(page, "ev-delete").click();
    await key(page, "confirm-ok").click();
    await key(page, "ev-e2").first().waitFor({ state: "detached" });
    assert.deepEqual((await google.call("events", { calendar_id: "home" })).map((e) => e.id), ["e1"]);
    assert.ok((await google.call("requests")).some((r) => r.method === "DELETE" && r.path.endsWith("/calendars/home/events/e2")));
  });
});

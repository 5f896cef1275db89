// Feedback from the settings: the fake maker site receives the document the form built,
// then answers a later report with 429 and a wait, after which the same report goes again.

import assert from "node:assert/strict";
import { test } from "node:test";
import { sharedBrowser, withMakerSite } from "../support/session.mjs";
import { invokeInPage, key } from "../support/app.mjs";

const browser = sharedBrowser();
const NEEDS = ["submit_feedback"];
const header = (r, name) => Object.entries(r.headers).find(([k]) => k.toLowerCase() === name)?.[1];
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

async function shots(page, shot, name) {
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    await shot(`${name}-${scheme}`);
  }
  await page.emulateMedia({ colorScheme: "light" });
}

test("feedback: the site gets the document, then a 429 makes the form wait before the same report goes again", async (t) => {
  await withMakerSite(t, browser, { needs: NEEDS }, async ({ site, open }) => {
    await site.call("script", { path: "/api/feedback", status: 201, body: JSON.stringify({ ok: true, id: "fb-1" }) });
    const { page, shot, problems } = await open({}, { viewport: { width: 1100, height: 900 } });
    // No Google account is needed: the settings are reachable from the sign-in screen.
    await key(page, "signin-settings").click();
    await key(page, "open-feedback").click();
    await page.waitForFunction(() => document.activeElement?.getAttribute("data-key") === "feedback-heading");

    await key(page, "feedback-send").click();
    await key(page, "feedback-title-error").waitFor();
    assert.equal((await site.requestsTo("POST", "/api/feedback")).length, 0, "nothing is sent while a field is wrong");

    await key(page, "feedback-category-suggestion").click();
    await key(page, "feedback-title").fill("  Remember the calendar month  ");
    await key(page, "feedback-title-error").waitFor({ state: "hidden" });
    await key(page, "feedback-message").fill("The calendar always opens on this month; I would like the last one I looked at.");
    await key(page, "feedback-more").locator("summary").click();
    await key(page, "feedback-steps").fill("Open the calendar, go to March, close it, open it again.");
    await key(page, "feedback-can-contact").check();
    await key(page, "feedback-email").fill("ann@example.com");
    await shots(page, shot, "feedback-form");
    await key(page, "feedback-send").click();
    await page.locator('[data-key="feedback-result"][data-state="sent"]').waitFor();

    const version = await invokeInPage(page, "plugin:app|version");
    assert.equal(version.ok, true);
    const [first] = await site.requestsTo("POST", "/api/feedback");
    assert.equal(header(first, "content-type"), "application/json; charset=utf-8");
    const doc = JSON.parse(first.body);
    assert.match(doc.clientRequestId, UUID);
    const lang = await page.evaluate(() => document.documentElement.lang);
    assert.deepEqual(doc, {
      schemaVersion: 1,
      category: "suggestion",
      clientRequestId: doc.clientRequestId,
      title: "Remember the calendar month",
      message: "The calendar always opens on this month; I would like the last one I looked at.",
      stepsToReproduce: "Open the calendar, go to March, close it, open it again.",
      app: { version: version.value, platform: "windows", arch: "x64", locale: lang },
      contact: { canContact: true, email: "ann@example.com" },
    });

    // The next report is answered 429 with a wait of 2 seconds.
    await site.call("script", {
      path: "/api/feedback",
      status: 429,
      headers: { "Retry-After": "2" },
      body: JSON.stringify({ ok: false, error: { code: "RATE_LIMITED", requestId: "rq-7" } }),
    });
    await key(page, "feedback-another").click();
    await key(page, "feedback-title").fill("Dark mode for the tray menu");
    await key(page, "feedback-message").fill("The tray menu stays light when the desktop is dark.");
    await key(page, "feedback-title").press("Enter");
    await page.locator('[data-key="feedback-result"][data-state="waiting"]').waitFor();
    assert.match(await key(page, "feedback-wait").textContent(), /2/);
    assert.equal(await key(page, "feedback-send").isDisabled(), true, "no retry during the wait");
    await shots(page, shot, "feedback-rate-limited");

    await site.call("script", { path: "/api/feedback", status: 200, body: JSON.stringify({ ok: true, id: "fb-2", duplicate: false }) });
    await page.waitForFunction(() => !document.querySelector('[data-key="feedback-send"]')?.hasAttribute("disabled"), null, { timeout: 5000 });
    await key(page, "feedback-send").click();
    await page.locator('[data-key="feedback-result"][data-state="sent"]').waitFor();

    const posts = (await site.requestsTo("POST", "/api/feedback")).map((r) => JSON.parse(r.body));
    assert.equal(posts.length, 3);
    assert.equal(posts[1].clientRequestId, posts[2].clientRequestId, "the retry is the same report");
    assert.notEqual(posts[1].clientRequestId, posts[0].clientRequestId, "another report has its own id");

    // Escape leaves the form, the focus back on the button that opened it.
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.activeElement?.getAttribute("data-key") === "open-feedback");
    assert.deepEqual(problems, []);
  });
});

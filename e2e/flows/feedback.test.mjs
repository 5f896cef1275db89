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

test("feedback: the site gets the document, then a 429 makes the form wait before the same report goes again", async (t) => {
  await withMakerSite(t, browser, { needs: NEEDS }, async ({ site, open }) => {
    await site.call("script", { path: "/api/feedback", status: 201, body: JSON.stringify({ ok: true, id: "fb-1" }) });
    const { page, shots, problems } = await open({}, { viewport: { width: 1100, height: 900 } });
    // No Google account is needed: the settings are reachable from the sign-in screen.
    await key(page, "signin-settings").click();
    await key(page, "open-feedback").click();
    await page.waitForFunction(() => document.activeElement?.getAttribute("data-key") === "feedback-heading");

    await key(page, "feedback-send").click();
    await key(page, "feedback-title-error").waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute("data-key") === "feedback-title", null, { timeout: 2000 });
    assert.equal((await site.requestsTo("POST", "/api/feedback")).length, 0, "nothing is sent while a field is wrong");

    await key(page, "feedback-category-suggestion").click();
    await key(page, "feedback-title").fill("  Remember the calendar month  ");
    await key(page, "feedback-title-error").waitFor({ state: "hidden" });
    await key(page, "feedback-message").fill("The calendar always opens on this month; I would like the last one I looked at.");
    await key(page, "feedback-more").locator("summary").click();
    await key(page, "feedback-steps").fill("Open the calendar, go to March, close it, open it again.");
    await key(page, "feedback-can-contact").check();
    await key(page, "feedback-email").fill("ann@example.com");
    await shots("feedback-form");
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

    // The next report is answered 429 with a wait of 5 seconds.
    await site.call("script", {
      path: "/api/feedback",
      status: 429,
      headers: { "Retry-After": "5" },
      body: JSON.stringify({ ok: false, error: { code: "RATE_LIMITED", requestId: "rq-7" } }),
    });
    await key(page, "feedback-another").click();
    await key(page, "feedback-title").fill("Dark mode for the tray menu");
    await key(page, "feedback-message").fill("The tray menu stays light when the desktop is dark.");
    await key(page, "feedback-title").press("Enter");
    await page.locator('[data-key="feedback-result"][data-state="waiting"]').waitFor();
    assert.match(await key(page, "feedback-wait").textContent(), /5/);
    assert.equal(await key(page, "feedback-send").isDisabled(), true, "no retry during the wait");
    await shots("feedback-rate-limited");

    // The countdown does not disturb the one still writing: its steps leave the form as it
    // is (an input method's composition would be lost with the field), and its end keeps the
    // text, the caret and the unfolded details as the user left them.
    await site.call("script", { path: "/api/feedback", status: 200, body: JSON.stringify({ ok: true, id: "fb-2", duplicate: false }) });
    await key(page, "feedback-more").locator("summary").click();
    await key(page, "feedback-message").click();
    await page.keyboard.press("Control+Home");
    await key(page, "feedback-message").evaluate((el) => (el.dataset.probe = "same field"));
    const shown = await key(page, "feedback-wait").textContent();
    await page.waitForFunction((before) => {
      const line = document.querySelector('[data-key="feedback-wait"]');
      return line !== null && line.textContent !== before;
    }, shown);
    assert.equal(await key(page, "feedback-message").evaluate((el) => el.dataset.probe), "same field", "a step of the countdown redrew the form");
    await page.keyboard.type("At night: ", { delay: 100 });
    await page.waitForFunction(() => !document.querySelector('[data-key="feedback-send"]')?.hasAttribute("disabled"), null, { timeout: 7000 });
    assert.equal(await key(page, "feedback-message").inputValue(), "At night: The tray menu stays light when the desktop is dark.");
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-key")), "feedback-message");
    assert.equal(await key(page, "feedback-message").evaluate((el) => el.selectionStart), "At night: ".length, "the caret stays where it was");
    assert.equal(await key(page, "feedback-more").evaluate((d) => d.open), true, "the details stay unfolded");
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

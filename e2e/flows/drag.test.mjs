// Reordering tasks by dragging them: the drop becomes a move on the queue, and a sync
// brings the new order to the fake Google.

import assert from "node:assert/strict";
import { test } from "node:test";
import { sharedBrowser, withGoogle } from "../support/session.mjs";
import { key, rowTitles, signInThroughFake, syncNow } from "../support/app.mjs";

const browser = sharedBrowser();
const USER = { sub: "sub-drag", name: "Dana Drag", email: "dana@example.com" };
const NEEDS = ["google_auth_status", "google_save_client_credentials", "google_oauth_login", "sync_cached_snapshot", "sync_google_now", "sync_move_task"];

test("drag a task above another and into a parent; sync sends the order", async (t) => {
  await withGoogle(t, browser, { needs: NEEDS }, async ({ host, google, open }) => {
    await google.call("add_list", { list_id: "L1", title: "Inbox" });
    for (const [id, title] of [["t1", "Pack"], ["t2", "Drive"], ["t3", "Unpack"]]) {
      await google.call("add_task", { list_id: "L1", task: { id, title } });
    }
    const { page, shot } = await open();
    await signInThroughFake({ host, google, page }, USER);
    await page.getByText("Unpack").first().waitFor();
    assert.deepEqual(await rowTitles(page), ["Pack", "Drive", "Unpack"]);

    // Onto the top edge of the first row: before it.
    await key(page, "row-t3").dragTo(key(page, "row-t1"), { targetPosition: { x: 40, y: 2 } });
    await page.waitForFunction(() => document.querySelector("ul.tasks .task-title")?.textContent === "Unpack");
    assert.deepEqual(await rowTitles(page), ["Unpack", "Pack", "Drive"]);
    // Onto the middle of a row: inside it, as its subtask.
    const box = await key(page, "row-t1").boundingBox();
    await key(page, "row-t2").dragTo(key(page, "row-t1"), { targetPosition: { x: 40, y: box.height / 2 } });
    await page.locator('.subtasks [data-key="row-t2"]').waitFor();
    await shot("dragged");

    await syncNow(page);
    const onGoogle = await google.call("tasks", { list_id: "L1" });
    const top = onGoogle.filter((x) => !x.parent).map((x) => x.title);
    assert.deepEqual(top, ["Unpack", "Pack"]);
    assert.equal(onGoogle.find((x) => x.id === "t2").parent, "t1");
    assert.ok((await google.call("requests")).some((r) => r.method === "POST" && r.path.endsWith("/move")));
  });
});

// The real pages on the real core: the page starts and shows what the core answers, the
// bridge carries calls and events both ways, and only the served page may use it.

import assert from "node:assert/strict";
import { createServer, request } from "node:http";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { sharedBrowser, withHost } from "../support/session.mjs";

const browser = sharedBrowser();

const SIGNED_IN = {
  configured: true,
  signed_in: true,
  user_hint: "e2e@example.com",
  user_name: "E2E",
  user_email: "e2e@example.com",
  user_picture: null,
  google_data_sub: "sub-e2e",
  account_generation: 1,
};

function filesUnder(dir) {
  const found = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) found.push(...filesUnder(path));
    else found.push(path);
  }
  return found;
}

test("the page starts on the real core and shows its answer", async (t) => {
  await withHost(t, browser, {}, async ({ host, open }) => {
    const { page, problems, shot } = await open();
    assert.equal(await page.evaluate(() => typeof window.ardun?.invoke), "function");
    await page.getByText("Not connected to the native core").waitFor({ state: "detached" });
    if (await host.registered("google_auth_status")) {
      // Signed out on fresh folders: the sign-in screen, with the client form when no
      // client is configured.
      await page.locator('[data-key="sign-in"], [data-key="client-id"]').first().waitFor();
    } else {
      // The sign-in screen says what the core answered.
      await page.getByText("command `google_auth_status` not found").waitFor();
    }
    await shot("start");
    assert.deepEqual(problems.filter((p) => !p.includes("favicon")), []);
  });
});

test("calls from the page get the core's answers, as stdin calls do", async (t) => {
  await withHost(t, browser, {}, async ({ host, open }) => {
    const { page } = await open();
    const fromPage = (cmd, args) =>
      page.evaluate(
        ([c, a]) => window.ardun.invoke(c, a).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error })),
        [cmd, args],
      );
    const cases = [
      ["sync_record_diagnostic_event", { event: "e2e_probe", details: { from: "page" } }],
      ["sync_record_diagnostic_event", {}],
      ["sync_record_diagnostic_event", { event: "Not A Name!", details: null }],
      ["no_such_command_here", {}],
    ];
    for (const [cmd, args] of cases) {
      const expected = await host.invoke(cmd, args);
      const got = await fromPage(cmd, args);
      assert.deepEqual(got, expected.ok ? { ok: true, value: expected.value } : { ok: false, error: expected.error }, cmd);
    }
    // Many calls at once: each promise gets its own answer.
    const answers = await page.evaluate(() =>
      Promise.all(
        Array.from({ length: 25 }, (_, i) =>
          window.ardun.invoke("sync_record_diagnostic_event", { event: "e2e_burst", details: { i } }).then(
            (v) => v,
            (e) => `failed ${i}: ${e}`,
          ),
        ),
      ),
    );
    assert.deepEqual(answers, Array(25).fill(null));
    await host.idle();
    // The page's event is in the diagnostic log under the host's folders.
    const logged = filesUnder(host.dir).filter((f) => readFileSync(f, "utf8").includes("e2e_probe"));
    assert.equal(logged.length > 0, true, "the page's diagnostic event was not written");
  });
});

test("events reach the page's listeners and the page acts on them", async (t) => {
  await withHost(t, browser, {}, async ({ host, open }) => {
    const { page, shot } = await open();
    await page.evaluate(() => {
      window.__heard = [];
      window.__stop = window.ardun.listen("e2e://ping", (p) => window.__heard.push(p));
    });
    await host.emit("e2e://ping", { n: 1 });
    await host.emit("e2e://ping", { n: 2 }, "main");
    await host.emit("e2e://ping", { n: 3 }, "quick-add"); // no such page: nobody hears it
    await page.waitForFunction(() => window.__heard.length >= 2);
    // After unlisten: nothing more for that callback. Events arrive in order, so once the
    // mark is heard the ping before it would have been too.
    await page.evaluate(() => {
      window.__stop();
      window.__marked = false;
      window.ardun.listen("e2e://mark", () => (window.__marked = true));
    });
    await host.emit("e2e://ping", { n: 4 });
    await host.emit("e2e://mark");
    await page.waitForFunction(() => window.__marked);
    assert.deepEqual(await page.evaluate(() => window.__heard), [{ n: 1 }, { n: 2 }]);
    assert.deepEqual(
      host.events("e2e://ping").map((e) => [e.window, e.payload.n]),
      [["main", 1], ["main", 2], ["main", 4]],
    );

    // An account status event saying "signed in": the page asks the core for the cache.
    const before = host.lines.length;
    await host.emit("ardun://google-account-changed", SIGNED_IN);
    if (!(await host.registered("sync_cached_snapshot"))) {
      await page.getByText("command `sync_cached_snapshot` not found").waitFor();
    }
    await shot("after-account-event");
    assert.deepEqual(
      host.lines.slice(before).filter((l) => l.type === "event").map((l) => [l.window, l.name]),
      [["main", "ardun://google-account-changed"]],
    );
  });
});

test("a quick-add page has its own window: its events and its permissions", async (t) => {
  await withHost(t, browser, {}, async ({ host, open }) => {
    const main = await open();
    const quick = await open({ window: "quick-add" });
    for (const { page } of [main, quick]) {
      await page.evaluate(() => {
        window.__heard = [];
        window.ardun.listen("e2e://which", (p) => window.__heard.push(p));
      });
    }
    await host.emit("e2e://which", "quick only", "quick-add");
    await host.emit("e2e://which", "everyone");
    await quick.page.waitForFunction(() => window.__heard.length === 2);
    await main.page.waitForFunction(() => window.__heard.length === 1);
    assert.deepEqual(await quick.page.evaluate(() => window.__heard), ["quick only", "everyone"]);
    assert.deepEqual(await main.page.evaluate(() => window.__heard), ["everyone"]);

    // Calls carry the window: a main-only command is refused to quick-add by the table.
    const refused = await quick.page.evaluate(() =>
      window.ardun.invoke("open_product_page", { page: "download" }).then(
        () => "answered",
        (e) => e,
      ),
    );
    assert.equal(refused, "command `open_product_page` is not allowed from window `quick-add`");
  });
});

test("the bridge refuses other origins and calls without the token", async (t) => {
  await withHost(t, browser, {}, async ({ host, open }) => {
    const token = new URL(host.servingUrl).searchParams.get("token");
    const socketUrl = `ws://${new URL(host.servingUrl).host}/__bridge`;

    // A page of another origin that knows the token still gets no socket.
    const other = createServer((req, res) => {
      res.writeHead(200, { "Content-Type": "text/html" });
      res.end("<!doctype html><title>other</title>");
    });
    await new Promise((ok) => other.listen(0, "127.0.0.1", ok));
    try {
      const { page } = await open();
      const tryFrom = (p, url) =>
        p.evaluate(
          (u) =>
            new Promise((ok) => {
              const s = new WebSocket(u);
              s.onopen = () => ok("open");
              s.onclose = (e) => ok(`closed ${e.code}`);
            }),
          url,
        );
      assert.equal(await tryFrom(page, `${socketUrl}?token=${token}`), "open");
      assert.equal(await tryFrom(page, socketUrl), "closed 1006");
      assert.equal(await tryFrom(page, `${socketUrl}?token=${token.slice(1)}x`), "closed 1006");
      await page.goto(`http://127.0.0.1:${other.address().port}/`);
      assert.equal(await tryFrom(page, `${socketUrl}?token=${token}`), "closed 1006");
    } finally {
      other.close();
    }

    // The status the host answers, straight over HTTP.
    const upgrade = (headers) =>
      new Promise((ok, fail) => {
        const url = new URL(`${host.origin}/__bridge?token=${token}`);
        const req = request(url, {
          headers: { Connection: "Upgrade", Upgrade: "websocket", "Sec-WebSocket-Version": "13", "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==", ...headers },
        });
        req.on("upgrade", (res, socket) => {
          socket.destroy();
          ok(res.statusCode);
        });
        req.on("response", (res) => {
          res.resume();
          ok(res.statusCode);
        });
        req.on("error", fail);
        req.end();
      });
    assert.equal(await upgrade({ Origin: host.origin }), 101);
    assert.equal(await upgrade({ Origin: "http://localhost.example" }), 403);
    assert.equal(await upgrade({}), 403);
  });
});

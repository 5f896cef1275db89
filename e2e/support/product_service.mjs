// The fake maker product service (tests/tools/fake_product_service_main.cpp: TLS with its
// own CA) as a child process, and a flow body with it and the fake Google behind the host.

import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { FakeGoogle } from "./fake_google.mjs";
import { env, withHost } from "./session.mjs";

const WAIT_MS = 10_000;

export class FakeProductService {
  static async start(binary) {
    const fake = new FakeProductService(spawn(binary, [], { stdio: ["pipe", "pipe", "inherit"] }));
    const ready = await fake.next((l) => l.type === "ready", "the ready line");
    fake.base = ready.base;
    fake.caFile = ready.ca_file;
    return fake;
  }

  constructor(child) {
    this.child = child;
    this.lines = [];
    this.waiters = new Set();
    this.nextId = 1;
    createInterface({ input: child.stdout }).on("line", (text) => {
      this.lines.push(JSON.parse(text));
      for (const w of this.waiters) w();
    });
  }

  next(match, what) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const found = this.lines.find(match);
        if (!found) return;
        done();
        resolve(found);
      };
      const timer = setTimeout(() => {
        done();
        reject(new Error(`no ${what} from the fake product service within ${WAIT_MS} ms`));
      }, WAIT_MS);
      const done = () => {
        clearTimeout(timer);
        this.waiters.delete(check);
      };
      this.waiters.add(check);
      check();
    });
  }

  async call(op, members = {}) {
    const id = this.nextId++;
    this.child.stdin.write(JSON.stringify({ id, op, ...members }) + "\n");
    const line = await this.next((l) => l.type === "answer" && l.id === id, `the answer to ${op}`);
    if (line.error !== undefined) throw new Error(line.error);
    return line.value;
  }

  /** Every request so far: [{method, path, authorization}]. */
  requests() {
    return this.call("requests");
  }

  async close() {
    this.child.stdin.end();
    await new Promise((ok) => {
      if (this.child.exitCode !== null) return ok();
      const timer = setTimeout(() => {
        this.child.kill("SIGKILL");
        ok();
      }, WAIT_MS);
      this.child.once("exit", () => {
        clearTimeout(timer);
        ok();
      });
    });
  }
}

/**
 * The fake Google answers a sign-in of this user, its token reply carrying the ID token
 * that the fake product service exchanges for a maker session.
 */
export async function acceptSignInWithIdentity(google, { sub, name, email, accessToken = "e2e-access-token" }) {
  await google.call("access_token", { token: accessToken });
  await google.call("script", {
    method: "POST",
    path: "/token",
    status: 200,
    body: JSON.stringify({ access_token: accessToken, expires_in: 3599, refresh_token: "e2e-refresh-token", id_token: `id-token-for:${sub}` }),
  });
  await google.call("script", { method: "GET", path: "/v1/userinfo", status: 200, body: JSON.stringify({ sub, name, email }) });
}

/**
 * `withHost` with the fake Google and the fake product service behind it (the service's
 * address in ARDUN_PRODUCT_API_BASE_URL, its CA through --ca-file) and the scripted browser.
 * The body also gets `google` and `product`. Skipped without the three programs.
 */
export async function withProductService(t, getBrowser, { needs = [] } = {}, body) {
  const productBinary = process.env.ARDUN_FAKE_PRODUCT_SERVICE || null;
  if (!env.fakeGoogle || !env.scriptedBrowser || !productBinary) {
    t.skip("needs --fake-google, --scripted-browser and --fake-product-service");
    return;
  }
  const product = await FakeProductService.start(productBinary);
  try {
    const google = await FakeGoogle.start(env.fakeGoogle);
    try {
      const flags = ["--google-base", google.base, "--browser", env.scriptedBrowser, "--ca-file", product.caFile];
      const hostEnv = {
        ARDUN_SCRIPTED_BROWSER_MODE: "success",
        GOOGLE_TASKS_CLIENT_ID: undefined,
        GOOGLE_TASKS_CLIENT_SECRET: undefined,
        ARDUN_PRODUCT_API_BASE_URL: product.base,
      };
      await withHost(t, getBrowser, { flags, env: hostEnv, needs }, (ctx) => body({ ...ctx, google, product }));
    } finally {
      await google.close();
    }
  } finally {
    await product.close();
  }
}

// The fake Google (tests/tools/fake_google_main.cpp, Tasks and Calendar APIs) as a child process: its base address,
// and its requests as promises with a time-out.

import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

const WAIT_MS = 10_000;

export class FakeGoogle {
  static async start(binary) {
    const fake = new FakeGoogle(spawn(binary, [], { stdio: ["pipe", "pipe", "inherit"] }));
    fake.base = (await fake.next((l) => l.type === "ready", "the fake's ready line")).base;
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
        reject(new Error(`no ${what} from the fake Google within ${WAIT_MS} ms`));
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

  /** The OAuth endpoints answer a sign-in of this user with this access token. */
  async acceptSignIn({ sub, name, email, accessToken = "e2e-access-token", refreshToken = "e2e-refresh-token" }) {
    await this.call("access_token", { token: accessToken });
    await this.call("script", {
      method: "POST",
      path: "/token",
      status: 200,
      body: JSON.stringify({ access_token: accessToken, expires_in: 3599, refresh_token: refreshToken }),
    });
    await this.call("script", { method: "GET", path: "/v1/userinfo", status: 200, body: JSON.stringify({ sub, name, email }) });
  }

  async close() {
    this.child.stdin.end();
    await new Promise((ok) => {
      const timer = setTimeout(() => {
        this.child.kill("SIGKILL");
        ok();
      }, WAIT_MS);
      this.child.once("exit", () => {
        clearTimeout(timer);
        ok();
      });
      if (this.child.exitCode !== null) {
        clearTimeout(timer);
        ok();
      }
    });
  }
}

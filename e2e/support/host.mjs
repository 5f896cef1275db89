// Runs the headless host in its serve mode on fresh folders and speaks its JSON lines:
// invocations and host requests on stdin, replies, events and the rest on stdout. Every
// wait has a time-out; `close()` ends the host (killing it when it does not end).

import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

const DEFAULT_WAIT_MS = 15_000;

export class Host {
  /**
   * @param {{ binary: string, dist: string, flags?: string[], env?: object, waitMs?: number }} options
   * `env` entries are added to the host's environment (undefined removes one).
   */
  static async start({ binary, dist, flags = [], env = {}, waitMs = DEFAULT_WAIT_MS }) {
    const dir = mkdtempSync(join(tmpdir(), "ardun-e2e-"));
    const args = ["--roaming-base", join(dir, "roaming"), "--local-base", join(dir, "local"), "--serve-frontend", dist, ...flags];
    const childEnv = { ...process.env };
    for (const [k, v] of Object.entries(env)) {
      if (v === undefined) delete childEnv[k];
      else childEnv[k] = v;
    }
    const host = new Host(spawn(binary, args, { stdio: ["pipe", "pipe", "pipe"], env: childEnv }), dir, waitMs);
    await host.waitLine((l) => l.type === "ready", "the ready line");
    if (!host.servingUrl) throw new Error("the host printed no serving line");
    return host;
  }

  constructor(child, dir, waitMs) {
    this.child = child;
    this.dir = dir;
    this.waitMs = waitMs;
    this.lines = [];
    this.stderr = "";
    this.servingUrl = null;
    this.exited = null;
    this.nextId = 1;
    this.waiters = new Set();
    createInterface({ input: child.stdout }).on("line", (text) => this.take(text));
    child.stderr.on("data", (d) => (this.stderr = (this.stderr + d).slice(-20_000)));
    child.on("exit", (code, signal) => {
      this.exited = { code, signal };
      for (const w of this.waiters) w.check();
    });
  }

  take(text) {
    let line;
    try {
      line = JSON.parse(text);
    } catch {
      line = { type: "unreadable", text };
    }
    if (line.type === "serving") this.servingUrl = line.url;
    this.lines.push(line);
    for (const w of this.waiters) w.check();
  }

  /** The page's address with the host's token and any more query members. */
  pageUrl(query = {}) {
    const url = new URL(this.servingUrl);
    for (const [k, v] of Object.entries(query)) url.searchParams.set(k, String(v));
    return url.toString();
  }

  get origin() {
    return new URL(this.servingUrl).origin;
  }

  /** Resolves with the first line (from `from` on) that matches; rejects after the wait. */
  waitLine(match, what, { from = 0, waitMs = this.waitMs } = {}) {
    return new Promise((resolve, reject) => {
      const waiter = {
        check: () => {
          const found = this.lines.slice(from).find(match);
          if (found) {
            done();
            resolve(found);
          } else if (this.exited) {
            done();
            reject(new Error(`the host ended (${JSON.stringify(this.exited)}) before ${what}; stderr: ${this.stderr}`));
          }
        },
      };
      const timer = setTimeout(() => {
        done();
        reject(new Error(`no ${what} within ${waitMs} ms; stderr: ${this.stderr}`));
      }, waitMs);
      const done = () => {
        clearTimeout(timer);
        this.waiters.delete(waiter);
      };
      this.waiters.add(waiter);
      waiter.check();
    });
  }

  send(message) {
    this.child.stdin.write(JSON.stringify(message) + "\n");
  }

  /** A stdin invocation; resolves with its reply line ({ok, value} or {ok:false, error}). */
  async invoke(cmd, args = {}, window = "main") {
    const id = this.nextId++;
    this.send({ id, window, cmd, args });
    return this.waitLine((l) => l.type === "reply" && l.id === id, `the reply to ${cmd}`);
  }

  /** A host request; resolves with its value, rejects with its error. */
  async request(op, members = {}) {
    const id = this.nextId++;
    this.send({ id, host: op, ...members });
    const line = await this.waitLine((l) => l.type === "host" && l.id === id, `the answer to host request ${op}`);
    if (line.error !== undefined) throw new Error(line.error);
    return line.value;
  }

  emit(name, payload = null, window) {
    return this.request("emit", window === undefined ? { name, payload } : { name, payload, window });
  }

  registered(name) {
    return this.request("registered", { name });
  }

  idle() {
    return this.request("idle");
  }

  /** The event lines printed so far, optionally of one name. */
  events(name) {
    return this.lines.filter((l) => l.type === "event" && (name === undefined || l.name === name));
  }

  /** Ends stdin and waits for the exit line and the process; kills it after the wait. */
  async close() {
    if (this.exited === null) {
      this.child.stdin.end();
      let timer;
      const ended = await Promise.race([
        new Promise((ok) => this.child.once("exit", () => ok(true))),
        new Promise((ok) => (timer = setTimeout(() => ok(false), this.waitMs))),
      ]);
      clearTimeout(timer);
      if (!ended && this.exited === null) this.child.kill("SIGKILL");
    }
    rmSync(this.dir, { recursive: true, force: true });
    const exitLine = this.lines.find((l) => l.type === "exit");
    return { ...this.exited, exitLine: exitLine?.code ?? null, last: this.lines.at(-1)?.type === "exit" };
  }
}

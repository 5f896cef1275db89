// A fake program of tests/tools/ as a child process, in its JSON lines: the ready line
// first (kept as `ready`), then `call(op, members)` answered by {type:"answer", id, value}
// or {..., error}. Every wait has a time-out; `close()` ends stdin and kills the program
// when it does not end. Subclasses name the program in `static label` for the errors.

import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

const WAIT_MS = 10_000;

export class JsonLinesChild {
  static label = "the fake program";

  static async start(binary) {
    const fake = new this(spawn(binary, [], { stdio: ["pipe", "pipe", "inherit"] }));
    fake.ready = await fake.next((l) => l.type === "ready", "the ready line");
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

  /** Resolves with the first line that matches; rejects after the wait. */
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
        reject(new Error(`no ${what} from ${this.constructor.label} within ${WAIT_MS} ms`));
      }, WAIT_MS);
      const done = () => {
        clearTimeout(timer);
        this.waiters.delete(check);
      };
      this.waiters.add(check);
      check();
    });
  }

  /** One op; resolves with its value, rejects with its error. */
  async call(op, members = {}) {
    const id = this.nextId++;
    this.child.stdin.write(JSON.stringify({ id, op, ...members }) + "\n");
    const line = await this.next((l) => l.type === "answer" && l.id === id, `the answer to ${op}`);
    if (line.error !== undefined) throw new Error(line.error);
    return line.value;
  }

  async close() {
    this.child.stdin.end();
    await new Promise((ok) => {
      if (this.child.exitCode !== null || this.child.signalCode !== null) return ok();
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

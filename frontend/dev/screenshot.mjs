// Development only: serves the built pages with the in-memory core and takes headless Chromium
// screenshots of the main screens. `node dev/screenshot.mjs OUT_DIR`.

import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { startPreview } from "./serve.mjs";

const out = resolve(process.argv[2] ?? "screenshots");
mkdirSync(out, { recursive: true });
const browser = ["chromium", "chromium-browser"].find((b) => spawnSync("which", [b]).status === 0);
if (!browser) {
  console.error("screenshot: no chromium found (apt-get install chromium)");
  process.exit(1);
}

const shots = {
  "home-en": "?lang=en&click=list-L-work",
  "home-zh": "?lang=zh&click=list-L-work,completed",
  "signin-en": "?lang=en&signedIn=0&configured=0",
  "signin-zh": "?lang=zh&signedIn=0",
  "editor-en": "?lang=en&click=new-task",
  "settings-zh": "?lang=zh&click=settings",
  "queue-en": "?lang=en&offline=1&click=list-L-work,check-g-6,nav-queue",
  "calendar-zh": "?lang=zh&click=nav-calendar",
  "calendar-offline-en": "?lang=en&offline=1&click=nav-calendar",
  "dark-zh": "?lang=zh&theme=dark&offline=1",
  "nobridge-en": "?nobridge=1",
  "updates-zh": "?lang=zh&click=settings,open-updates",
  "feedback-en": "?lang=en&theme=dark&click=settings,open-feedback,feedback-send",
};

const { server, url } = await startPreview(0);
try {
  for (const [name, query] of Object.entries(shots)) {
    const profile = mkdtempSync(join(tmpdir(), "ardun-shot-"));
    const target = url + query;
    const args = [
      "--headless",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      `--user-data-dir=${profile}`,
      "--window-size=1100,720",
      "--hide-scrollbars",
      "--virtual-time-budget=4000",
      `--screenshot=${join(out, name + ".png")}`,
      target,
    ];
    if (process.getuid?.() === 0) args.unshift("--no-sandbox");
    // Asynchronous, so that this process keeps serving the pages the browser asks for.
    const status = await new Promise((done) => {
      const child = spawn(browser, args, { stdio: ["ignore", "ignore", "pipe"] });
      let err = "";
      child.stderr.on("data", (d) => (err = (err + d).slice(-400)));
      const timer = setTimeout(() => child.kill("SIGKILL"), 60_000);
      child.on("exit", (code) => {
        clearTimeout(timer);
        done(code === 0 ? "ok" : `failed (${code}) ${err}`);
      });
    });
    rmSync(profile, { recursive: true, force: true });
    console.log(`${name}: ${status}`);
  }
} finally {
  server.close();
}

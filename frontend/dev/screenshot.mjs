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

// name: the page's query (size 1100x720), or [query, "W,H"] for another window size.
const NARROW = "420,720";
const shots = {
  "home-en": "?lang=en&click=list-L-work",
  "home-zh": "?lang=zh&click=list-L-work,completed",
  "signin-en": "?lang=en&signedIn=0&configured=0",
  "signin-zh": "?lang=zh&signedIn=0",
  "editor-en": "?lang=en&click=new-task",
  "settings-zh": "?lang=zh&click=settings",
  // Tall windows: the account, consent and about cards sit at the end of the settings.
  "settings-dark-en": ["?lang=en&theme=dark&click=settings", "1100,2000"],
  "settings-narrow-zh": ["?lang=zh&click=settings", "420,2600"],
  "queue-en": "?lang=en&offline=1&click=list-L-work,check-g-6,nav-queue",
  "calendar-zh": "?lang=zh&click=nav-calendar",
  "calendar-dark-en": "?lang=en&theme=dark&click=nav-calendar",
  "calendar-narrow-en": ["?lang=en&click=nav-calendar", NARROW],
  "calendar-event-zh": "?lang=zh&click=nav-calendar,ev-ev-1",
  "calendar-event-narrow-en": ["?lang=en&theme=dark&click=lists-menu,nav-calendar,ev-ev-1", NARROW],
  "calendar-offline-en": "?lang=en&offline=1&click=nav-calendar",
  "dark-zh": "?lang=zh&theme=dark&offline=1",
  "nobridge-en": "?nobridge=1",
  "quick-add-en": ["?lang=en#/quick-add", "460,220"],
  "quick-add-dark-zh": ["?lang=zh&theme=dark#/quick-add", "460,220"],
  "updates-zh": "?lang=zh&click=settings,open-updates",
  "updates-dark-en": "?lang=en&theme=dark&download=0.4&click=settings,open-updates,update-download",
  "updates-narrow-en": ["?lang=en&click=settings,open-updates,update-download,update-install", NARROW],
  "feedback-en": "?lang=en&theme=dark&click=settings,open-feedback,feedback-send",
  "feedback-narrow-zh": ["?lang=zh&click=settings,open-feedback,feedback-more", "420,1300"],
};

const { server, url } = await startPreview(0);
try {
  for (const [name, shot] of Object.entries(shots)) {
    const [query, size] = Array.isArray(shot) ? shot : [shot, "1100,720"];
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
      `--window-size=${size}`,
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

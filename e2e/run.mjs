// Runs the end-to-end flows (flows/*.test.mjs) with Node's test runner, one file at a time.
//   node run.mjs --host PATH/ardun-headless --dist PATH/dist [--out SCREENSHOT_DIR] [--only NAME]
//                [--fake-google PATH/ardun-fake-google] [--scripted-browser PATH/ardun-scripted-browser]
//                [--fake-product-service PATH/ardun-fake-product-service]
//                [--fake-maker-site PATH/ardun-fake-maker-site]
// Flows that need the fake Google or the scripted browser are skipped without them.
// Ends with 77 (a skip) when playwright-core is not installed or no Chromium is found,
// and kills the run when it takes longer than ARDUN_E2E_BUDGET_MS (default 240000).

import { spawn } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const SKIP = 77;

function option(name) {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : undefined;
}

const binary = option("--host");
const dist = option("--dist");
const out = resolve(option("--out") ?? join(here, "..", "build", "e2e"));
const only = option("--only");
const fakeGoogle = option("--fake-google");
const scriptedBrowser = option("--scripted-browser");
const fakeProductService = option("--fake-product-service");
const fakeMakerSite = option("--fake-maker-site");
if (!binary || !dist) {
  console.error("usage: node run.mjs --host PATH/ardun-headless --dist PATH/dist [--out DIR] [--only NAME]");
  process.exit(2);
}
if (!existsSync(binary)) {
  console.error(`e2e: no host at ${binary} (scripts/build)`);
  process.exit(1);
}
if (!existsSync(join(dist, "index.html"))) {
  console.error(`e2e: no built pages in ${dist} (scripts/build runs the front end's build)`);
  process.exit(1);
}
if (!existsSync(join(here, "node_modules", "playwright-core"))) {
  console.error("e2e: skipped: playwright-core is not installed (scripts/setup runs npm ci in e2e/)");
  process.exit(SKIP);
}
const { findChromium } = await import("./support/browser.mjs");
if (!findChromium()) {
  console.error("e2e: skipped: no chromium on PATH (scripts/setup installs it; or set ARDUN_CHROMIUM)");
  process.exit(SKIP);
}

const flows = readdirSync(join(here, "flows"))
  .filter((f) => f.endsWith(".test.mjs") && (!only || f.includes(only)))
  .sort()
  .map((f) => join(here, "flows", f));

const budget = Number(process.env.ARDUN_E2E_BUDGET_MS ?? 240_000);
const child = spawn(process.execPath, ["--test", "--test-concurrency=1", "--test-timeout=90000", ...flows], {
  stdio: "inherit",
  detached: true, // its own process group, so a run past its budget ends with everything it started
  env: {
    ...process.env,
    ARDUN_HEADLESS: resolve(binary),
    ARDUN_DIST: resolve(dist),
    ARDUN_E2E_OUT: out,
    ARDUN_FAKE_GOOGLE: fakeGoogle ? resolve(fakeGoogle) : "",
    ARDUN_SCRIPTED_BROWSER: scriptedBrowser ? resolve(scriptedBrowser) : "",
    ARDUN_FAKE_PRODUCT_SERVICE: fakeProductService ? resolve(fakeProductService) : "",
    ARDUN_FAKE_MAKER_SITE: fakeMakerSite ? resolve(fakeMakerSite) : "",
  },
});
const timer = setTimeout(() => {
  console.error(`e2e: the flows took longer than ${budget} ms; stopping them`);
  try {
    process.kill(-child.pid, "SIGKILL");
  } catch {
    child.kill("SIGKILL");
  }
}, budget);
child.on("exit", (code, signal) => {
  clearTimeout(timer);
  if (code === 0) console.log(`e2e: screenshots in ${out}`);
  process.exit(code ?? (signal ? 1 : 0));
});

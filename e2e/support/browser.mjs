// The system's Chromium driven by playwright-core; no browser is ever downloaded. The
// program is ARDUN_CHROMIUM when set, else `chromium` or `chromium-browser` on PATH.

import { accessSync, constants, mkdirSync } from "node:fs";
import { delimiter, join } from "node:path";
import { chromium } from "playwright-core";

export function findChromium() {
  const named = process.env.ARDUN_CHROMIUM;
  if (named) return executable(named) ? named : null;
  for (const dir of (process.env.PATH ?? "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = join(dir, name);
      if (executable(candidate)) return candidate;
    }
  }
  return null;
}

function executable(path) {
  try {
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

export async function launchBrowser() {
  const executablePath = findChromium();
  if (!executablePath) throw new Error("no chromium on PATH (apt-get install chromium, or set ARDUN_CHROMIUM)");
  // The sandbox stays on except as root, where Chromium cannot start with it.
  const asRoot = process.getuid?.() === 0;
  return chromium.launch({ executablePath, headless: true, chromiumSandbox: !asRoot, timeout: 30_000 });
}

/**
 * Opens one page in a fresh context and records what goes wrong in it.
 * `shot(name)` writes OUT_DIR/<name>.png; `shots(name)` writes <name>-light.png and
 * <name>-dark.png, the page in the light scheme again afterwards.
 */
export async function openPage(browser, url, { outDir, viewport = { width: 1100, height: 720 } } = {}) {
  const context = await browser.newContext({ viewport, locale: "en-US" });
  const page = await context.newPage();
  page.setDefaultTimeout(10_000);
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(`console error: ${m.text()}`);
  });
  page.on("requestfailed", (r) => problems.push(`request failed: ${r.url()} ${r.failure()?.errorText ?? ""}`));
  await page.goto(url);
  const shot = async (name) => {
    if (!outDir) return null;
    mkdirSync(outDir, { recursive: true });
    const path = join(outDir, `${name}.png`);
    await page.screenshot({ path, fullPage: false });
    return path;
  };
  const shots = async (name) => {
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await shot(`${name}-${scheme}`);
    }
    await page.emulateMedia({ colorScheme: "light" });
  };
  return { context, page, problems, shot, shots, close: () => context.close() };
}

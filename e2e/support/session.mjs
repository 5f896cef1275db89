// What every flow needs: the host binary and the built pages from the runner, one browser
// per flow file, a fresh host per flow, and the check that a flow's commands are built.

import { after, before } from "node:test";
import { FakeGoogle } from "./fake_google.mjs";
import { FakeMakerSite } from "./maker_site.mjs";
import { Host } from "./host.mjs";
import { launchBrowser, openPage } from "./browser.mjs";

export const env = {
  binary: process.env.ARDUN_HEADLESS,
  dist: process.env.ARDUN_DIST,
  outDir: process.env.ARDUN_E2E_OUT,
  fakeGoogle: process.env.ARDUN_FAKE_GOOGLE || null,
  scriptedBrowser: process.env.ARDUN_SCRIPTED_BROWSER || null,
  fakeMakerSite: process.env.ARDUN_FAKE_MAKER_SITE || null,
};

/** Launches the browser for the flows of one file; returns a getter. */
export function sharedBrowser() {
  let browser = null;
  before(async () => {
    if (!env.binary || !env.dist) throw new Error("run the flows through e2e/run.mjs (ARDUN_HEADLESS and ARDUN_DIST unset)");
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });
  return () => browser;
}

/**
 * Runs `body({ host, open })` against a fresh host; `open(query, { viewport })` opens the
 * page (its `shot(name)` writes OUT_DIR/<name>.png). Everything is closed afterwards, and the host must end with
 * its exit line. `needs` lists commands the flow uses: when one is not built yet the flow
 * is skipped and says which.
 */
export async function withHost(t, getBrowser, { flags = [], env: hostEnv = {}, needs = [] } = {}, body) {
  const host = await Host.start({ binary: env.binary, dist: env.dist, flags, env: hostEnv });
  const pages = [];
  let skipped = false;
  try {
    const missing = [];
    for (const cmd of needs) if (!(await host.registered(cmd))) missing.push(cmd);
    if (missing.length) {
      skipped = true;
      t.skip(`waits for ${missing.join(", ")}`);
      return;
    }
    const open = async (query = {}, options = {}) => {
      const opened = await openPage(getBrowser(), host.pageUrl(query), { outDir: env.outDir, ...options });
      pages.push(opened);
      return opened;
    };
    await body({ host, open });
  } finally {
    for (const p of pages) await p.close().catch(() => {});
    const ended = await host.close();
    if (!skipped && (ended.exitLine !== 0 || !ended.last)) {
      throw new Error(`the host did not end cleanly: ${JSON.stringify(ended)}; stderr: ${host.stderr}`);
    }
  }
}

/**
 * `withHost` with the fake Google behind the host and the scripted browser as the host's
 * browser (it follows the sign-in address to the host's listener). The body also gets
 * `google`. Skipped when the runner was not given both programs.
 */
export async function withGoogle(t, getBrowser, { needs = [], browserMode = "success", flags: extraFlags = [] } = {}, body) {
  if (!env.fakeGoogle || !env.scriptedBrowser) {
    t.skip("needs --fake-google and --scripted-browser");
    return;
  }
  const google = await FakeGoogle.start(env.fakeGoogle);
  try {
    const flags = ["--google-base", google.base, "--browser", env.scriptedBrowser, ...extraFlags];
    const hostEnv = {
      ARDUN_SCRIPTED_BROWSER_MODE: browserMode,
      GOOGLE_TASKS_CLIENT_ID: undefined,
      GOOGLE_TASKS_CLIENT_SECRET: undefined,
      ARDUN_PRODUCT_API_BASE_URL: undefined,
    };
    await withHost(t, getBrowser, { flags, env: hostEnv, needs }, (ctx) => body({ ...ctx, google }));
  } finally {
    await google.close();
  }
}

/**
 * `withGoogle` with the fake maker's web site behind the host as well (update manifest,
 * installers, feedback); the body also gets `site`. Skipped without --fake-maker-site.
 */
export async function withMakerSite(t, getBrowser, { needs = [] } = {}, body) {
  if (!env.fakeMakerSite) {
    t.skip("needs --fake-maker-site");
    return;
  }
  const site = await FakeMakerSite.start(env.fakeMakerSite);
  try {
    await withGoogle(t, getBrowser, { needs, flags: site.hostFlags() }, (ctx) => body({ ...ctx, site }));
  } finally {
    await site.close();
  }
}

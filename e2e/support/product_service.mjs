// The fake maker product service (tests/tools/fake_product_service_main.cpp: TLS with its
// own CA) as a child process, and a flow body with it and the fake Google behind the host.

import { FakeGoogle } from "./fake_google.mjs";
import { JsonLinesChild } from "./json_lines_child.mjs";
import { env, withHost } from "./session.mjs";

export class FakeProductService extends JsonLinesChild {
  static label = "the fake product service";

  /** The service's address (ARDUN_PRODUCT_API_BASE_URL) and its CA (--ca-file). */
  get base() {
    return this.ready.base;
  }

  get caFile() {
    return this.ready.ca_file;
  }

  /** Every request so far: [{method, path, authorization}]. */
  requests() {
    return this.call("requests");
  }
}

/**
 * The fake Google answers a sign-in of this user, its token reply carrying the ID token
 * that the fake product service exchanges for a maker session.
 */
export function acceptSignInWithIdentity(google, { sub, name, email, accessToken }) {
  return google.acceptSignIn({ sub, name, email, accessToken, idToken: `id-token-for:${sub}` });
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

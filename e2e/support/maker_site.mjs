// The fake maker's web site (tests/tools/fake_maker_site_main.cpp) as a child process: the
// host flags that point the core at it, its scripted replies and its requests.

import { JsonLinesChild } from "./json_lines_child.mjs";

export class FakeMakerSite extends JsonLinesChild {
  static label = "the fake maker site";

  /** --site-base, --ca-file, --connect-to and --update-pubkey for the host. */
  hostFlags() {
    const r = this.ready;
    return ["--site-base", r.origin, "--ca-file", r.ca_file, "--connect-to", r.connect_to, "--update-pubkey", r.update_pubkey];
  }

  /** The requests so far on one path. */
  async requestsTo(method, path) {
    return (await this.call("requests")).filter((r) => r.method === method && r.path === path);
  }
}

// The fake maker's web site (tests/tools/fake_maker_site_main.cpp) as a child process: the
// host flags that point the core at it, its scripted replies and its requests.

import { spawn } from "node:child_process";
import { FakeGoogle } from "./fake_google.mjs";

// The JSON-lines plumbing is the fake Google's; only the ready line differs.
export class FakeMakerSite extends FakeGoogle {
  static async start(binary) {
    const site = new FakeMakerSite(spawn(binary, [], { stdio: ["pipe", "pipe", "inherit"] }));
    site.ready = await site.next((l) => l.type === "ready", "the maker site's ready line");
    return site;
  }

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

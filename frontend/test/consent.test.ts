import assert from "node:assert/strict";
import { test } from "node:test";
import { MockCore } from "../dev/mock-core";
import { Consent, privacyPage } from "../src/consent";
import { NativeCore } from "../src/native";
import { settle } from "./support";

async function started(enabled = true) {
  const mock = new MockCore();
  mock.analyticsEnabled = enabled;
  const heard: Array<boolean | null> = [];
  const consent = new Consent(new NativeCore(() => mock.bridge()), (e) => heard.push(e));
  await consent.start();
  return { mock, consent, heard };
}

test("consent is read at start and afresh whenever the core announces a change", async () => {
  const { mock, consent, heard } = await started(true);
  assert.equal(consent.state.status?.enabled, true);
  mock.analyticsEnabled = false;
  mock.emit("ardun://analytics-changed", null);
  await settle();
  assert.equal(consent.state.status?.enabled, false);
  assert.deepEqual(heard, [true, false]);
  assert.equal(mock.callsOf("analytics_status").length, 2);
});

test("the switch withdraws and gives consent through the core", async () => {
  const { mock, consent } = await started(true);
  assert.equal(await consent.setEnabled(false), true);
  await settle();
  assert.equal(consent.state.status?.enabled, false);
  assert.equal(await consent.setEnabled(true), true);
  await settle();
  assert.equal(consent.state.status?.enabled, true);
  assert.deepEqual(mock.callsOf("analytics_set_enabled").map((c) => c.args), [{ enabled: false }, { enabled: true }]);
  assert.equal(consent.state.error, null);
});

test("a refused change shows the core's answer in plain words and what the core holds now", async () => {
  const cases: Array<[string, string]> = [
    ["Could not save analytics preference", "consent.err.save"],
    ["Analytics preferences are unavailable", "consent.err.save"],
    ["Analytics unavailable", "consent.err.unavailable"],
    ["Could not initialize analytics sender", "consent.err.sender"],
    ["Could not close analytics sender", "consent.err.close"],
    ["Analytics command is not available to this window", "err.windowForbidden"],
    ["something new", "err.unknown"],
  ];
  for (const [text, key] of cases) {
    const { mock, consent } = await started(true);
    mock.failNext("analytics_set_enabled", text);
    // The withdrawal went through natively even though its save failed.
    mock.analyticsEnabled = false;
    assert.equal(await consent.setEnabled(false), false, text);
    assert.equal(consent.state.error?.key, key, text);
    assert.equal(consent.state.error?.details, text);
    assert.equal(consent.state.status?.enabled, false, text);
    assert.equal(consent.state.busy, false);
  }
});

test("a status that cannot be read is an error state with a retry", async () => {
  const mock = new MockCore();
  mock.failNext("analytics_status", "Analytics unavailable");
  const consent = new Consent(new NativeCore(() => mock.bridge()));
  await consent.start();
  assert.ok(consent.state.status === null);
  assert.equal(consent.state.error?.key, "consent.err.unavailable");
  await consent.refresh();
  const after = consent.state;
  assert.equal(after.error, null);
  assert.equal(after.status?.enabled, true);
});

test("the privacy page follows the interface language; a failed opener is shown", async () => {
  assert.equal(privacyPage("zh"), "privacy-zh");
  assert.equal(privacyPage("en"), "privacy-en");
  const { mock, consent } = await started();
  assert.equal(await consent.openPrivacy("zh"), true);
  mock.failNext("open_product_page", "OPEN_FAILED");
  assert.equal(await consent.openPrivacy("en"), false);
  assert.deepEqual(mock.callsOf("open_product_page").map((c) => c.args.page), ["privacy-zh", "privacy-en"]);
  assert.equal(consent.state.pageError?.key, "consent.err.openFailed");
});

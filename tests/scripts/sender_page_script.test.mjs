// The analytics sender's page script under Node's test runner, with a stub page: a
// document whose title is recorded, a head that records appended scripts, and a tag
// library the test drives by hand.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = readFileSync(process.argv[2] ?? new URL('../../src/analytics/sender_page_script.js', import.meta.url), 'utf8');

// Objects made inside the page's realm, as plain data.
const plain = (v) => JSON.parse(JSON.stringify(v));

function prepare(measurementId = 'G-ARDUNTEST1') {
  return source
    .replace('__ARDUN_ANALYTICS_CONFIG__', JSON.stringify({ measurement_id: measurementId, test: false }))
    .replace('__ARDUN_ANALYTICS_AUDIT__', '')
    .replace('__ARDUN_ANALYTICS_TAG_ORIGIN__', JSON.stringify('https://gtag.test'))
    .replace('__ARDUN_ANALYTICS_PAGE_LOCATION__', JSON.stringify('https://site.test/desktop'));
}

// Runs the page; `bridge` is what window.ardun holds (undefined: none).
async function load(bridge) {
  const titles = [];
  const appended = [];
  const window = {};
  if (bridge !== undefined) window.ardun = bridge;
  const document = {
    set title(t) { titles.push(t); },
    get title() { return titles.at(-1); },
    createElement: (tag) => ({ tag }),
    head: { appendChild: (el) => appended.push(el) },
  };
  const context = vm.createContext({ window, document, Promise, Date, Object, Number, encodeURIComponent });
  vm.runInContext(prepare(), context);
  await new Promise((r) => setImmediate(r));
  // The tag calls that reached the data layer, as arrays.
  const calls = () => window.dataLayer.map((args) => Array.from(args));
  // As Google's library would: answer the client id asked for on load.
  const tagLoaded = (clientId = 'cid.1') => {
    appended[0].onload();
    const get = calls().find((c) => c[0] === 'get');
    get[3](clientId);
  };
  return { window, titles, appended, calls, tagLoaded };
}

test('without a bridge the proof holds and the tag script is added', async () => {
  const page = await load(undefined);
  assert.deepEqual(page.titles, ['adx-isolation-ok']);
  assert.equal(page.appended.length, 1);
  assert.equal(page.appended[0].src, 'https://gtag.test/gtag/js?id=G-ARDUNTEST1');
  assert.equal(page.appended[0].async, true);
  const config = page.calls().find((c) => c[0] === 'config');
  assert.deepEqual(plain(config[2]), {
    send_page_view: false, allow_google_signals: false, allow_ad_personalization_signals: false,
    page_location: 'https://site.test/desktop', page_title: 'Ardun', page_referrer: '',
  });
  const consent = page.calls().find((c) => c[0] === 'consent');
  assert.deepEqual(plain(consent[2]), { analytics_storage: 'granted', ad_storage: 'denied', ad_user_data: 'denied', ad_personalization: 'denied' });
});

test('a bridge that answers a command fails the proof and no remote code loads', async () => {
  const asked = [];
  const page = await load({ invoke: async (cmd) => { asked.push(cmd); return { enabled: true }; } });
  assert.deepEqual(asked, ['analytics_status']);
  assert.deepEqual(page.titles, ['adx-isolation-failed']);
  assert.equal(page.appended.length, 0);
});

test('a bridge whose calls are refused passes the proof, then the tag loads', async () => {
  const page = await load({ invoke: async () => { throw 'not allowed'; } });
  assert.deepEqual(page.titles, ['adx-isolation-ok']);
  assert.equal(page.appended.length, 1);
  page.appended[0].onerror();
  assert.equal(page.titles.at(-1), 'adx-load-failed');
});

test('deliveries count only once the tag gave a client id, and engagement time only for active time', async () => {
  const page = await load(undefined);
  const events = () => page.calls().filter((c) => c[0] === 'event');
  page.window.__ardunDeliver({ name: 'adx_app_launch', params: { launch_mode: 'unknown' } });
  assert.equal(events().length, 0);
  page.tagLoaded('');  // an empty client id is no readiness
  assert.notEqual(page.titles.at(-1), 'adx-ready');
  page.tagLoaded('cid.1');
  assert.equal(page.titles.at(-1), 'adx-ready');

  page.window.__ardunDeliver({ name: 'adx_active_time', params: { active_ms: 5000, surface: 'main' } });
  page.window.__ardunDeliver({ name: 'adx_view_opened', params: { view_name: 'list', active_ms: 5000 } });
  for (const bad of [null, {}, { name: 'ADX_X', params: {} }, { name: 'other_event', params: {} },
                     { name: 'adx_' + 'a'.repeat(36), params: {} }])
    page.window.__ardunDeliver(bad);
  page.window.__ardunDeliver({ name: 'adx_active_time', params: { active_ms: 60001 } });
  const sent = events();
  assert.equal(sent.length, 3);
  assert.equal(sent[0][1], 'adx_active_time');
  assert.equal(sent[0][2].engagement_time_msec, 5000);
  assert.equal(sent[0][2].send_to, 'G-ARDUNTEST1');
  assert.equal(sent[0][2].page_location, 'https://site.test/desktop');
  assert.equal(sent[1][2].engagement_time_msec, undefined);
  assert.equal(sent[2][2].engagement_time_msec, undefined);
  sent[0][2].event_callback();
  sent[1][2].event_callback();
  assert.equal(page.titles.at(-1), 'adx-processed-2');
});

test('stop ends forwarding, disables the tag and empties the data layer', async () => {
  const page = await load(undefined);
  page.tagLoaded();
  page.window.__ardunStop();
  assert.equal(page.window['ga-disable-G-ARDUNTEST1'], true);
  assert.equal(page.window.dataLayer.length, 0);
  page.window.__ardunDeliver({ name: 'adx_app_launch', params: {} });
  assert.equal(page.window.dataLayer.length, 0);
});

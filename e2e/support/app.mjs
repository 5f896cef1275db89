// What a flow does in the page: raw bridge calls and listeners, and the user's steps on
// the front end's screens (by their data-key hooks), so a flow reads as a few lines.

/** Calls a command through the page's bridge: {ok:true, value} or {ok:false, error}. */
export function invokeInPage(page, cmd, args = {}) {
  return page.evaluate(
    ([c, a]) => window.ardun.invoke(c, a).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error })),
    [cmd, args],
  );
}

/** Starts recording the named events in the page (window.__heard). */
export function listenInPage(page, names) {
  return page.evaluate((ns) => {
    window.__heard = window.__heard ?? [];
    for (const name of ns) window.ardun.listen(name, (payload) => window.__heard.push({ name, payload }));
  }, names);
}

export function heardInPage(page) {
  return page.evaluate(() => window.__heard ?? []);
}

export const key = (page, k) => page.locator(`[data-key="${k}"]`);

// ---- screens and steps ----

/** The sign-in screen is drawn (its button, or the client form when none is configured). */
export async function atSignIn(page) {
  await page.locator('[data-key="sign-in"], [data-key="client-id"]').first().waitFor();
}

/** Enters an OAuth client on the sign-in screen and saves it (the page then signs in). */
export async function saveClient(page, clientId, clientSecret) {
  if (!(await key(page, "client-id").isVisible())) await key(page, "client-toggle").click();
  await key(page, "client-id").fill(clientId);
  await key(page, "client-secret").fill(clientSecret);
  await key(page, "client-save").click();
}

/**
 * From the first start to the signed-in home screen with the fake Google, as a user does
 * it: the client entered on the sign-in screen, the sign-in in the (scripted) browser.
 */
export async function signInThroughFake({ host, google, page }, user, { clientId = E2E_CLIENT_ID, clientSecret = E2E_CLIENT_SECRET } = {}) {
  await google.acceptSignIn(user);
  await atSignIn(page);
  await saveClient(page, clientId, clientSecret);
  await atHome(page);
  const status = await host.invoke("google_auth_status");
  if (status.value?.signed_in !== true || status.value.google_data_sub !== user.sub) {
    throw new Error(`not signed in as ${user.sub}: ${JSON.stringify(status)}`);
  }
}

export const E2E_CLIENT_ID = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";
export const E2E_CLIENT_SECRET = "GOCSPX-e2e-client-secret";

/** The titles of the open task rows, top to bottom. */
export function rowTitles(page) {
  return page.locator("ul.tasks:not(.done) .task-title").allTextContents();
}

/** The signed-in home screen (its sync button and its lists). */
export async function atHome(page) {
  await key(page, "sync").waitFor();
  // Attached, not visible: a narrow window folds the lists (and this entry) into a menu.
  await key(page, "nav-queue").waitFor({ state: "attached" });
}

/** Creates a task through the editor and waits until its title is listed. */
export async function createTask(page, { title, notes = "", due = "" }) {
  await key(page, "new-task").click();
  await key(page, "ed-title").fill(title);
  if (notes) await key(page, "ed-notes").fill(notes);
  if (due) await key(page, "ed-due").fill(due);
  await key(page, "ed-save").click();
  await key(page, "ed-title").waitFor({ state: "detached" });
  await page.getByText(title, { exact: true }).waitFor();
}

/** Ticks the task with this title (its row's check box) and waits until it is listed as done. */
export async function completeTask(page, title) {
  const withTitle = { has: page.locator(".task-title", { hasText: title }) };
  await page.locator("li.task", withTitle).first().locator('[data-key^="check-"]').click();
  // The completed section may be folded: the row is there, though not visible.
  await page.locator("li.task.is-done", withTitle).first().waitFor({ state: "attached" });
}

/** Asks for a sync run and waits until it is no longer running. */
export async function syncNow(page) {
  await key(page, "sync").click();
  await page.waitForFunction(() => !document.querySelector('[data-key="sync"][disabled]'));
}

/**
 * Takes the page's network away or gives it back, as the page sees it: `navigator.onLine`
 * and the window's offline/online events. The browser's own offline mode is no use here:
 * it also stalls the bridge's loopback WebSocket, which in the desktop window is no network
 * at all, so every command would hang.
 */
export async function setPageOnline(page, online) {
  await page.evaluate((on) => {
    if (!("__ardunOnline" in window)) {
      Object.defineProperty(Navigator.prototype, "onLine", { configurable: true, get: () => window.__ardunOnline });
    }
    window.__ardunOnline = on;
    window.dispatchEvent(new Event(on ? "online" : "offline"));
  }, online);
}

export async function setLanguage(page, lang) {
  await key(page, `lang-${lang}`).click();
}

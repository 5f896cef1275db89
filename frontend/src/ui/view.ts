// Draws the state. Each region is redrawn only when the state it shows has changed, so typing
// in a form and scrolling a long list are not disturbed by unrelated updates.

import { syncFailure, type App, type AppState, type EditorState, type EventEditState } from "../app";
import { monthGrid, placeEvents, startTime } from "../calendar";
import { describeError, detailsOf, formatDate, formatMonth, formatSyncTime, render as renderMsg, translate, type MessageKey, type Msg, type Params } from "../i18n";
import {
  KEY_CLOSE_BEHAVIOR,
  KEY_LAUNCH_MINIMIZED,
  KEY_SHOW_COMPLETED,
  KEY_SHOW_TASK_COUNT,
  KEY_THEME,
  type Language,
} from "../settings";
import { canMove, completedTasks, dropZoneAt, dueDate, dueState, localDate, openCount, planDrop, tasksOfList, type DropZone, type TaskNode } from "../tasks";
import type { CalendarEvent, QueueItem, TaskRecord } from "../types";
import { fill, h, type Child } from "./dom";
import { DUE_FILTERS, type DueFilter } from "../search";
import { icon, type IconName } from "./icons";
import { ConsentView } from "./consent_view";
import { ProductAccountView } from "./product_account_view";
import { aboutCard, backToSettings, feedbackScreen, updatesScreen, type ViewKit } from "./updates_view";
import { isUpdateScreen } from "../app";

interface Confirmation {
  msg: Msg;
  confirm: string;
  run: () => void;
  from: HTMLElement | null;
}

type Region = "top" | "side" | "main" | "overlay" | "notice";

export class View {
  private readonly regions: Record<Region, HTMLElement>;
  private readonly last = new Map<Region, unknown[]>();
  private confirmation: Confirmation | null = null;
  private lastShell: string | null = null;
  private completedOpen = false;
  /** The narrow layout's list menu is unfolded. */
  private menuOpen = false;
  /** The task row that holds the list's one Tab stop. */
  private activeTask: string | null = null;
  /** The task being dragged; the buttons stay for the keyboard. */
  private dragging: string | null = null;
  /** The event button an event's form was opened from; the focus goes back there. */
  private eventReturnKey: string | null = null;
  /** Cards that draw themselves; the settings screen places them. */
  private readonly consentView: ConsentView;
  private readonly accountView: ProductAccountView;

  constructor(
    private readonly root: HTMLElement,
    private readonly app: App,
  ) {
    this.regions = {
      top: h("header", { class: "topbar" }),
      side: h("nav", { class: "sidebar", id: "task-lists" }),
      main: h("main", { class: "content" }),
      overlay: h("div", { class: "overlay-host" }),
      notice: h("div", { class: "notice-host", role: "status", aria: { live: "polite" } }),
    };
    this.consentView = new ConsentView(app);
    this.accountView = new ProductAccountView(app);
    app.store.subscribe((s) => this.render(s));
    document.addEventListener("keydown", (ev) => this.onKey(ev));
    this.regions.main.addEventListener("keydown", (ev) => this.onTaskKey(ev));
    this.wireDrag(this.regions.main);
    this.regions.main.addEventListener("focusin", (ev) => {
      const id = rowTaskId(ev.target as HTMLElement);
      if (id !== null && id !== this.activeTask) {
        this.activeTask = id;
        this.placeTabStop();
      }
    });
  }

  private wireDrag(main: HTMLElement): void {
    const clear = () => main.querySelectorAll(".drop-before, .drop-after, .drop-inside").forEach((el) => el.classList.remove("drop-before", "drop-after", "drop-inside"));
    const target = (ev: DragEvent): { row: HTMLElement; id: string; zone: DropZone } | null => {
      const row = (ev.target as HTMLElement).closest<HTMLElement>(".task-row[draggable='true']");
      const id = rowTaskId(row);
      if (!row || id === null || this.dragging === null) return null;
      const box = row.getBoundingClientRect();
      const nested = !!row.closest(".subtasks");
      const zone = dropZoneAt(ev.clientY - box.top, box.height, !nested);
      return planDrop(this.app.displayedTree(), this.dragging, id, zone) ? { row, id, zone } : null;
    };
    main.addEventListener("dragstart", (ev) => {
      const id = rowTaskId((ev.target as HTMLElement).closest<HTMLElement>(".task-row[draggable='true']"));
      if (id === null) return;
      this.dragging = id;
      ev.dataTransfer?.setData("text/plain", id);
      if (ev.dataTransfer) ev.dataTransfer.effectAllowed = "move";
    });
    main.addEventListener("dragover", (ev) => {
      const t = target(ev);
      clear();
      if (!t) return;
      ev.preventDefault();
      if (ev.dataTransfer) ev.dataTransfer.dropEffect = "move";
      t.row.classList.add(`drop-${t.zone}`);
    });
    main.addEventListener("dragleave", (ev) => {
      if (!main.contains(ev.relatedTarget as Node | null)) clear();
    });
    main.addEventListener("drop", (ev) => {
      const t = target(ev);
      const dragged = this.dragging;
      clear();
      this.dragging = null;
      if (!t || dragged === null) return;
      ev.preventDefault();
      void this.app.drop(dragged, t.id, t.zone);
    });
    main.addEventListener("dragend", () => {
      this.dragging = null;
      clear();
    });
  }

  private t(key: MessageKey, params?: Params): string {
    return translate(this.app.state.lang, key, params);
  }

  private m(msg: Msg): string {
    return renderMsg(this.app.state.lang, msg);
  }

  render(s: AppState = this.app.state): void {
    const doc = document.documentElement;
    doc.lang = s.lang === "zh" ? "zh-CN" : "en";
    if (s.ui.theme === "system") delete doc.dataset.theme;
    else doc.dataset.theme = s.ui.theme;
    document.title = this.t("app.name");
    this.regions.side.setAttribute("aria-label", this.t("nav.lists"));

    const shell = isShellScreen(s.screen) ? "app" : s.screen;
    if (shell !== this.lastShell) {
      this.lastShell = shell;
      this.last.clear();
      if (shell === "app") {
        fill(this.root, this.regions.top, h("div", { class: "body" }, this.regions.side, this.regions.main));
      } else {
        fill(this.root, this.regions.main);
      }
      this.root.append(this.regions.overlay, this.regions.notice);
      this.root.className = `screen-${shell}`;
    }
    this.root.classList.toggle("menu-open", shell === "app" && this.menuOpen);
    const lang = s.lang;
    if (shell === "app") {
      this.region("top", [lang, s.sync, s.snapshot, s.auth, s.online, s.screen, s.signIn.busy, this.menuOpen], () => this.topbar(s));
      this.region("side", [lang, s.snapshot, s.selectedListId, s.ui.showTaskCount, s.screen, s.sync, s.online], () => this.sidebar(s));
      this.region("main", [lang, s.screen, s.snapshot, s.selectedListId, s.moves, s.ui, s.queue, s.queueError, s.busyTasks, s.proxy, s.auth, s.settings, s.signIn, s.sync, s.online, s.calendar, s.updates, s.feedback.rev, s.search, s.dueFilter], () =>
        this.content(s),
      );
      this.placeTabStop();
    } else {
      this.region("main", [lang, s.screen, s.signIn, s.proxy, s.auth, s.startError], () => this.fullScreen(s));
    }
    this.region("overlay", [lang, s.editor?.rev, s.calendar.edit?.rev, shell, this.confirmation], () => this.overlay(s));
    this.region("notice", [lang, s.notice], () => this.notice(s));
    if (!s.calendar.edit && !this.confirmation && this.eventReturnKey !== null) {
      const back = this.regions.main.querySelector<HTMLElement>(`[data-key="${CSS.escape(this.eventReturnKey)}"]`);
      this.eventReturnKey = null;
      back?.focus();
    }
  }

  private region(name: Region, deps: unknown[], draw: () => Child): void {
    const before = this.last.get(name);
    if (before && before.length === deps.length && before.every((d, i) => d === deps[i])) return;
    this.last.set(name, deps);
    fill(this.regions[name], draw());
  }

  private redrawOverlay(): void {
    this.last.delete("overlay");
    this.render();
  }

  private ask(msg: Msg, confirm: string, run: () => void): void {
    const from = document.activeElement as HTMLElement | null;
    this.confirmation = { msg, confirm, run, from };
    this.redrawOverlay();
  }

  private closeConfirmation(): void {
    const from = this.confirmation?.from;
    this.confirmation = null;
    this.redrawOverlay();
    // Back to where the question was asked, when that is still on the page.
    if (from && from.isConnected) from.focus();
  }

  // ---- helpers ----

  private button(label: string, onClick: () => void, opts: { icon?: IconName; class?: string; key?: string; disabled?: boolean; iconOnly?: boolean } = {}): HTMLButtonElement {
    return h(
      "button",
      {
        type: "button",
        class: `btn ${opts.class ?? ""} ${opts.iconOnly ? "icon-only" : ""}`.trim(),
        key: opts.key,
        disabled: opts.disabled,
        title: opts.iconOnly ? label : undefined,
        aria: opts.iconOnly ? { label } : undefined,
        on: { click: (ev) => { ev.stopPropagation(); onClick(); } },
      },
      opts.icon ? icon(opts.icon) : null,
      opts.iconOnly ? null : h("span", { text: label }),
    );
  }

  /** A failure in the interface's language, the core's own text folded under "Details". */
  private failure(msg: Msg, opts: { class?: string; key?: string; action?: Child; quiet?: boolean } = {}): HTMLElement {
    const details = detailsOf(msg);
    return h(
      "div",
      { class: `failure ${opts.class ?? "form-error"}`, key: opts.key, role: opts.quiet ? undefined : "alert" },
      h("div", { class: "failure-line" }, h("span", { class: "failure-text", text: this.m(msg) }), opts.action ?? null),
      details
        ? h("details", { class: "failure-details" }, h("summary", { text: this.t("err.details") }), h("pre", { text: details }))
        : null,
    );
  }

  private mark(): HTMLImageElement {
    return h("img", { class: "mark", src: "/app-mark.svg", alt: "" });
  }

  // ---- top bar ----

  private topbar(s: AppState): Child {
    const snap = s.snapshot;
    const sync = s.sync;
    const offline = !s.online || sync.offline;
    const pending = snap?.pending_count ?? 0;
    const failed = syncFailure(s) !== null;
    // One line, one story: a run under way, then the network, then the last run's result;
    // changes still waiting are never reported as complete.
    let status: string;
    let warn = false;
    if (sync.running) status = this.t("sync.running");
    else if (offline) {
      status = pending > 0 ? this.t("sync.offlinePending", { count: pending }) : this.t("sync.status.offline");
      warn = true;
    } else if (sync.error) {
      status = this.t("sync.status.error");
      warn = true;
    } else if (sync.status !== null) {
      const word = sync.status === "ok" && sync.result === "partial" ? "partial" : sync.status;
      const known = ["ok", "partial", "auth_required", "forbidden", "not_found", "offline", "error"].includes(word);
      if (word === "ok" && pending > 0) status = this.t("sync.pending", { count: pending });
      else status = this.t(known ? (`sync.status.${word}` as MessageKey) : "sync.status.error");
      warn = word !== "ok";
    } else if (snap?.last_synced_at) status = this.t("sync.last", { time: formatSyncTime(s.lang, snap.last_synced_at, new Date()) });
    else status = this.t("sync.never");

    return [
      h(
        "button",
        {
          type: "button",
          class: "btn icon-only menu-btn",
          key: "lists-menu",
          title: this.t("nav.menu"),
          aria: { label: this.t("nav.menu"), expanded: String(this.menuOpen), controls: "task-lists" },
          on: { click: () => this.setMenu(!this.menuOpen) },
        },
        icon("menu"),
      ),
      h("div", { class: "brand" }, this.mark(), h("span", { class: "brand-name", text: this.t("app.name") })),
      h(
        "div",
        { class: "sync-area" },
        this.button(this.t("sync.button"), () => void this.app.syncNow(), {
          icon: "sync",
          class: `sync-btn ${sync.running ? "spinning" : ""}`,
          key: "sync",
          disabled: sync.running || !snap,
        }),
        h(
          "span",
          { class: `sync-status ${warn ? "warn" : ""}`, key: "sync-status", role: "status", title: status },
          offline && !sync.running ? icon("cloudOff") : null,
          h("span", { text: status }),
        ),
        pending > 0
          ? h("button", { type: "button", class: "badge pending", key: "pending", text: this.t("sync.pending", { count: pending }), on: { click: () => this.app.show("queue") } })
          : snap && !failed && !offline && (sync.status === "ok" || snap.last_synced_at)
            ? h("span", { class: "badge ok", text: this.t("sync.allSynced") })
            : null,
      ),
      h(
        "div",
        { class: "window-actions" },
        this.button(this.t("nav.quickAdd"), () => void this.app.openQuickAdd(), { icon: "plus", iconOnly: true, key: "open-quick-add" }),
        this.button(this.t("nav.settings"), () => this.app.show(s.screen === "settings" ? "home" : "settings"), { icon: "gear", iconOnly: true, key: "settings", class: s.screen === "settings" ? "active" : "" }),
        this.button(this.t("window.close"), () => void this.app.closeWindow(), { icon: "close", iconOnly: true, key: "close" }),
      ),
    ];
  }

  private setMenu(open: boolean): void {
    if (this.menuOpen === open) return;
    this.menuOpen = open;
    this.render();
  }

  /** The sync failure with its way out: sign in again, or try again. */
  private syncProblem(s: AppState): Child {
    const msg = syncFailure(s);
    if (!msg) return null;
    const action =
      s.sync.status === "auth_required"
        ? this.button(this.t("signin.again"), () => void this.app.signIn(), { class: "small-btn", key: "sign-in-again", disabled: s.signIn.busy })
        : this.button(this.t("sync.retry"), () => void this.app.syncNow(), { class: "small-btn", key: "sync-retry" });
    return this.failure(msg, { class: "inline-note warn sync-problem", key: "sync-problem", action });
  }

  // ---- side bar ----

  private sidebar(s: AppState): Child {
    const snap = s.snapshot;
    const lists = snap?.task_lists ?? [];
    const fetching = firstSync(s);
    return [
      h("h2", { class: "side-title", text: this.t("nav.lists") }),
      lists.length === 0 && fetching
        ? h("div", { class: "skeleton", aria: { hidden: "true" } }, [0, 1, 2].map(() => h("span", { class: "skeleton-bar" })))
        : lists.length === 0
        ? h("p", { class: "muted small", text: this.t("nav.noLists") })
        : h(
            "ul",
            { class: "lists" },
            lists.map((l) =>
              h(
                "li",
                {},
                h(
                  "button",
                  {
                    type: "button",
                    key: `list-${l.id}`,
                    class: `list-item ${s.screen === "home" && l.id === s.selectedListId ? "selected" : ""}`,
                    aria: s.screen === "home" && l.id === s.selectedListId ? { current: "page" } : undefined,
                    on: {
                      click: () => {
                        this.menuOpen = false;
                        this.app.selectList(l.id);
                      },
                    },
                  },
                  icon("list"),
                  h("span", { class: "list-title", text: l.title || this.t("tasks.untitled") }),
                  s.ui.showTaskCount ? h("span", { class: "count", text: String(openCount(snap!.tasks, l.id)) }) : null,
                ),
              ),
            ),
          ),
      h(
        "div",
        { class: "side-foot" },
        h(
          "button",
          {
            type: "button",
            key: "nav-calendar",
            class: `list-item ${s.screen === "calendar" ? "selected" : ""}`,
            aria: s.screen === "calendar" ? { current: "page" } : undefined,
            on: {
              click: () => {
                this.menuOpen = false;
                this.app.show("calendar");
              },
            },
          },
          icon("calendar"),
          h("span", { class: "list-title", text: this.t("nav.calendar") }),
        ),
        h(
          "button",
          {
            type: "button",
            key: "nav-queue",
            class: `list-item ${s.screen === "queue" ? "selected" : ""}`,
            aria: s.screen === "queue" ? { current: "page" } : undefined,
            on: {
              click: () => {
                this.menuOpen = false;
                this.app.show("queue");
              },
            },
          },
          icon("queue"),
          h("span", { class: "list-title", text: this.t("nav.queue") }),
          snap && snap.pending_count > 0 ? h("span", { class: "count accent", text: String(snap.pending_count) }) : null,
        ),
      ),
    ];
  }

  // ---- content ----

  private content(s: AppState): Child {
    if (s.screen === "settings") return this.settings(s);
    if (s.screen === "queue") return this.queue(s);
    if (s.screen === "calendar") return this.calendar(s);
    if (s.screen === "updates") return updatesScreen(this.kit(), s);
    if (s.screen === "feedback") return feedbackScreen(this.kit(), s);
    return this.tasks(s);
  }

  // ---- calendar ----

  private calendar(s: AppState): Child {
    const c = s.calendar;
    const head = h(
      "div",
      { class: "pane-head" },
      h("h1", { key: "cal-month", text: formatMonth(s.lang, c.month) }),
      h(
        "div",
        { class: "row" },
        this.button(this.t("calendar.prev"), () => void this.app.changeMonth(-1), { icon: "back", iconOnly: true, key: "cal-prev" }),
        this.button(this.t("calendar.today"), () => void this.app.changeMonth(0), { key: "cal-today" }),
        this.button(this.t("calendar.next"), () => void this.app.changeMonth(1), { icon: "forward", iconOnly: true, key: "cal-next" }),
        this.button(this.t("queue.refresh"), () => void this.app.loadCalendar(), { icon: "sync", iconOnly: true, key: "cal-refresh", disabled: c.loading }),
      ),
    );
    const problem = c.error
      ? this.failure(c.error, {
          class: "inline-note warn",
          key: "cal-error",
          action: this.button(this.t("calendar.retry"), () => void this.app.loadCalendar(), { class: "small-btn", key: "cal-retry" }),
        })
      : null;
    const picker =
      c.calendars === null
        ? null
        : c.calendars.length === 0
          ? h("p", { class: "muted", key: "cal-none", text: this.t("calendar.noCalendars") })
          : h(
              "fieldset",
              { class: "cal-picker" },
              h("legend", { text: this.t("calendar.calendars") }),
              c.calendars.map((cal) => {
                const id = `cal-pick-${cal.id}`;
                return h(
                  "label",
                  { class: "toggle cal-choice", for: id },
                  h("input", {
                    type: "checkbox",
                    id,
                    key: `cal-pick-${cal.id}`,
                    checked: c.chosen?.includes(cal.id) ?? false,
                    disabled: c.loading,
                    on: { change: (ev) => void this.app.toggleCalendar(cal.id, (ev.target as HTMLInputElement).checked) },
                  }),
                  h("span", { class: "cal-swatch", vars: cal.color ? { "--ev": safeColor(cal.color) } : undefined }),
                  h("span", { text: cal.name }),
                );
              }),
            );
    let body: Child;
    if (c.events === null) {
      body = c.loading ? h("p", { class: "empty muted", key: "cal-loading", role: "status", text: this.t("calendar.loading") }) : null;
    } else {
      const note =
        c.chosen !== null && c.chosen.length === 0
          ? this.t("calendar.noneChosen")
          : c.events.length === 0
            ? this.t("calendar.noEvents")
            : null;
      body = [note ? h("p", { class: "muted", key: "cal-empty", text: note }) : null, this.monthTable(s, c.month, c.events)];
    }
    return h("section", { class: `calendar-pane ${c.loading ? "loading" : ""}`, aria: { busy: String(c.loading) } }, head, problem, picker, body);
  }

  private monthTable(s: AppState, month: string, events: CalendarEvent[]): HTMLElement {
    const grid = monthGrid(month);
    const byDay = placeEvents(grid, events);
    const today = localDate(new Date());
    const names = this.t("calendar.weekdays").split(",");
    return h(
      "table",
      { class: "month", key: "cal-grid" },
      h("thead", {}, h("tr", {}, names.map((n) => h("th", { text: n })))),
      h(
        "tbody",
        {},
        grid.map((week) =>
          h(
            "tr",
            {},
            week.map((day) => {
              const inMonth = day.startsWith(month);
              const list = byDay.get(day) ?? [];
              return h(
                "td",
                { class: `day ${inMonth ? "" : "other"} ${day === today ? "today" : ""}`, key: `day-${day}` },
                h("span", { class: "day-num", text: String(Number(day.slice(8))) }),
                h(
                  "ul",
                  { class: "day-events" },
                  list.map((ev) => {
                    const time = startTime(ev);
                    const title = ev.title.trim() === "" ? this.t("calendar.untitled") : ev.title;
                    return h(
                      "li",
                      {},
                      h(
                        "button",
                        {
                          type: "button",
                          class: `cal-event ${ev.all_day ? "all-day" : ""}`,
                          key: `ev-${ev.id}`,
                          title: `${title} · ${ev.calendar_name}`,
                          vars: ev.color ? { "--ev": safeColor(ev.color) } : undefined,
                          on: {
                            click: () => {
                              this.eventReturnKey = `ev-${ev.id}`;
                              this.app.openEvent(ev);
                            },
                          },
                        },
                        time ? h("span", { class: "ev-time", text: time }) : null,
                        h("span", { class: "ev-title", text: title }),
                      ),
                    );
                  }),
                ),
              );
            }),
          ),
        ),
      ),
    );
  }

  private eventEditor(s: AppState, e: EventEditState): HTMLElement {
    const d = e.draft;
    const heading = this.t("calendar.editTitle");
    const title = h("input", {
      type: "text",
      key: "ev-title",
      value: d.title,
      disabled: e.busy,
      on: { input: (ev) => this.app.updateEventDraft("title", (ev.target as HTMLInputElement).value) },
    });
    const dialog = h(
      "form",
      { class: "dialog", role: "dialog", aria: { modal: "true", label: heading }, on: { submit: (ev) => { ev.preventDefault(); void this.app.saveEvent(); } } },
      h("h2", { text: heading }),
      e.error ? this.failure(e.error) : null,
      h("label", { class: "input" }, h("span", { text: this.t("calendar.eventTitle") }), title),
      h(
        "label",
        { class: "input" },
        h("span", { text: this.t("calendar.description") }),
        h("textarea", { key: "ev-description", value: d.description, disabled: e.busy, on: { input: (ev) => this.app.updateEventDraft("description", (ev.target as HTMLTextAreaElement).value) } }),
      ),
      h(
        "div",
        { class: "input due-row" },
        h("label", { for: "ev-date", text: this.t("calendar.date") }),
        h("input", { type: "date", id: "ev-date", key: "ev-date", value: d.date, disabled: e.busy, on: { input: (ev) => this.app.updateEventDraft("date", (ev.target as HTMLInputElement).value), change: (ev) => this.app.updateEventDraft("date", (ev.target as HTMLInputElement).value) } }),
        d.allDay
          ? null
          : [
              h("label", { for: "ev-time", text: this.t("calendar.time") }),
              h("input", { type: "time", id: "ev-time", key: "ev-time", value: d.time, disabled: e.busy, on: { input: (ev) => this.app.updateEventDraft("time", (ev.target as HTMLInputElement).value), change: (ev) => this.app.updateEventDraft("time", (ev.target as HTMLInputElement).value) } }),
            ],
      ),
      h(
        "label",
        { class: "toggle", for: "ev-all-day" },
        h("input", { type: "checkbox", id: "ev-all-day", key: "ev-all-day", checked: d.allDay, disabled: e.busy, on: { change: (ev) => this.app.updateEventDraft("allDay", (ev.target as HTMLInputElement).checked, false) } }),
        h("span", { text: this.t("calendar.allDay") }),
      ),
      h(
        "div",
        { class: "row end" },
        this.button(this.t("calendar.delete"), () => this.ask({ key: "calendar.confirmDelete", params: { title: e.event.title } }, this.t("tasks.delete"), () => void this.app.deleteEvent(e.event)), {
          class: "danger",
          key: "ev-delete",
          disabled: e.busy,
        }),
        h("span", { class: "spacer" }),
        this.button(this.t("editor.cancel"), () => this.app.closeEvent(), { key: "ev-cancel" }),
        h("button", { type: "submit", class: "btn primary", key: "ev-save", disabled: e.busy, text: this.t("editor.save") }),
      ),
    );
    if (!e.busy) queueMicrotask(() => { if (!dialog.contains(document.activeElement)) title.focus(); });
    return h("div", { class: "backdrop" }, dialog);
  }

  private tasks(s: AppState): Child {
    const snap = s.snapshot;
    const list = snap?.task_lists.find((l) => l.id === s.selectedListId);
    if (!snap || !list) {
      const fetching = firstSync(s);
      const text = fetching
        ? !s.online || s.sync.offline
          ? this.t("sync.firstOffline")
          : this.t("sync.fetching")
        : snap && snap.task_lists.length === 0
          ? this.t("nav.noLists")
          : this.t("tasks.noList");
      return h(
        "div",
        { class: "task-pane" },
        this.syncProblem(s),
        h("div", { class: `empty ${fetching ? "fetching" : ""}`, key: fetching ? "first-sync" : "no-list", role: "status" }, h("p", { text })),
      );
    }
    const tree = this.app.displayedTree(list.id);
    const today = localDate(new Date());
    const all = tasksOfList(snap, list.id);
    const done = s.ui.showCompleted ? completedTasks(all) : [];
    const searching = s.search.trim() !== "" || s.dueFilter !== "all";
    const found = searching ? this.app.searchResults() : [];
    const notes: Child[] = [];
    if (snap.reconciliation_count > 0) notes.push(h("p", { class: "inline-note warn", text: this.t("sync.reconciliation", { count: snap.reconciliation_count }) }));
    if (snap.quarantined_operation_count > 0) notes.push(h("p", { class: "inline-note", text: this.t("sync.quarantined", { count: snap.quarantined_operation_count }) }));
    const problem = this.syncProblem(s);
    if (problem) notes.push(problem);
    else if (!s.online || s.sync.offline) notes.push(h("p", { class: "inline-note", text: this.t("sync.offline") }));
    return h(
      "section",
      { class: "task-pane" },
      h(
        "div",
        { class: "pane-head" },
        h("h1", { text: list.title || this.t("tasks.untitled") }),
        h(
          "select",
          {
            class: "due-filter",
            key: "due-filter",
            aria: { label: this.t("filter.label") },
            on: { change: (ev) => this.app.setDueFilter((ev.target as HTMLSelectElement).value as DueFilter) },
          },
          DUE_FILTERS.map((f) => h("option", { value: f, selected: f === s.dueFilter, text: this.t(`filter.${f}` as MessageKey) })),
        ),
        h("input", {
          type: "search",
          class: "task-search",
          key: "task-search",
          value: s.search,
          placeholder: this.t("search.placeholder"),
          aria: { label: this.t("search.label") },
          autocomplete: "off",
          on: {
            input: (ev) => this.app.setSearch((ev.target as HTMLInputElement).value),
            keydown: (ev) => {
              if ((ev as KeyboardEvent).key === "Escape" && s.search !== "") {
                ev.stopPropagation();
                this.app.setSearch("");
              }
            },
          },
        }),
        this.button(this.t("tasks.new"), () => this.app.openCreate(null, "main_button"), { icon: "plus", class: "primary", key: "new-task" }),
      ),
      notes,
      searching
        ? found.length === 0
          ? h("p", { class: "empty muted", key: "search-empty", role: "status", text: this.t("search.none") })
          : h("ul", { class: "tasks results", key: "search-results" }, found.map((t) => this.taskRow(s, null, t, today, false)))
        : tree.length === 0
          ? h("p", { class: "empty muted", text: this.t("tasks.empty") })
          : h("ul", { class: "tasks" }, tree.map((node) => this.taskNode(s, tree, node, today))),
      !searching && done.length > 0 ? this.completedSection(s, done, today) : null,
    );
  }

  private completedSection(s: AppState, done: TaskRecord[], today: string): HTMLElement {
    const details = h(
      "details",
      {
        class: "completed",
        on: {
          toggle: (ev) => {
            this.completedOpen = (ev.currentTarget as HTMLDetailsElement).open;
            this.placeTabStop();
          },
        },
      },
      h("summary", { key: "completed", text: this.t("tasks.completed", { count: done.length }) }),
      h("ul", { class: "tasks done" }, done.map((t) => this.taskRow(s, null, t, today, false))),
    );
    details.open = this.completedOpen;
    return details;
  }

  private taskNode(s: AppState, tree: TaskNode[], node: TaskNode, today: string): HTMLElement {
    const row = this.taskRow(s, tree, node.task, today, false);
    if (node.children.length > 0) {
      row.appendChild(h("ul", { class: "subtasks" }, node.children.map((c) => this.taskRow(s, tree, c, today, true))));
    }
    return row;
  }

  private taskRow(s: AppState, tree: TaskNode[] | null, task: TaskRecord, today: string, isChild: boolean): HTMLElement {
    const busy = s.busyTasks.includes(task.id);
    const due = dueDate(task.due);
    const state = dueState(task.due, today);
    const title = task.title.trim() === "" ? this.t("tasks.untitled") : task.title;
    const meta: Child[] = [];
    if (due) {
      const text = state === "today" ? this.t("tasks.due.today") : state === "overdue" && !task.completed ? this.t("tasks.due.overdue", { date: formatDate(s.lang, due, today) }) : formatDate(s.lang, due, today);
      meta.push(h("span", { class: `chip due ${task.completed ? "" : state}`, text }));
    }
    if (task.id.startsWith("local-")) meta.push(h("span", { class: "chip local", text: this.t("tasks.notSynced") }));
    if (task.notes) meta.push(h("span", { class: "notes", text: task.notes.split("\n")[0]! }));

    const named = { title };
    // Row controls are reached with the arrow keys from the row's one Tab stop.
    const rowButton = (label: string, run: () => void, opts: { icon: IconName; key: string; disabled?: boolean; class?: string }) => {
      const b = this.button(label, run, { ...opts, iconOnly: true });
      b.tabIndex = -1;
      return b;
    };
    const actions: Child[] = [];
    if (tree) {
      if (!isChild) actions.push(rowButton(this.t("tasks.addSubtask", named), () => this.app.openCreate(task.id, "main_button"), { icon: "subtask", key: `sub-${task.id}`, disabled: busy }));
      actions.push(
        rowButton(this.t("tasks.moveUp", named), () => void this.app.move(task.id, "up"), { icon: "up", key: `up-${task.id}`, disabled: busy || !canMove(tree, task.id, "up") }),
        rowButton(this.t("tasks.moveDown", named), () => void this.app.move(task.id, "down"), { icon: "down", key: `down-${task.id}`, disabled: busy || !canMove(tree, task.id, "down") }),
        isChild
          ? rowButton(this.t("tasks.outdent", named), () => void this.app.move(task.id, "outdent"), { icon: "outdent", key: `out-${task.id}`, disabled: busy })
          : rowButton(this.t("tasks.indent", named), () => void this.app.move(task.id, "indent"), { icon: "indent", key: `in-${task.id}`, disabled: busy || !canMove(tree, task.id, "indent") }),
      );
    }
    actions.push(
      rowButton(this.t("tasks.deleteNamed", named), () => this.confirmDelete(task), {
        icon: "trash",
        class: "danger",
        key: `del-${task.id}`,
        disabled: busy,
      }),
    );
    const checkLabel = task.completed ? this.t("tasks.reopen", named) : this.t("tasks.complete", named);

    return h(
      "li",
      { class: `task ${task.completed ? "is-done" : ""} ${busy ? "busy" : ""}` },
      h(
        "div",
        { class: "task-row", key: `row-${task.id}`, draggable: tree !== null && !busy },
        h(
          "button",
          {
            type: "button",
            class: "check",
            key: `check-${task.id}`,
            disabled: busy,
            tabindex: -1,
            title: checkLabel,
            aria: { label: checkLabel },
            on: { click: () => void this.app.toggleComplete(task.id) },
          },
          icon("check"),
        ),
        h(
          "div",
          {
            class: "task-main",
            key: `open-${task.id}`,
            tabindex: -1,
            role: "button",
            aria: { label: this.t("tasks.edit", named) },
            on: {
              click: () => this.app.openEdit(task.id),
              keydown: (ev) => {
                const key = (ev as KeyboardEvent).key;
                if (key === "Enter" || key === " ") {
                  ev.preventDefault();
                  this.app.openEdit(task.id);
                }
              },
            },
          },
          h("span", { class: "task-title", text: title }),
          meta.length > 0 ? h("div", { class: "meta" }, meta) : null,
        ),
        h("div", { class: "actions" }, actions),
      ),
    );
  }

  private confirmDelete(task: TaskRecord, after?: () => void): void {
    const title = task.title.trim() === "" ? this.t("tasks.untitled") : task.title;
    this.ask({ key: "tasks.confirmDelete", params: { title } }, this.t("tasks.delete"), () => {
      void this.app.deleteTask(task.id).then(() => after?.());
    });
  }

  /** The rows of the task pane that can be seen, in reading order. */
  private visibleRows(): HTMLElement[] {
    return [...this.regions.main.querySelectorAll<HTMLElement>(".task-row")].filter((r) => r.getClientRects().length > 0);
  }

  /** Exactly one task row is in the Tab order: the last one used, else the first. */
  private placeTabStop(): void {
    const mains = [...this.regions.main.querySelectorAll<HTMLElement>(".task-main")];
    if (mains.length === 0) return;
    // A row folded away (the completed section closed) cannot hold the Tab stop.
    const shown = mains.filter((m) => m.getClientRects().length > 0);
    const active = shown.find((m) => rowTaskId(m) === this.activeTask) ?? shown[0] ?? mains[0]!;
    for (const m of mains) m.tabIndex = m === active ? 0 : -1;
  }

  private focusRow(row: HTMLElement | undefined): void {
    row?.querySelector<HTMLElement>(".task-main")?.focus();
  }

  private onTaskKey(ev: KeyboardEvent): void {
    const target = ev.target as HTMLElement;
    const row = target.closest<HTMLElement>(".task-row");
    if (!row || ev.ctrlKey || ev.metaKey || ev.altKey) return;
    const rows = this.visibleRows();
    const at = rows.indexOf(row);
    const controls = [...row.querySelectorAll<HTMLElement>("button:not(:disabled), .task-main")];
    const here = controls.indexOf(target);
    switch (ev.key) {
      case "ArrowDown":
      case "ArrowUp": {
        const next = rows[at + (ev.key === "ArrowDown" ? 1 : -1)];
        if (next) this.focusRow(next);
        break;
      }
      case "Home":
        this.focusRow(rows[0]);
        break;
      case "End":
        this.focusRow(rows[rows.length - 1]);
        break;
      case "ArrowRight":
      case "ArrowLeft": {
        const next = controls[here + (ev.key === "ArrowRight" ? 1 : -1)];
        if (next) next.focus();
        break;
      }
      case "Delete": {
        const task = this.app.findTask(rowTaskId(row) ?? "");
        if (!task || this.app.state.busyTasks.includes(task.id)) return;
        // Afterwards the neighbour takes the row's place in the Tab order and the focus.
        const neighbour = rows[at + 1] ?? rows[at - 1];
        const neighbourId = neighbour ? rowTaskId(neighbour) : null;
        this.confirmDelete(task, () => {
          this.activeTask = neighbourId;
          this.placeTabStop();
          const again = [...this.regions.main.querySelectorAll<HTMLElement>(".task-main")].find((m) => rowTaskId(m) === neighbourId);
          again?.focus();
        });
        break;
      }
      default:
        return;
    }
    ev.preventDefault();
  }

  // ---- queue ----

  private queue(s: AppState): Child {
    const q = s.queue;
    const items = q?.items ?? [];
    return h(
      "section",
      { class: "queue-pane" },
      h("div", { class: "pane-head" }, h("h1", { text: this.t("queue.title") }), this.button(this.t("queue.refresh"), () => void this.app.refreshQueue(), { icon: "sync", key: "queue-refresh" })),
      s.queueError ? this.failure(s.queueError, { class: "inline-note warn" }) : null,
      q
        ? h(
            "p",
            { class: "muted" },
            this.t("queue.counts", {
              waiting: q.waiting_count,
              syncing: q.syncing_count,
              failed: q.failed_count,
              reconciliation: q.reconciliation_count,
              completed: q.completed_count,
            }),
          )
        : null,
      items.length === 0 ? h("p", { class: "empty muted", text: this.t("queue.empty") }) : h("ul", { class: "queue" }, items.map((i) => this.queueItem(i))),
    );
  }

  private queueItem(item: QueueItem): HTMLElement {
    const op = ["create_task", "update_task", "move_task", "delete_task"].includes(item.operation) ? this.t(`queue.op.${item.operation}` as MessageKey) : item.operation;
    const st = ["waiting", "syncing", "completed", "failed", "reconciliation"].includes(item.sync_status) ? this.t(`queue.status.${item.sync_status}` as MessageKey) : item.sync_status;
    return h(
      "li",
      { class: `queue-item status-${item.sync_status}` },
      h("span", { class: "q-pos", text: item.queue_position !== null ? `#${item.queue_position}` : "" }),
      h("span", { class: "chip", text: op }),
      h("span", { class: "q-title", text: item.task_title }),
      h("span", { class: `chip q-status`, text: st }),
      item.attempt_count > 0 ? h("span", { class: "muted small", text: this.t("queue.attempts", { count: item.attempt_count }) }) : null,
      item.last_error ? this.failure(describeError(item.last_error), { class: "q-error", quiet: true }) : null,
    );
  }

  // ---- settings ----

  private choice<T extends string>(name: string, current: T, options: Array<[T, string]>, onPick: (v: T) => void): HTMLElement {
    return h(
      "div",
      { class: "segmented", role: "radiogroup" },
      options.map(([value, label]) =>
        h("button", {
          type: "button",
          key: `${name}-${value}`,
          class: value === current ? "selected" : "",
          role: "radio",
          aria: { checked: String(value === current) },
          text: label,
          on: { click: () => onPick(value) },
        }),
      ),
    );
  }

  private toggle(key: string, label: string, on: boolean): HTMLElement {
    const id = `set-${key}`;
    return h(
      "label",
      { class: "toggle", for: id },
      h("input", { type: "checkbox", id, key: id, checked: on, on: { change: (ev) => void this.app.setFlag(key, (ev.target as HTMLInputElement).checked) } }),
      h("span", { text: label }),
    );
  }

  private settings(s: AppState): Child {
    const ui = s.ui;
    const signedIn = !!s.auth?.signed_in && s.snapshot !== null;
    const auth = s.auth;
    const who = auth?.user_name || auth?.user_email || auth?.user_hint || "";
    return h(
      "section",
      { class: "settings-pane" },
      h(
        "div",
        { class: "pane-head" },
        h("h1", { text: this.t("settings.title") }),
        signedIn ? this.button(this.t("nav.home"), () => this.app.show("home"), { icon: "back", key: "settings-back" }) : null,
      ),
      h(
        "div",
        { class: "card" },
        h("h2", { text: this.t("settings.appearance") }),
        this.field(this.t("settings.language"), this.languageChoice(s.lang)),
        this.field(
          this.t("settings.theme"),
          this.choice("theme", ui.theme, [
            ["system", this.t("settings.theme.system")],
            ["light", this.t("settings.theme.light")],
            ["dark", this.t("settings.theme.dark")],
          ], (v) => void this.app.setSetting(KEY_THEME, v)),
        ),
        this.toggle(KEY_SHOW_TASK_COUNT, this.t("settings.showTaskCount"), ui.showTaskCount),
        this.toggle(KEY_SHOW_COMPLETED, this.t("settings.showCompleted"), ui.showCompleted),
      ),
      h(
        "div",
        { class: "card" },
        h("h2", { text: this.t("settings.window") }),
        this.field(
          this.t("settings.closeBehavior"),
          this.choice("close", ui.closeBehavior, [
            ["minimizeToTray", this.t("settings.close.minimizeToTray")],
            ["exit", this.t("settings.close.exit")],
          ], (v) => void this.app.setSetting(KEY_CLOSE_BEHAVIOR, v)),
        ),
        this.toggle(KEY_LAUNCH_MINIMIZED, this.t("settings.launchMinimized"), ui.launchMinimized),
        h("div", { class: "row" }, this.button(this.t("settings.quit"), () => void this.app.quit(), { key: "quit" })),
      ),
      signedIn
        ? h(
            "div",
            { class: "card" },
            h("h2", { text: this.t("settings.archive") }),
            h("p", { class: "muted", text: this.t("settings.archive.body") }),
            h(
              "div",
              { class: "row" },
              ([7, 30] as const).map((days) =>
                this.button(this.t(days === 7 ? "settings.archive.7" : "settings.archive.30"), () =>
                  this.ask({ key: "settings.archive.confirm", params: { days } }, this.t("tasks.delete"), () => void this.app.purgeArchive(days)),
                  { key: `purge-${days}` },
                ),
              ),
            ),
          )
        : null,
      signedIn
        ? h(
            "div",
            { class: "card" },
            h("h2", { text: this.t("settings.account") }),
            h(
              "div",
              { class: "account" },
              h("span", { text: this.t("settings.account.signedInAs", { name: who }) }),
              auth?.user_email && auth.user_email !== who ? h("span", { class: "muted", text: auth.user_email }) : null,
            ),
            h(
              "div",
              { class: "row" },
              this.button(this.t("settings.account.signOut"), () => this.ask({ key: "settings.account.confirmSignOut" }, this.t("settings.account.signOut"), () => void this.app.signOut()), {
                key: "sign-out",
                class: "danger",
              }),
            ),
          )
        : null,
      this.accountView.el,
      this.consentView.el,
      h("div", { class: "card" }, h("h2", { text: this.t("settings.connection") }), this.proxyForm(s), this.clientForm(s, true)),
      aboutCard(this.kit()),
    );
  }

  private kit(): ViewKit {
    return {
      app: this.app,
      t: (key, params) => this.t(key, params),
      button: (label, onClick, opts) => this.button(label, onClick, opts),
      failure: (msg, opts) => this.failure(msg, opts),
    };
  }

  private field(label: string, control: Child): HTMLElement {
    return h("div", { class: "field" }, h("span", { class: "field-label", text: label }), control);
  }

  private languageChoice(lang: Language): HTMLElement {
    return this.choice("lang", lang, [
      ["zh", this.t("lang.zh")],
      ["en", this.t("lang.en")],
    ], (v) => void this.app.setLanguage(v));
  }

  // ---- sign-in and connection forms ----

  private proxyForm(s: AppState): HTMLElement {
    const p = s.proxy;
    const modes: Array<[string, string]> = [
      ["system", this.t("proxy.mode.system")],
      ["none", this.t("proxy.mode.none")],
      ["custom", this.t("proxy.mode.custom")],
    ];
    return h(
      "form",
      { class: "form proxy", on: { submit: (ev) => { ev.preventDefault(); void this.app.saveProxy(); } } },
      h("h3", { text: this.t("proxy.title") }),
      this.choice("proxy", p.mode, modes as Array<[string, string]>, (v) => this.app.updateProxy({ mode: v })),
      p.mode === "custom"
        ? h(
            "label",
            { class: "input" },
            h("span", { text: this.t("proxy.url") }),
            h("input", {
              type: "text",
              key: "proxy-url",
              value: p.url,
              placeholder: this.t("proxy.urlPlaceholder"),
              autocomplete: "off",
              spellcheck: false,
              on: { input: (ev) => this.app.updateProxy({ url: (ev.target as HTMLInputElement).value }, true) },
            }),
          )
        : null,
      p.error ? this.failure(p.error) : null,
      p.notice ? h("p", { class: "form-ok", text: this.m(p.notice) }) : null,
      h("div", { class: "row" }, h("button", { type: "submit", class: "btn", key: "proxy-save", disabled: p.busy, text: this.t("proxy.save") })),
    );
  }

  private clientForm(s: AppState, inSettings: boolean): Child {
    const si = s.signIn;
    const configured = s.auth?.configured ?? false;
    const open = si.clientOpen || !configured;
    return h(
      "div",
      { class: "client" },
      configured
        ? h("button", { type: "button", class: "link", key: "client-toggle", text: this.t("signin.client.toggle"), aria: { expanded: String(open) }, on: { click: () => this.app.toggleClientForm() } })
        : h("p", { class: "muted", text: this.t("signin.notConfigured") }),
      open
        ? h(
            "form",
            { class: "form", on: { submit: (ev) => { ev.preventDefault(); void this.app.saveClientAndSignIn(); } } },
            inSettings ? h("h3", { text: this.t("signin.client.title") }) : null,
            h(
              "label",
              { class: "input" },
              h("span", { text: this.t("signin.client.id") }),
              h("input", { type: "text", key: "client-id", value: si.clientId, autocomplete: "off", spellcheck: false, on: { input: (ev) => this.app.updateSignIn({ clientId: (ev.target as HTMLInputElement).value }) } }),
            ),
            h(
              "label",
              { class: "input" },
              h("span", { text: this.t("signin.client.secret") }),
              h("input", { type: "password", key: "client-secret", value: si.clientSecret, autocomplete: "off", on: { input: (ev) => this.app.updateSignIn({ clientSecret: (ev.target as HTMLInputElement).value }) } }),
            ),
            h("div", { class: "row" }, h("button", { type: "submit", class: "btn primary", key: "client-save", disabled: si.busy, text: this.t("signin.client.save") })),
            this.clientHelp(),
          )
        : null,
    );
  }

  /** How to make an OAuth client of one's own, folded under "How do I get one?". */
  private clientHelp(): HTMLElement {
    const steps = (["signin.help.1", "signin.help.2", "signin.help.3", "signin.help.4", "signin.help.5"] as const).map((k) => h("li", { text: this.t(k) }));
    return h(
      "details",
      { class: "client-help", key: "client-help" },
      h("summary", { text: this.t("signin.help.title") }),
      h("ol", {}, steps),
      h("p", { class: "muted small", text: this.t("signin.help.expect") }),
      h("p", { class: "muted small", text: this.t("signin.help.readme") }),
      h("a", { href: "https://console.cloud.google.com/apis/credentials", class: "link", key: "client-console", text: this.t("signin.help.console") }),
    );
  }

  private fullScreen(s: AppState): Child {
    if (s.screen === "no_bridge") {
      return h("div", { class: "center-card" }, this.mark(), h("h1", { text: this.t("bridge.title") }), h("p", { class: "muted", text: this.t("bridge.body") }));
    }
    if (s.screen === "connecting") {
      return h(
        "div",
        { class: "center-card" },
        this.mark(),
        s.startError
          ? [
              this.failure(s.startError),
              h("div", { class: "row center" }, this.button(this.t("start.retry"), () => void this.app.loadAccount(), { class: "primary", key: "retry" })),
            ]
          : h("p", { class: "muted", text: this.t("loading") }),
      );
    }
    const si = s.signIn;
    const configured = s.auth?.configured ?? false;
    return h(
      "div",
      { class: "center-card signin" },
      h("div", { class: "signin-top" }, this.languageChoice(s.lang), this.button(this.t("nav.settings"), () => this.app.show("settings"), { icon: "gear", iconOnly: true, key: "signin-settings" })),
      this.mark(),
      h("h1", { text: this.t("signin.title") }),
      h("p", { class: "muted", text: this.t("signin.body") }),
      si.error ? this.failure(si.error) : null,
      si.notice ? h("p", { class: "form-ok", text: this.m(si.notice) }) : null,
      si.busy ? h("p", { class: "waiting", text: this.t("signin.waiting") }) : null,
      configured ? h("div", { class: "row center" }, this.button(this.t("signin.button"), () => void this.app.signIn(), { class: "primary big", key: "sign-in", disabled: si.busy })) : null,
      this.clientForm(s, false),
      h("details", { class: "proxy-details" }, h("summary", { text: this.t("proxy.title") }), this.proxyForm(s)),
    );
  }

  // ---- overlay: editor and confirmations ----

  private overlay(s: AppState): Child {
    if (this.confirmation) return this.confirmDialog(this.confirmation);
    const shell = isShellScreen(s.screen);
    if (s.screen === "calendar" && s.calendar.edit) return this.eventEditor(s, s.calendar.edit);
    if (!s.editor || !shell) return null;
    return this.editor(s, s.editor);
  }

  private confirmDialog(c: Confirmation): HTMLElement {
    const close = () => this.closeConfirmation();
    const dialog = h(
      "div",
      { class: "dialog small", role: "alertdialog", aria: { modal: "true" } },
      h("p", { text: this.m(c.msg) }),
      h(
        "div",
        { class: "row end" },
        this.button(this.t("editor.cancel"), close, { key: "confirm-cancel" }),
        this.button(c.confirm, () => { close(); c.run(); }, { class: "danger solid", key: "confirm-ok" }),
      ),
    );
    queueMicrotask(() => dialog.querySelector<HTMLElement>('[data-key="confirm-ok"]')?.focus());
    return h("div", { class: "backdrop", on: { click: (ev) => { if (ev.target === ev.currentTarget) close(); } } }, dialog);
  }

  private editor(s: AppState, e: EditorState): HTMLElement {
    const parent = e.parent && e.mode === "create" ? this.app.findTask(e.parent) : undefined;
    const heading = e.mode === "edit" ? this.t("editor.editTitle") : parent ? this.t("editor.createSubtaskTitle", { parent: parent.title }) : this.t("editor.createTitle");
    const title = h("input", {
      type: "text",
      key: "ed-title",
      value: e.draft.title,
      placeholder: this.t("editor.title"),
      disabled: e.busy,
      on: { input: (ev) => this.app.updateDraft("title", (ev.target as HTMLInputElement).value) },
    });
    const dialog = h(
      "form",
      {
        class: "dialog",
        role: "dialog",
        aria: { modal: "true", label: heading },
        on: { submit: (ev) => { ev.preventDefault(); void this.app.submitEditor(); } },
      },
      h("h2", { text: heading }),
      e.error ? this.failure(e.error) : null,
      h("label", { class: "input" }, h("span", { text: this.t("editor.title") }), title),
      h(
        "label",
        { class: "input" },
        h("span", { text: this.t("editor.notes") }),
        h("textarea", { key: "ed-notes", value: e.draft.notes, disabled: e.busy, on: { input: (ev) => this.app.updateDraft("notes", (ev.target as HTMLTextAreaElement).value) } }),
      ),
      h(
        "div",
        { class: "input due-row" },
        h("label", { for: "ed-due", text: this.t("editor.due") }),
        h("input", { type: "date", id: "ed-due", key: "ed-due", value: e.draft.due, disabled: e.busy, on: { input: (ev) => this.app.updateDraft("due", (ev.target as HTMLInputElement).value), change: (ev) => this.app.updateDraft("due", (ev.target as HTMLInputElement).value) } }),
        e.draft.due
          ? this.button(this.t("editor.clearDue"), () => {
              this.app.updateDraft("due", "");
              const input = dialog.querySelector<HTMLInputElement>("#ed-due");
              if (input) input.value = "";
            }, { class: "link", key: "ed-clear-due" })
          : null,
      ),
      h(
        "div",
        { class: "row end" },
        this.button(this.t("editor.cancel"), () => this.app.closeEditor(), { key: "ed-cancel" }),
        h("button", { type: "submit", class: "btn primary", key: "ed-save", disabled: e.busy, text: this.t("editor.save") }),
      ),
    );
    if (!e.busy) queueMicrotask(() => title.focus());
    // No close on a click beside the dialog: a stray click must not throw away what was typed.
    return h("div", { class: "backdrop" }, dialog);
  }

  // ---- notice ----

  private notice(s: AppState): Child {
    const n = s.notice;
    if (!n) return null;
    return h(
      "div",
      { class: `notice ${n.kind}` },
      h(
        "div",
        { class: "notice-body" },
        h("span", { text: this.m(n.msg) }),
        detailsOf(n.msg)
          ? h("details", { class: "failure-details" }, h("summary", { text: this.t("err.details") }), h("pre", { text: detailsOf(n.msg)! }))
          : null,
      ),
      this.button(this.t("err.dismiss"), () => this.app.dismissNotice(), { icon: "close", iconOnly: true, key: "notice-close" }),
    );
  }

  // ---- keyboard ----

  private onKey(ev: KeyboardEvent): void {
    const s = this.app.state;
    if (ev.key === "Escape") {
      if (this.confirmation) this.closeConfirmation();
      else if (this.menuOpen) this.setMenu(false);
      else if (s.screen === "calendar" && s.calendar.edit) this.app.closeEvent();
      else if (s.editor) this.app.closeEditor();
      else if (isUpdateScreen(s.screen)) backToSettings({ app: this.app }, s.screen);
      return;
    }
    const target = ev.target as HTMLElement | null;
    const typing = target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable);
    if (typing || ev.ctrlKey || ev.metaKey || ev.altKey) return;
    if (ev.key === "n" && s.screen === "home" && !s.editor && !this.confirmation) {
      ev.preventDefault();
      this.app.openCreate(null, "shortcut");
    }
  }
}

/** The task id of the row an element belongs to, or null outside task rows. */
function rowTaskId(el: HTMLElement | null): string | null {
  const key = el?.closest<HTMLElement>(".task-row")?.dataset.key;
  return key && key.startsWith("row-") ? key.slice(4) : null;
}

/** Signed in, nothing fetched yet, and the first run has not failed: the lists are on their way. */
function firstSync(s: AppState): boolean {
  const snap = s.snapshot;
  return !!snap && snap.task_lists.length === 0 && snap.last_synced_at === null && syncFailure(s) === null;
}

function isShellScreen(screen: AppState["screen"]): boolean {
  return screen === "home" || screen === "settings" || screen === "queue" || screen === "calendar" || isUpdateScreen(screen);
}

/** Google's colours are "#rrggbb"; anything else is not put into a style. */
function safeColor(color: string): string {
  return /^#[0-9a-fA-F]{3,8}$/.test(color) ? color : "transparent";
}

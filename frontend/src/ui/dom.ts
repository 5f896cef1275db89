// A few lines instead of a UI library: build elements from a tag, properties and children.
// Never touches innerHTML or the style attribute (the page's content security policy allows
// neither inline script nor inline style).

type Handler = (ev: Event) => void;

export interface Props {
  class?: string | false | null | undefined;
  key?: string;
  text?: string;
  title?: string;
  type?: string;
  value?: string;
  checked?: boolean;
  disabled?: boolean;
  placeholder?: string;
  name?: string;
  for?: string;
  id?: string;
  role?: string;
  href?: string;
  src?: string;
  alt?: string;
  autocomplete?: string;
  spellcheck?: boolean;
  selected?: boolean;
  tabindex?: number;
  draggable?: boolean;
  aria?: Record<string, string>;
  /** CSS custom properties, set through the CSSOM (allowed where a style attribute is not). */
  vars?: Record<string, string>;
  on?: Partial<Record<string, Handler>>;
}

export type Child = Node | string | null | undefined | false | Child[];

export function h<K extends keyof HTMLElementTagNameMap>(tag: K, props: Props = {}, ...children: Child[]): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  if (props.class) el.className = props.class;
  if (props.key) el.dataset.key = props.key;
  if (props.text !== undefined) el.textContent = props.text;
  if (props.title !== undefined) el.title = props.title;
  if (props.id !== undefined) el.id = props.id;
  if (props.role !== undefined) el.setAttribute("role", props.role);
  if (props.tabindex !== undefined) el.tabIndex = props.tabindex;
  if (props.draggable !== undefined) el.draggable = props.draggable;
  if (props.aria) for (const [k, v] of Object.entries(props.aria)) el.setAttribute(`aria-${k}`, v);
  const anyEl = el as unknown as Record<string, unknown>;
  for (const k of ["type", "value", "placeholder", "name", "href", "src", "alt", "autocomplete"] as const) {
    if (props[k] !== undefined) anyEl[k] = props[k];
  }
  if (props.for !== undefined) (el as unknown as HTMLLabelElement).htmlFor = props.for;
  if (props.checked !== undefined) anyEl.checked = props.checked;
  if (props.selected !== undefined) anyEl.selected = props.selected;
  if (props.disabled !== undefined) anyEl.disabled = props.disabled;
  if (props.spellcheck !== undefined) el.spellcheck = props.spellcheck;
  if (props.vars) for (const [k, v] of Object.entries(props.vars)) el.style.setProperty(k, v);
  if (props.on) for (const [name, fn] of Object.entries(props.on)) if (fn) el.addEventListener(name, fn);
  append(el, children);
  return el;
}

function append(parent: Node, children: Child[]): void {
  for (const c of children) {
    if (c === null || c === undefined || c === false) continue;
    if (Array.isArray(c)) append(parent, c);
    else parent.appendChild(typeof c === "string" ? document.createTextNode(c) : c);
  }
}

/** Replaces a container's content, keeping keyboard focus (and a text field's caret) on the element with the same key. */
export function fill(container: Element, ...children: Child[]): void {
  const active = document.activeElement as HTMLElement | null;
  const key = active && container.contains(active) ? active.dataset.key : undefined;
  const caret = key ? caretOf(active!) : null;
  const fragment = document.createDocumentFragment();
  append(fragment, children);
  container.replaceChildren(fragment);
  if (key) {
    const again = container.querySelector<HTMLElement>(`[data-key="${CSS.escape(key)}"]`);
    again?.focus();
    if (again && caret) restoreCaret(again, caret);
  }
}

interface Caret {
  start: number;
  end: number;
  direction: "forward" | "backward" | "none";
  scrollTop: number;
}

/** Only text fields have one (an e-mail or date field answers null). */
function caretOf(el: HTMLElement): Caret | null {
  if (!(el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement)) return null;
  if (el.selectionStart === null || el.selectionEnd === null) return null;
  return { start: el.selectionStart, end: el.selectionEnd, direction: el.selectionDirection ?? "none", scrollTop: el.scrollTop };
}

function restoreCaret(el: HTMLElement, caret: Caret): void {
  if (!(el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) || el.selectionStart === null) return;
  el.setSelectionRange(caret.start, caret.end, caret.direction);
  el.scrollTop = caret.scrollTop;
}

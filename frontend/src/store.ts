// A minimal observable state holder: the controller writes, the view reads and re-renders.

export type Listener<S> = (state: S) => void;

export class Store<S extends object> {
  private current: S;
  private readonly listeners = new Set<Listener<S>>();

  constructor(initial: S) {
    this.current = initial;
  }

  get state(): S {
    return this.current;
  }

  /**
   * Replaces the given top-level members. A quiet update (typing into a form) changes the
   * state without asking the view to redraw, so the field being typed in keeps its focus.
   */
  set(patch: Partial<S> | ((s: S) => Partial<S>), quiet = false): void {
    const delta = typeof patch === "function" ? patch(this.current) : patch;
    this.current = { ...this.current, ...delta };
    if (!quiet) for (const l of this.listeners) l(this.current);
  }

  subscribe(listener: Listener<S>): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

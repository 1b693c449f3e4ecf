// Undo and redo of the case: each step a whole state of the fields, so that
// an undo restores every value that step changed at once.

export class UndoStack<T> {
  private past: T[] = [];
  private future: T[] = [];

  constructor(
    private present: T,
    private readonly same: (a: T, b: T) => boolean,
    private readonly limit = 500,
  ) {}

  get current(): T {
    return this.present;
  }
  get canUndo(): boolean {
    return this.past.length > 0;
  }
  get canRedo(): boolean {
    return this.future.length > 0;
  }

  // A new state as one step; a state equal to the present is no step.
  push(state: T): void {
    if (this.same(state, this.present)) return;
    this.past.push(this.present);
    if (this.past.length > this.limit) this.past.shift();
    this.present = state;
    this.future = [];
  }

  // Replaces the present without a step (a field still being typed in).
  replace(state: T): void {
    this.present = state;
  }

  undo(): T | undefined {
    const state = this.past.pop();
    if (state === undefined) return undefined;
    this.future.push(this.present);
    this.present = state;
    return state;
  }

  redo(): T | undefined {
    const state = this.future.pop();
    if (state === undefined) return undefined;
    this.past.push(this.present);
    this.present = state;
    return state;
  }
}

// The rows that a panel's user adds and removes, a solve's inputs and a
// Monte Carlo's varied inputs, written once: each row a fieldset with its
// legend and a Remove button, at most so many, and its controls named by
// the members of the request they make ("solve[1].lo", "vary[0].dist"), so
// that an error follows its row wherever it moved. A member may name
// several controls: "solve[1]", the bracket, is its "From" and its "To".

import { button, h } from "../dom";
import type { Field } from "./ui";

// The controls of a panel found by the member of the request each makes.
export interface MemberControls {
  controlsOf(member: string): Field<HTMLElement>[];
  controls(): Field<HTMLElement>[];
}

export interface Row {
  // What the row shows, in order.
  parts: Node[];
  // Its controls by member, the row being the i-th.
  members(i: number): [string, Field<HTMLElement>][];
}

export interface RowSpec<R extends Row, I> {
  max: number;
  cls: string;
  legend: (i: number) => string;
  make: (init: I) => R;
}

export class RowList<R extends Row, I> implements MemberControls {
  readonly list = h("div", { class: "st-rows" });
  readonly add: HTMLButtonElement;
  private entries: { row: R; node: HTMLElement; legend: HTMLElement }[] = [];

  constructor(
    private readonly spec: RowSpec<R, I>,
    addLabel: string,
    blank: I,
  ) {
    this.add = button(addLabel, { class: "st-button" }, () => this.append(blank));
  }

  get rows(): R[] {
    return this.entries.map((e) => e.row);
  }

  append(init: I): void {
    if (this.entries.length >= this.spec.max) return;
    const row = this.spec.make(init);
    const legend = h("legend", {});
    const node = h("fieldset", { class: `st-row ${this.spec.cls}` }, legend, ...row.parts);
    const entry = { row, node, legend };
    node.append(
      button("Remove", { class: "st-button" }, () => {
        this.entries = this.entries.filter((e) => e !== entry);
        node.remove();
        this.renumber();
      }),
    );
    this.entries.push(entry);
    this.list.append(node);
    this.renumber();
  }

  private renumber(): void {
    this.entries.forEach((e, i) => (e.legend.textContent = this.spec.legend(i)));
    this.add.disabled = this.entries.length >= this.spec.max;
  }

  controlsOf(member: string): Field<HTMLElement>[] {
    return this.entries.flatMap((e, i) => e.row.members(i).filter(([m]) => m === member).map(([, f]) => f));
  }

  controls(): Field<HTMLElement>[] {
    return [...new Set(this.entries.flatMap((e, i) => e.row.members(i).map(([, f]) => f)))];
  }
}

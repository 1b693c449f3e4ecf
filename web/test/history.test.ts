import { expect, it } from "vitest";
import { UndoStack } from "../src/history";

const same = (a: string, b: string) => a === b;

it("undoes and redoes steps in order; a new step drops the redo", () => {
  const stack = new UndoStack<string>("a", same);
  expect([stack.canUndo, stack.canRedo]).toEqual([false, false]);
  expect(stack.undo()).toBeUndefined();
  stack.push("b");
  stack.push("c");
  expect([stack.undo(), stack.undo(), stack.undo()]).toEqual(["b", "a", undefined]);
  expect(stack.current).toBe("a");
  expect([stack.redo(), stack.current, stack.canRedo]).toEqual(["b", "b", true]);
  stack.push("d");
  expect([stack.canRedo, stack.redo(), stack.current]).toEqual([false, undefined, "d"]);
  expect([stack.undo(), stack.undo()]).toEqual(["b", "a"]);
});

it("merges typing into one step, and a state like the present is no step", () => {
  const stack = new UndoStack<string>("2.0", same);
  stack.push("2");
  stack.replace("2.");
  stack.replace("2.5");
  stack.push("2.5");
  expect(stack.undo()).toBe("2.0");
  expect(stack.canUndo).toBe(false);
});

it("keeps at most its limit of steps", () => {
  const stack = new UndoStack(0, (a, b) => a === b, 3);
  for (let i = 1; i <= 5; i++) stack.push(i);
  const undone: number[] = [];
  for (let s = stack.undo(); s !== undefined; s = stack.undo()) undone.push(s);
  expect(undone).toEqual([4, 3, 2]);
});

import { expect, test } from "vitest";
import { keyCaps } from "./keycaps";

test.each([
  ["Ctrl+Shift+A", "other", ["⌃", "⇧", "A"]],
  ["Ctrl+Shift+A", "linux", ["Ctrl", "⇧", "A"]],
  ["Cmd+Alt+F5", "other", ["⌘", "⌥", "F5"]],
  ["PrintScreen", "linux", ["PrintScreen"]],
  ["Ctrl+PrintScreen", "other", ["⌃", "PrintScreen"]],
  ["Ctrl+PrintScreen", "linux", ["Ctrl", "PrintScreen"]],
  ["", "linux", []],
] as const)("%j on %s shows the caps %j", (hotkey, desktop, caps) => {
  expect(keyCaps(hotkey, desktop)).toEqual(caps);
});

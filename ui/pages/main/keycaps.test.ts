import { expect, test } from "vitest";
import { keyCaps } from "./keycaps";

test.each([
  ["Ctrl+Shift+A", ["⌃", "⇧", "A"]],
  ["Cmd+Alt+F5", ["⌘", "⌥", "F5"]],
  ["PrintScreen", ["PrintScreen"]],
  ["Ctrl+PrintScreen", ["⌃", "PrintScreen"]],
  ["", []],
])("%j shows the caps %j", (hotkey, caps) => {
  expect(keyCaps(hotkey)).toEqual(caps);
});

import { describe, expect, test } from "vitest";
import { matchKey, type KeyInput } from "./keys";

const key = (k: string, code: string, mods: Partial<KeyInput> = {}): KeyInput => ({
  key: k,
  code,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("editor shortcuts", () => {
  test.each([
    ["Ctrl+Z", key("z", "KeyZ", { ctrlKey: true }), { id: "undo" }],
    ["Meta+Z", key("z", "KeyZ", { metaKey: true }), { id: "undo" }],
    ["Ctrl+Shift+Z", key("Z", "KeyZ", { ctrlKey: true, shiftKey: true }), { id: "redo" }],
    ["Ctrl+Y", key("y", "KeyY", { ctrlKey: true }), { id: "redo" }],
    ["Ctrl+C on a Cyrillic layout", key("с", "KeyC", { ctrlKey: true }), { id: "copy" }],
    ["Ctrl+S", key("s", "KeyS", { ctrlKey: true }), { id: "save" }],
    ["Ctrl+Alt+Z", key("z", "KeyZ", { ctrlKey: true, altKey: true }), null],
    ["Ctrl+Q", key("q", "KeyQ", { ctrlKey: true }), null],
    ["Shift+V", key("V", "KeyV", { shiftKey: true }), { id: "tool", tool: "select" }],
    ["V on a Cyrillic layout", key("м", "KeyV"), { id: "tool", tool: "select" }],
    ["typed b on a moved key", key("b", "KeyN"), { id: "tool", tool: "blur" }],
    ["Alt+R", key("r", "KeyR", { altKey: true }), null],
    ["Ctrl+R", key("r", "KeyR", { ctrlKey: true }), null],
    ["Delete", key("Delete", "Delete"), { id: "delete" }],
    ["Backspace", key("Backspace", "Backspace"), { id: "delete" }],
    ["Ctrl+Backspace", key("Backspace", "Backspace", { ctrlKey: true }), null],
    ["Escape", key("Escape", "Escape"), { id: "escape" }],
    ["X", key("x", "KeyX"), null],
  ])("%s", (_name, input, expected) => {
    expect(matchKey(input)).toEqual(expected);
  });
});

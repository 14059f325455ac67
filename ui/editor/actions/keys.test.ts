import { describe, expect, test } from "vitest";
import { matchKey, type KeyInput } from "./keys";
import { ACTION_TABLE } from "./table";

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
    ["Ctrl+Z", key("z", "KeyZ", { ctrlKey: true }), "undo"],
    ["Meta+Z", key("z", "KeyZ", { metaKey: true }), "undo"],
    ["Ctrl+Shift+Z", key("Z", "KeyZ", { ctrlKey: true, shiftKey: true }), "redo"],
    ["Ctrl+Y", key("y", "KeyY", { ctrlKey: true }), "redo"],
    ["Ctrl+C on a Cyrillic layout", key("с", "KeyC", { ctrlKey: true }), "copy"],
    ["Ctrl+S", key("s", "KeyS", { ctrlKey: true }), "save"],
    ["Ctrl+Alt+Z", key("z", "KeyZ", { ctrlKey: true, altKey: true }), null],
    ["Ctrl+Q", key("q", "KeyQ", { ctrlKey: true }), null],
    ["Shift+V", key("V", "KeyV", { shiftKey: true }), "tool select"],
    ["V on a Cyrillic layout", key("м", "KeyV"), "tool select"],
    ["typed b on a moved key", key("b", "KeyN"), "tool blur"],
    ["Alt+R", key("r", "KeyR", { altKey: true }), null],
    ["Ctrl+R", key("r", "KeyR", { ctrlKey: true }), null],
    ["Delete", key("Delete", "Delete"), "delete"],
    ["Backspace", key("Backspace", "Backspace"), "delete"],
    ["Ctrl+Backspace", key("Backspace", "Backspace", { ctrlKey: true }), null],
    ["Escape", key("Escape", "Escape"), "escape"],
    ["X", key("x", "KeyX"), null],
  ])("%s", (_name, input, expected) => {
    const m = matchKey(input);
    expect(m && ("action" in m ? m.action.id : `tool ${m.tool}`)).toBe(expected);
  });

  test("every key of the action table reaches its action", () => {
    for (const a of ACTION_TABLE)
      for (const k of a.keys) {
        const parts = k.split("+");
        const name = parts.at(-1)!;
        const input = key(name.length > 1 ? name : name.toLowerCase(), name.length > 1 ? name : `Key${name}`, {
          ctrlKey: parts.includes("Ctrl"),
          shiftKey: parts.includes("Shift"),
        });
        expect(matchKey(input), k).toEqual({ action: a });
      }
  });
});

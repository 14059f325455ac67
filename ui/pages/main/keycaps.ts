import { DESKTOP, type Desktop } from "../../shell/desktop";

const SYMBOLS: Record<string, string> = { Cmd: "⌘", Shift: "⇧", Ctrl: "⌃", Alt: "⌥" };
/** Linux keyboards say Ctrl; the caret sign means nothing there. */
const LINUX_SYMBOLS: Record<string, string> = { ...SYMBOLS, Ctrl: "Ctrl" };

/** A hotkey text as key caps: split at "+", modifiers as their symbols. */
export function keyCaps(hotkey: string, desktop: Desktop = DESKTOP): string[] {
  if (hotkey === "") return [];
  const symbols = desktop === "linux" ? LINUX_SYMBOLS : SYMBOLS;
  return hotkey.split("+").map((part) => symbols[part] ?? part);
}

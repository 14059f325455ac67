const SYMBOLS: Record<string, string> = { Cmd: "⌘", Shift: "⇧", Ctrl: "⌃", Alt: "⌥" };

/** A hotkey text as key caps: split at "+", modifiers as their symbols. */
export function keyCaps(hotkey: string): string[] {
  if (hotkey === "") return [];
  return hotkey.split("+").map((part) => SYMBOLS[part] ?? part);
}

// Keyboard shortcuts of the editor. A letter matches the key in that place of a US
// layout or the typed character, so they work on any layout; Ctrl means Ctrl or Meta.
import { TOOLS, type ToolId } from "../catalog";

export interface KeyInput {
  readonly key: string;
  readonly code: string;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly altKey: boolean;
  readonly shiftKey: boolean;
}

export type KeyAction =
  | { readonly id: "escape" }
  | { readonly id: "undo" }
  | { readonly id: "redo" }
  | { readonly id: "copy" }
  | { readonly id: "save" }
  | { readonly id: "delete" }
  | { readonly id: "tool"; readonly tool: ToolId };

/** True when the event is the letter (by physical key or by typed character). */
export function isLetter(e: KeyInput, letter: string): boolean {
  const up = letter.toUpperCase();
  return e.code === `Key${up}` || e.key.toUpperCase() === up;
}

export function matchKey(e: KeyInput): KeyAction | null {
  const ctrl = e.ctrlKey || e.metaKey;
  if (ctrl) {
    if (e.altKey) return null;
    if (isLetter(e, "z")) return { id: e.shiftKey ? "redo" : "undo" };
    if (isLetter(e, "y")) return { id: "redo" };
    if (isLetter(e, "c")) return { id: "copy" };
    if (isLetter(e, "s")) return { id: "save" };
    return null;
  }
  if (e.key === "Escape") return { id: "escape" };
  if (e.key === "Delete" || e.key === "Backspace") return { id: "delete" };
  if (e.altKey) return null;
  // Physical position first: on a Cyrillic layout the V key types "м".
  const byCode = TOOLS.find((t) => e.code === `Key${t.key}`);
  if (byCode) return { id: "tool", tool: byCode.id };
  const byChar = TOOLS.find((t) => e.key.toUpperCase() === t.key);
  return byChar ? { id: "tool", tool: byChar.id } : null;
}

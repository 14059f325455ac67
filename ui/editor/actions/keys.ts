// Keyboard shortcuts of the editor: the action table's keys and the tools' letters.
// A letter matches the key in that place of a US layout or the typed character, so
// they work on any layout; Ctrl means Ctrl or Meta. The binding with the most
// modifiers wins, so Ctrl+Shift+Z redoes while Ctrl+Z undoes.
import { TOOLS, type ToolId } from "../catalog";
import { ACTION_TABLE, type EditorAction } from "./table";

export interface KeyInput {
  readonly key: string;
  readonly code: string;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly altKey: boolean;
  readonly shiftKey: boolean;
}

export type KeyMatch = { readonly action: EditorAction } | { readonly tool: ToolId };

/** True when the event is the letter (by physical key or by typed character). */
export function isLetter(e: KeyInput, letter: string): boolean {
  const up = letter.toUpperCase();
  return e.code === `Key${up}` || e.key.toUpperCase() === up;
}

interface Binding {
  readonly ctrl: boolean;
  readonly shift: boolean;
  /** A single letter, or a key name such as "Escape". */
  readonly key: string;
  readonly to: KeyMatch;
}

function parse(text: string, to: KeyMatch): Binding {
  const parts = text.split("+");
  return { ctrl: parts.includes("Ctrl"), shift: parts.includes("Shift"), key: parts.at(-1)!, to };
}

const BINDINGS: readonly Binding[] = [
  ...ACTION_TABLE.flatMap((action) => action.keys.map((k) => parse(k, { action }))),
  ...TOOLS.map((t) => parse(t.key, { tool: t.id })),
].sort((a, b) => Number(b.shift) - Number(a.shift));

/**
 * Letters need Alt up and Ctrl as written; Shift only when written. Named keys
 * (Escape, Delete) need Ctrl up and ignore the rest.
 */
function matches(b: Binding, e: KeyInput): boolean {
  const ctrl = e.ctrlKey || e.metaKey;
  if (ctrl !== b.ctrl) return false;
  if (b.key.length > 1) return e.key === b.key;
  if (e.altKey || (b.shift && !e.shiftKey)) return false;
  return isLetter(e, b.key);
}

function byPosition(b: Binding, e: KeyInput): boolean {
  return b.key.length > 1 || e.code === `Key${b.key.toUpperCase()}`;
}

export function matchKey(e: KeyInput): KeyMatch | null {
  const found = BINDINGS.filter((b) => matches(b, e));
  // Physical position first: on a Cyrillic layout the V key types "м".
  return (found.find((b) => byPosition(b, e)) ?? found[0])?.to ?? null;
}

// Text: idle → text entry on a press; Enter (commit) or Escape (discard) → idle.
import type { Point } from "../model/records";
import { IDENTITY, newId, type Obj } from "../model/records";
import type { Tool, ToolSettings } from "./machine";

export interface TextBox {
  readonly x: number;
  readonly y: number;
  readonly fontSize: number;
  readonly colour: string;
}

export function openBox(p: Point, s: ToolSettings): TextBox {
  return { x: p.x, y: p.y, fontSize: s.size.fontSize, colour: s.colour };
}

export const text: Tool = {
  movesObjects: false,
  press: (p, _target, s) => ({ textBox: openBox(p, s) }),
};

/** The text object a box leaves behind; nothing for white space only. */
export function commitBox(box: TextBox, text: string): Obj | null {
  if (text.trim() === "") return null;
  return {
    id: newId(),
    kind: "text",
    geometry: { type: "text", x: box.x, y: box.y, text, fontSize: box.fontSize },
    style: { fill: box.colour, width: 0 },
    placement: IDENTITY,
  };
}

export type BoxKey = "commit" | "newline" | "discard" | null;

/** Keys inside the box: Enter commits, Shift+Enter breaks the line, Escape discards. */
export function boxKey(e: { key: string; shiftKey: boolean; isComposing?: boolean }): BoxKey {
  if (e.isComposing) return null;
  if (e.key === "Enter") return e.shiftKey ? "newline" : "commit";
  if (e.key === "Escape") return "discard";
  return null;
}

// The tool table: each catalog entry with the machine that performs it.
import { TOOLS, type ToolEntry, type ToolId } from "../catalog";
import { blur } from "./blur";
import { arrow, line } from "./line";
import type { DrawingTool } from "./machine";
import { ellipse, rect } from "./shape";
import { highlighter, pen } from "./stroke";

/** `select` picks objects with the frame, `text` opens a text box, the rest draw. */
export type ToolMachine = DrawingTool | { readonly mode: "select" } | { readonly mode: "text" };

const MACHINES: Record<ToolId, ToolMachine> = {
  select: { mode: "select" },
  pen,
  line,
  arrow,
  rect,
  ellipse,
  highlighter,
  text: { mode: "text" },
  blur,
};

export interface Tool extends ToolEntry {
  readonly machine: ToolMachine;
}

export const TOOL_TABLE: readonly Tool[] = TOOLS.map((t) => ({ ...t, machine: MACHINES[t.id] }));

export function machineOf(id: ToolId): ToolMachine {
  return MACHINES[id];
}

// The tool table: each catalog entry with the tool that performs it.
import { TOOLS, type ToolEntry, type ToolId } from "../catalog";
import { blur } from "./blur";
import { arrow, line } from "./line";
import { drawingTool, type Tool } from "./machine";
import { select } from "./select";
import { ellipse, rect } from "./shape";
import { highlighter, pen } from "./stroke";
import { text } from "./text";

const BEHAVIOURS: Record<ToolId, Tool> = {
  select,
  pen: drawingTool(pen),
  line: drawingTool(line),
  arrow: drawingTool(arrow),
  rect: drawingTool(rect),
  ellipse: drawingTool(ellipse),
  highlighter: drawingTool(highlighter),
  text,
  blur: drawingTool(blur),
};

export interface ToolRecord extends ToolEntry {
  readonly tool: Tool;
}

export const TOOL_TABLE: readonly ToolRecord[] = TOOLS.map((t) => ({ ...t, tool: BEHAVIOURS[t.id] }));

export function toolOf(id: ToolId): Tool {
  return BEHAVIOURS[id];
}

// Select: a press on an object selects it, on empty surface clears the selection; a
// press on the frame's handles leaves it to the frame. Objects move only with this tool.
import type { Tool } from "./machine";

export const select: Tool = {
  movesObjects: true,
  press: (_p, target) => (target.on === "frame" ? null : { select: target.on === "object" ? target.id : null }),
};

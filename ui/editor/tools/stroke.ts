// Pen and highlighter: every move appends its point, no thinning.
import { grownBounds, pairs, tooSmall } from "../model/geometry";
import { IDENTITY, newId, type Obj } from "../model/records";
import type { DrawingTool } from "./machine";

function stroke(kind: "pen" | "highlighter"): DrawingTool {
  return {
    needsDrag: false,
    start: (p, s) => ({
      id: newId(),
      kind,
      geometry: { type: "points", points: [p.x, p.y] },
      style: { stroke: s.colour, width: kind === "pen" ? s.size.stroke : s.size.highlighter },
      placement: IDENTITY,
    }),
    drag: (obj, _p, q) =>
      obj.geometry.type === "points"
        ? { ...obj, geometry: { type: "points", points: [...obj.geometry.points, q.x, q.y] } }
        : obj,
    finish: (obj: Obj) => {
      // A pen click leaves a dot; the highlighter follows the size rule of every shape.
      if (kind === "pen" || obj.geometry.type !== "points") return obj;
      return tooSmall(grownBounds(pairs(obj.geometry.points), obj.style.width)) ? null : obj;
    },
  };
}

export const pen = stroke("pen");
export const highlighter = stroke("highlighter");

// Line and arrow: two points, the press point and the pointer.
import { grownBounds, pairs, tooSmall } from "../model/geometry";
import { IDENTITY, newId } from "../model/records";
import type { DrawingTool } from "./machine";

function twoPoint(kind: "line" | "arrow"): DrawingTool {
  return {
    needsDrag: true,
    start: (p, s) => ({
      id: newId(),
      kind,
      geometry: { type: "points", points: [p.x, p.y, p.x, p.y] },
      style:
        kind === "arrow"
          ? { stroke: s.colour, fill: s.colour, width: s.size.stroke, head: s.size.arrowHead }
          : { stroke: s.colour, width: s.size.stroke },
      placement: IDENTITY,
    }),
    drag: (obj, p, q) => ({ ...obj, geometry: { type: "points", points: [p.x, p.y, q.x, q.y] } }),
    finish: (obj) => {
      if (obj.geometry.type !== "points") return null;
      const b = grownBounds(pairs(obj.geometry.points), obj.style.width, obj.style.head ?? 0);
      return tooSmall(b) ? null : obj;
    },
  };
}

export const line = twoPoint("line");
export const arrow = twoPoint("arrow");

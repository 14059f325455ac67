// Rectangle and ellipse: spanned between the press point and the pointer.
import { boxFrom, tooSmall } from "../model/geometry";
import { IDENTITY, newId, type Obj } from "../model/records";
import type { DrawingTool } from "./machine";

function bounds(obj: Obj) {
  const g = obj.geometry;
  const w = obj.style.width;
  if (g.type === "box") return { x: 0, y: 0, w: g.box.w + w, h: g.box.h + w };
  if (g.type === "oval") return { x: 0, y: 0, w: 2 * g.rx + w, h: 2 * g.ry + w };
  return { x: 0, y: 0, w: 0, h: 0 };
}

const finish = (obj: Obj) => (tooSmall(bounds(obj)) ? null : obj);

export const rect: DrawingTool = {
  needsDrag: true,
  start: (p, s) => ({
    id: newId(),
    kind: "rect",
    geometry: { type: "box", box: { x: p.x, y: p.y, w: 0, h: 0 } },
    style: { stroke: s.colour, width: s.size.stroke },
    placement: IDENTITY,
  }),
  drag: (obj, p, q) => ({ ...obj, geometry: { type: "box", box: boxFrom(p, q) } }),
  finish,
};

export const ellipse: DrawingTool = {
  needsDrag: true,
  start: (p, s) => ({
    id: newId(),
    kind: "ellipse",
    geometry: { type: "oval", cx: p.x, cy: p.y, rx: 0, ry: 0 },
    style: { stroke: s.colour, width: s.size.stroke },
    placement: IDENTITY,
  }),
  drag: (obj, p, q) => ({
    ...obj,
    geometry: {
      type: "oval",
      cx: (p.x + q.x) / 2,
      cy: (p.y + q.y) / 2,
      rx: Math.abs(q.x - p.x) / 2,
      ry: Math.abs(q.y - p.y) / 2,
    },
  }),
  finish,
};

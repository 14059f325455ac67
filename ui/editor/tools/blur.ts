// Pixelation: a dashed preview while dragging; on release the source pixels under
// it are pixelated once into the object's picture.
import { boxFrom } from "../model/geometry";
import { IDENTITY, newId } from "../model/records";
import type { DrawingTool } from "./machine";

export const MIN_BLUR = 4;

export const blur: DrawingTool = {
  needsDrag: false,
  start: (p, s) => ({
    id: newId(),
    kind: "blur",
    geometry: { type: "box", box: { x: p.x, y: p.y, w: 0, h: 0 } },
    // The block size rides along in the width.
    style: { width: s.size.block },
    placement: IDENTITY,
  }),
  drag: (obj, p, q) => ({ ...obj, geometry: { type: "box", box: boxFrom(p, q) } }),
  finish: (obj, env) => {
    if (obj.geometry.type !== "box") return null;
    const box = obj.geometry.box;
    if (box.w < MIN_BLUR || box.h < MIN_BLUR) return null;
    return { ...obj, geometry: { type: "picture", box, picture: env.pixelate(box, obj.style.width) } };
  },
};

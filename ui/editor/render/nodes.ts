// One scene-graph node per object kind, built from and updated to its record.
// Geometry is drawn in surface coordinates; the node's own position, scale and
// rotation are the record's placement.
import Konva from "konva";
import { arrowHead, pairs, smoothPath } from "../model/geometry";
import type { Obj, Point } from "../model/records";

import { TEXT_FONT } from "../catalog";
const FRAME_COLOUR = "#FF7A2E";

type Rect = { x: number; y: number; width: number; height: number };

function boundsOf(points: readonly Point[], grow: number): Rect {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x: x - grow / 2, y: y - grow / 2, width: Math.max(...xs) - x + grow, height: Math.max(...ys) - y + grow };
}

function strokeShape(obj: Obj): Konva.Shape {
  const shape = new Konva.Shape({
    sceneFunc(ctx, self) {
      const points = pairs(self.getAttr("points") as number[]);
      if (points.length === 0) return;
      ctx.beginPath();
      ctx.moveTo(points[0].x, points[0].y);
      // A single point still paints a round dot.
      if (points.length === 1) ctx.lineTo(points[0].x, points[0].y);
      for (const s of smoothPath(points)) {
        if ("c1" in s) ctx.bezierCurveTo(s.c1.x, s.c1.y, s.c2.x, s.c2.y, s.to.x, s.to.y);
        else if ("q" in s) ctx.quadraticCurveTo(s.q.x, s.q.y, s.to.x, s.to.y);
        else ctx.lineTo(s.to.x, s.to.y);
      }
      ctx.strokeShape(self);
    },
    lineCap: "round",
    lineJoin: "round",
  });
  shape.getSelfRect = () => boundsOf(pairs(shape.getAttr("points") as number[]), shape.strokeWidth());
  if (obj.kind === "highlighter") {
    shape.opacity(0.4);
    shape.globalCompositeOperation("multiply");
  }
  return shape;
}

function arrowShape(): Konva.Shape {
  const shape = new Konva.Shape({
    sceneFunc(ctx, self) {
      const [from, to] = pairs(self.getAttr("points") as number[]);
      const head = self.getAttr("head") as number;
      ctx.beginPath();
      ctx.moveTo(from.x, from.y);
      ctx.lineTo(to.x, to.y);
      ctx.strokeShape(self);
      const [tip, l, r] = arrowHead(from, to, head);
      ctx.beginPath();
      ctx.moveTo(tip.x, tip.y);
      ctx.lineTo(l.x, l.y);
      ctx.lineTo(r.x, r.y);
      ctx.closePath();
      ctx.fillStrokeShape(self);
    },
    lineCap: "round",
    lineJoin: "miter",
  });
  shape.getSelfRect = () => {
    const [from, to] = pairs(shape.getAttr("points") as number[]);
    return boundsOf([from, ...arrowHead(from, to, shape.getAttr("head") as number)], shape.strokeWidth() * 2);
  };
  return shape;
}

export function createNode(obj: Obj): Konva.Shape {
  let node: Konva.Shape;
  switch (obj.kind) {
    case "pen":
    case "highlighter":
      node = strokeShape(obj);
      break;
    case "arrow":
      node = arrowShape();
      break;
    case "line":
      node = new Konva.Line({ lineCap: "round", lineJoin: "round" });
      break;
    case "rect":
      node = new Konva.Rect();
      break;
    case "ellipse":
      node = new Konva.Ellipse({ radiusX: 0, radiusY: 0 });
      break;
    case "text":
      node = new Konva.Text({ fontFamily: TEXT_FONT, lineHeight: 1, align: "left" });
      break;
    case "blur":
      node =
        obj.geometry.type === "picture"
          ? new Konva.Image({ image: undefined, name: "blur" })
          : new Konva.Rect({
              name: "blur-preview",
              fill: "rgba(255,122,46,0.15)",
              stroke: FRAME_COLOUR,
              strokeWidth: 1,
              dash: [4, 4],
            });
      break;
  }
  node.id(obj.id);
  // Nothing here has a shadow or a fill and a stroke under opacity: drawing each shape
  // straight onto the layer looks the same and costs less.
  node.setAttrs({ perfectDrawEnabled: false, shadowForStrokeEnabled: false });
  updateNode(node, obj);
  return node;
}

export function updateNode(node: Konva.Shape, obj: Obj): void {
  const { placement: p, style: s, geometry: g } = obj;
  node.setAttrs({ x: p.x, y: p.y, scaleX: p.scaleX, scaleY: p.scaleY, rotation: p.rotation });
  if (obj.kind !== "blur" && obj.kind !== "text") node.setAttrs({ stroke: s.stroke, strokeWidth: s.width });
  if (obj.kind === "arrow") node.setAttrs({ fill: s.fill, head: s.head });
  switch (g.type) {
    case "points":
      node.setAttr("points", g.points);
      break;
    case "box":
      node.setAttrs({ offsetX: -g.box.x, offsetY: -g.box.y, width: g.box.w, height: g.box.h });
      break;
    case "oval":
      node.setAttrs({ offsetX: -g.cx, offsetY: -g.cy, radiusX: g.rx, radiusY: g.ry });
      break;
    case "text":
      node.setAttrs({ offsetX: -g.x, offsetY: -g.y, text: g.text, fontSize: g.fontSize, fill: s.fill });
      break;
    case "picture":
      node.setAttrs({ offsetX: -g.box.x, offsetY: -g.box.y, width: g.box.w, height: g.box.h, image: g.picture });
      break;
  }
}

export const FRAME = {
  borderStroke: FRAME_COLOUR,
  borderStrokeWidth: 1,
  anchorSize: 9,
  anchorStroke: FRAME_COLOUR,
  anchorFill: "#17150F",
  anchorCornerRadius: 2,
  rotateAnchorOffset: 50,
  keepRatio: true,
  flipEnabled: true,
  rotationSnaps: [],
  ignoreStroke: false,
};

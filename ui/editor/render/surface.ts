// The drawing surface: a background layer with the image and an annotation layer
// with the objects and the selection frame. It renders records and reports what
// the pointer did; it decides nothing about tools or history.
import Konva from "konva";
import { pixelateBlocks } from "../model/geometry";
import type { Box, EditorImage, Obj, Placement, Point, PressTarget, Scene } from "../model/records";
import { createNode, FRAME, updateNode } from "./nodes";
import { areaOf, SparingLayer, unite, type Area } from "./sparing-layer";

export interface SurfaceInput {
  readonly image: EditorImage;
  readonly displayW: number;
  readonly displayH: number;
  readonly exportRatio: number;
  /** The page shows the image under the surface already (the overlay's frozen frame). */
  readonly imageBeneath?: boolean;
}

export interface SurfaceEvents {
  press(p: Point, target: PressTarget): void;
  /** A finished drag or frame operation of one object. */
  placed(id: string, to: Placement): void;
}

export interface Surface {
  /** Resolves once the background image has loaded and is drawn. */
  readonly ready: Promise<void>;
  sync(scene: Scene, selected: string | null, movable: boolean): void;
  /**
   * Shows the surface at another size (the window was resized): the image and the
   * objects are scaled with it; surface coordinates and the export stay as they were.
   */
  resize(shownW: number, shownH: number): void;
  /** Shows the object in progress (null removes it). */
  draft(obj: Obj | null): void;
  /** The source's pixels under a surface box, pixelated in blocks of `block` image pixels. */
  pixelate(box: Box, block: number): CanvasImageSource;
  /** The flattened image at exactly the source's pixel size, as Base64 PNG. */
  exportPng(): Promise<string>;
  destroy(): void;
}

function placementOf(node: Konva.Node): Placement {
  return { x: node.x(), y: node.y(), scaleX: node.scaleX(), scaleY: node.scaleY(), rotation: node.rotation() };
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("image"));
    img.src = src;
  });
}

export function createSurface(container: HTMLDivElement, input: SurfaceInput, events: SurfaceEvents): Surface {
  const { displayW, displayH, exportRatio } = input;
  const stage = new Konva.Stage({ container, width: displayW, height: displayH });
  // The size the surface is shown at; objects keep their surface coordinates.
  let shown = { w: displayW, h: displayH };
  const background = input.imageBeneath ? null : new Konva.Layer({ listening: false });
  // The annotations: each change redraws only the area of the objects it touched.
  const annotations = new SparingLayer();
  // The selection frame, and the object being moved or transformed, lifted off
  // the annotations meanwhile: each frame redraws this layer alone, and only
  // where the object was and is.
  const top = new SparingLayer();
  top.clearsWhatItDrew = true;
  if (background) stage.add(background);
  stage.add(annotations, top);
  const frame = new Konva.Transformer(FRAME);
  top.add(frame);
  let lifted: { node: Konva.Node; index: number } | null = null;

  // Timings for the benchmark: from the surface's creation to its image drawn, and each export.
  const created = performance.now();
  const nodes = new Map<string, { node: Konva.Shape; obj: Obj }>();
  let draftNode: Konva.Shape | null = null;
  let source: HTMLImageElement | HTMLCanvasElement | null = null;

  const image = typeof input.image === "string" ? loadImage(input.image) : Promise.resolve(input.image);
  const ready = image.then((img) => {
    source = img;
    if (background) {
      background.add(new Konva.Image({ image: img, x: 0, y: 0, width: displayW, height: displayH }));
      background.draw();
    }
    performance.measure("ostrel:surface-ready", { start: created });
  });
  // A failed load leaves the surface empty; exports then wait forever, as nothing can be flattened.
  ready.catch(() => undefined);

  stage.on("pointerdown", (e) => {
    const p = stage.getRelativePointerPosition() ?? { x: 0, y: 0 };
    const target = e.target;
    if (target !== stage && target.findAncestor("Transformer") === frame) return events.press(p, { on: "frame" });
    const id = target === stage ? "" : target.id();
    events.press(p, nodes.has(id) ? { on: "object", id } : { on: "empty" });
  });

  // The rotation handle sits above the object; near the surface's edges it goes
  // below or beside it, wherever it stays on the surface and so within reach.
  const rotater = frame.findOne(".rotater")!;
  const keepRotaterReachable = () => {
    if (frame.nodes().length === 0 || !frame.rotateEnabled()) return;
    for (const angle of [0, 180, 90, 270]) {
      frame.rotateAnchorAngle(angle);
      frame.forceUpdate();
      const at = rotater.getAbsolutePosition();
      if (at.x >= 0 && at.y >= 0 && at.x <= shown.w && at.y <= shown.h) return;
    }
    frame.rotateAnchorAngle(0);
    frame.forceUpdate();
  };

  const lift = (e: Konva.KonvaEventObject<unknown>) => {
    const node = e.target;
    if (!nodes.has(node.id()) || node.getLayer() !== annotations) return;
    lifted = { node, index: node.zIndex() };
    const was = areaOf(node);
    node.moveTo(top);
    frame.moveToTop();
    annotations.redrawArea(was);
  };
  stage.on("dragstart", lift);
  frame.on("transformstart", lift);
  const finished = (e: Konva.KonvaEventObject<unknown>) => {
    if (lifted?.node === e.target) {
      e.target.moveTo(annotations);
      e.target.zIndex(lifted.index);
      lifted = null;
      annotations.redrawArea(areaOf(e.target));
    }
    keepRotaterReachable();
    const id = e.target.id();
    if (nodes.has(id)) events.placed(id, placementOf(e.target));
  };
  stage.on("dragend", finished);
  // The frame reports its end on itself (it does not bubble from the node).
  frame.on("transformend", finished);

  return {
    ready,
    sync(scene, selected, movable) {
      let changed: Area | null = null;
      const seen = new Set<string>();
      for (const obj of scene) {
        seen.add(obj.id);
        const entry = nodes.get(obj.id);
        if (!entry) {
          const node = createNode(obj);
          annotations.add(node);
          nodes.set(obj.id, { node, obj });
          changed = unite(changed, areaOf(node));
        } else if (entry.obj !== obj) {
          changed = unite(changed, areaOf(entry.node));
          updateNode(entry.node, obj);
          entry.obj = obj;
          changed = unite(changed, areaOf(entry.node));
        }
        nodes.get(obj.id)!.node.draggable(movable && obj.kind !== "blur");
      }
      for (const [id, { node }] of nodes) {
        if (!seen.has(id)) {
          changed = unite(changed, areaOf(node));
          node.destroy();
          nodes.delete(id);
        }
      }
      // The scene's order, restacking only what moved in it (a restack redraws its objects' area).
      const order = scene.map((o) => nodes.get(o.id)!.node).filter((n) => n.getLayer() === annotations);
      const stacked = annotations.getChildren().filter((n) => n !== draftNode);
      if (order.some((n, i) => stacked[i] !== n)) {
        order.forEach((n, i) => {
          if (stacked[i] !== n) changed = unite(changed, areaOf(n));
          n.moveToTop();
        });
      }
      const chosen = selected ? nodes.get(selected) : undefined;
      const fixed = chosen?.obj.kind === "blur";
      frame.setAttrs({ resizeEnabled: !fixed, rotateEnabled: !fixed });
      frame.nodes(chosen ? [chosen.node] : []);
      keepRotaterReachable();
      if (draftNode) draftNode.moveToTop();
      annotations.redrawArea(changed);
    },
    resize(shownW, shownH) {
      if (shownW === shown.w && shownH === shown.h) return;
      shown = { w: shownW, h: shownH };
      stage.scale({ x: shownW / displayW, y: shownH / displayH });
      // Resizing clears and redraws every layer in full.
      stage.size({ width: shownW, height: shownH });
      keepRotaterReachable();
    },
    draft(obj) {
      let changed = draftNode ? areaOf(draftNode) : null;
      if (!obj) {
        draftNode?.destroy();
        draftNode = null;
      } else if (draftNode && draftNode.getAttr("kindOf") === obj.kind + obj.geometry.type) {
        updateNode(draftNode, obj);
      } else {
        draftNode?.destroy();
        draftNode = createNode(obj);
        draftNode.setAttrs({ kindOf: obj.kind + obj.geometry.type, listening: false });
        annotations.add(draftNode);
      }
      if (draftNode) changed = unite(changed, areaOf(draftNode));
      annotations.redrawArea(changed);
    },
    pixelate(box, block) {
      // At the image's own density, so a block hides as many image pixels at every scale.
      const r = exportRatio;
      const w = Math.max(1, Math.round(box.w * r));
      const h = Math.max(1, Math.round(box.h * r));
      const canvas = document.createElement("canvas");
      canvas.width = w;
      canvas.height = h;
      const ctx = canvas.getContext("2d", { willReadFrequently: true })!;
      if (source) {
        ctx.drawImage(source, box.x * r, box.y * r, box.w * r, box.h * r, 0, 0, w, h);
      }
      const data = ctx.getImageData(0, 0, w, h);
      pixelateBlocks(data.data, w, h, block);
      ctx.putImageData(data, 0, 0);
      return canvas;
    },
    async exportPng() {
      await ready;
      const started = performance.now();
      frame.nodes([]);
      const img = source!;
      const width = img instanceof HTMLImageElement ? img.naturalWidth : img.width;
      const height = img instanceof HTMLImageElement ? img.naturalHeight : img.height;
      const out = document.createElement("canvas");
      out.width = width;
      out.height = height;
      // A canvas kept in memory: WebKitGTK encodes it to PNG about twice as fast as a GPU one.
      const ctx = out.getContext("2d", { willReadFrequently: true })!;
      // The source pixel for pixel; the annotations over it at the same size.
      ctx.drawImage(img, 0, 0);
      if (nodes.size > 0) {
        const layer = annotations.toCanvas({ x: 0, y: 0, width: shown.w, height: shown.h, pixelRatio: width / shown.w });
        ctx.drawImage(layer, 0, 0, width, height);
      }
      performance.measure("ostrel:export-flatten", { start: started });
      const b64 = out.toDataURL("image/png").slice("data:image/png;base64,".length);
      performance.measure("ostrel:export", { start: started });
      return b64;
    },
    destroy() {
      stage.destroy();
    },
  };
}

// A layer that clears no more than it must. A 4K canvas costs its first touch
// (the engine allocates its pixels then), so a layer with nothing to show does
// not touch it; and WebKit repaints only the part of the page a canvas
// changed, so a change redrawn within its own area costs a small repaint
// instead of the whole surface's (at 4K a full redraw is a quarter second).
import Konva from "konva";
import type { HitCanvas, SceneCanvas } from "konva/lib/Canvas";
import type { Node } from "konva/lib/Node";

export interface Area {
  x: number;
  y: number;
  width: number;
  height: number;
}

export function unite(a: Area | null, b: Area | null): Area | null {
  if (!a || !b) return a ?? b;
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return {
    x,
    y,
    width: Math.max(a.x + a.width, b.x + b.width) - x,
    height: Math.max(a.y + a.height, b.y + b.height) - y,
  };
}

/** Beyond a shape's reported bounds: antialiasing, and stroke joins the bounds may not include. */
const SHAPE_MARGIN = 4;

/** Where a node draws on its layer, in whole pixels. */
export function areaOf(node: Konva.Node): Area {
  const r = node.getClientRect();
  const m = SHAPE_MARGIN + (node instanceof Konva.Shape ? node.strokeWidth() : 0);
  return {
    x: Math.floor(r.x - m),
    y: Math.floor(r.y - m),
    width: Math.ceil(r.width + 2 * m) + 1,
    height: Math.ceil(r.height + 2 * m) + 1,
  };
}

export class SparingLayer extends Konva.Layer {
  /**
   * The layer holds passing things (the selection frame, an object being
   * moved): each redraw clears just what the previous one drew.
   */
  clearsWhatItDrew = false;
  private drawn: Area | null = null;
  private asked: Area | null = null;
  /** The area of the scene's last redraw, for the hit graph's that follows it. */
  private hitArea: Area | null = null;
  /** Nothing drawn yet: the canvases are blank and need no clearing. */
  private blank = true;

  /**
   * Redraws only this area on the next draw (areas asked for before it add
   * up). A draw nobody asked for this way redraws the whole layer.
   */
  redrawArea(area: Area | null): void {
    if (!area) return;
    this.asked = unite(this.asked, area);
    this.batchDraw();
  }

  /** Clears `clear` and draws the layer inside `clip` (everywhere without one) on one of its canvases. */
  private drawWithin(ctx: Konva.Context, clip: Area | null, clear: Area, draw: () => void): void {
    ctx.save();
    if (clip) {
      ctx.beginPath();
      ctx.rect(clip.x, clip.y, clip.width, clip.height);
      ctx.clip();
    }
    ctx.clear(clear);
    this.attrs.clearBeforeDraw = false;
    try {
      draw();
    } finally {
      this.attrs.clearBeforeDraw = true;
      ctx.restore();
    }
  }

  private stillBlank(): boolean {
    if (!this.blank) return false;
    const r = this.getClientRect();
    this.blank = r.width <= 0 && r.height <= 0;
    return this.blank;
  }

  override drawScene(can?: SceneCanvas, top?: Node): this {
    if (can) return super.drawScene(can, top);
    const asked = this.asked;
    this.asked = null;
    if (this.stillBlank()) return this;
    const clip = this.clearsWhatItDrew ? null : asked;
    this.hitArea = clip;
    const clear = this.clearsWhatItDrew ? this.drawn : asked;
    if (!clear) super.drawScene(can, top);
    else this.drawWithin(this.getCanvas().getContext(), clip, clear, () => super.drawScene(can, top));
    if (this.clearsWhatItDrew) this.drawn = this.getChildren().reduce<Area | null>((a, n) => unite(a, areaOf(n)), null);
    return this;
  }

  override drawHit(can?: HitCanvas, top?: Node): this {
    if (can) return super.drawHit(can, top);
    const area = this.hitArea;
    this.hitArea = null;
    if (this.stillBlank()) return this;
    if (!area || !this.shouldDrawHit()) return super.drawHit(can, top);
    this.drawWithin(this.getHitCanvas().getContext(), area, area, () => super.drawHit(can, top));
    return this;
  }
}

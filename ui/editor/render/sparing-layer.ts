// A layer that clears no more than it must. A 4K canvas costs its first touch
// (the engine allocates its pixels then), so a layer with nothing to show does
// not touch it; and WebKit repaints the part of the page a canvas changed, so a
// drag that clears and draws a small area each frame costs a small repaint
// instead of the whole surface's.
import Konva from "konva";
import type { HitCanvas, SceneCanvas } from "konva/lib/Canvas";
import type { Node } from "konva/lib/Node";

interface Area {
  x: number;
  y: number;
  width: number;
  height: number;
}

export class SparingLayer extends Konva.Layer {
  /** While this holds, a redraw clears only the area of the previous one (none: never). */
  partial: (() => boolean) | null = null;
  /** Beyond a shape's reported bounds: antialiasing, and stroke joins the bounds may not include. */
  margin = 4;
  private drawn: Area | null = null;
  /** Nothing drawn yet: the canvases are blank and need no clearing. */
  private blank = true;

  private stillBlank(): boolean {
    if (!this.blank) return false;
    const r = this.getClientRect();
    this.blank = r.width <= 0 && r.height <= 0;
    return this.blank;
  }

  override drawScene(can?: SceneCanvas, top?: Node): this {
    if (can) return super.drawScene(can, top);
    if (this.stillBlank()) return this;
    if (!this.partial) return super.drawScene(can, top);
    if (this.partial() && this.drawn) {
      this.getCanvas().getContext().clear(this.drawn);
      this.attrs.clearBeforeDraw = false;
      try {
        super.drawScene(can, top);
      } finally {
        this.attrs.clearBeforeDraw = true;
      }
    } else {
      super.drawScene(can, top);
    }
    const r = this.getClientRect();
    const m = this.margin;
    this.drawn = {
      x: Math.floor(r.x - m),
      y: Math.floor(r.y - m),
      width: Math.ceil(r.width + 2 * m) + 1,
      height: Math.ceil(r.height + 2 * m) + 1,
    };
    return this;
  }

  override drawHit(can?: HitCanvas, top?: Node): this {
    if (!can && this.stillBlank()) return this;
    return super.drawHit(can, top);
  }
}

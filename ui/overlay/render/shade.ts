// The dim around a selection, with the selection's border, glow and handles,
// drawn on one canvas over the frame. As a selection is dragged, only the
// strips along its edges change, and only those are redrawn: the engine then
// repaints a few thin areas of the monitor each frame instead of all of it
// (a 4K drag went from about 4 frames a second to about 40).
import { pageZoom } from "../../shell/zoom";
import type { Rect } from "../rules";

export interface ShadeColours {
  dim: string;
  border: string;
  glow: string;
  handleFill: string;
  handleEdge: string;
}

const BORDER = 1.5;
const GLOW = 24;
const HANDLE = 9;
/** How far the drawing reaches beyond an edge of the selection, either side. */
export const REACH = GLOW + HANDLE;

/** Handle positions along each axis: 0 start, 1 middle, 2 end. */
const HANDLES: ReadonlyArray<readonly [number, number]> = [
  [0, 0],
  [1, 0],
  [2, 0],
  [0, 1],
  [2, 1],
  [0, 2],
  [1, 2],
  [2, 2],
];

interface Area {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The colours of the page's theme, read once. */
export function shadeColours(dim: string): ShadeColours {
  const css = getComputedStyle(document.documentElement);
  const token = (name: string, fallback: string) => css.getPropertyValue(name).trim() || fallback;
  return {
    dim,
    border: token("--accent", "#ff7a2e"),
    glow: "rgba(255, 106, 43, 0.25)",
    handleFill: token("--s0", "#0c0b0a"),
    handleEdge: token("--accent-hi", "#ffb25c"),
  };
}

/**
 * What may differ between a selection drawn as `was` and as `now`: per edge,
 * the box around its old and new line, as far as the drawing reaches. Any
 * point inside one rectangle and outside the other lies between an old and a
 * new edge, so these boxes hold every changed pixel.
 */
export function changedAreas(was: Rect, now: Rect): Area[] {
  const lines = (r: Rect) => [
    { x0: r.left, y0: r.top, x1: r.left + r.w, y1: r.top }, // top
    { x0: r.left, y0: r.top + r.h, x1: r.left + r.w, y1: r.top + r.h }, // bottom
    { x0: r.left, y0: r.top, x1: r.left, y1: r.top + r.h }, // left
    { x0: r.left + r.w, y0: r.top, x1: r.left + r.w, y1: r.top + r.h }, // right
  ];
  const before = lines(was);
  return lines(now).map((line, i) => {
    const old = before[i];
    const x0 = Math.min(line.x0, old.x0) - REACH;
    const y0 = Math.min(line.y0, old.y0) - REACH;
    const x1 = Math.max(line.x1, old.x1) + REACH;
    const y1 = Math.max(line.y1, old.y1) + REACH;
    return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
  });
}

const same = (a: Rect, b: Rect) => a.left === b.left && a.top === b.top && a.w === b.w && a.h === b.h;

export interface Shade {
  /** Shows the selection, redrawing only what changed since the last call. */
  draw(sel: Rect): void;
}

export function createShade(canvas: HTMLCanvasElement, width: number, height: number, colours: ShadeColours): Shade {
  // Device pixels per CSS pixel, so the dim and border are drawn crisp.
  const dpr = (window.devicePixelRatio || 1) * pageZoom();
  canvas.width = Math.round(width * dpr);
  canvas.height = Math.round(height * dpr);
  const ctx = canvas.getContext("2d")!;
  ctx.scale(dpr, dpr);
  let last: Rect | null = null;

  const paint = (area: Area, sel: Rect) => {
    ctx.save();
    ctx.beginPath();
    ctx.rect(area.x, area.y, area.w, area.h);
    ctx.clip();
    ctx.clearRect(area.x, area.y, area.w, area.h);
    ctx.fillStyle = colours.dim;
    ctx.fillRect(area.x, area.y, area.w, area.h);
    ctx.clearRect(sel.left, sel.top, sel.w, sel.h);
    // The glow: the selection's shadow, outside it only (the fill itself falls inside, clipped away).
    ctx.save();
    ctx.beginPath();
    ctx.rect(area.x, area.y, area.w, area.h);
    ctx.rect(sel.left, sel.top, sel.w, sel.h);
    ctx.clip("evenodd");
    ctx.shadowColor = colours.glow;
    ctx.shadowBlur = GLOW;
    ctx.fillStyle = "#000";
    ctx.fillRect(sel.left, sel.top, sel.w, sel.h);
    ctx.restore();
    // The border, inside the selection's edge.
    ctx.strokeStyle = colours.border;
    ctx.lineWidth = BORDER;
    ctx.strokeRect(sel.left + BORDER / 2, sel.top + BORDER / 2, Math.max(0, sel.w - BORDER), Math.max(0, sel.h - BORDER));
    ctx.fillStyle = colours.handleFill;
    ctx.strokeStyle = colours.handleEdge;
    for (const [hx, hy] of HANDLES) {
      const x = sel.left + (sel.w * hx) / 2 - HANDLE / 2;
      const y = sel.top + (sel.h * hy) / 2 - HANDLE / 2;
      ctx.beginPath();
      ctx.roundRect(x + BORDER / 2, y + BORDER / 2, HANDLE - BORDER, HANDLE - BORDER, 2);
      ctx.fill();
      ctx.stroke();
    }
    ctx.restore();
  };

  return {
    draw(sel) {
      if (last && same(last, sel)) return;
      const full = { x: 0, y: 0, w: width, h: height };
      let areas = last ? changedAreas(last, sel) : [full];
      // Past half the monitor, one repaint of all of it costs less than the overlapping strips.
      if (areas.reduce((sum, a) => sum + a.w * a.h, 0) > (width * height) / 2) areas = [full];
      for (const area of areas) paint(area, sel);
      last = sel;
    },
  };
}

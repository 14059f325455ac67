// Geometry of strokes, arrows, pixelation and sizes; pure functions only.
import type { Box, Point } from "./records";

export const TENSION = 0.4;

export interface Controls {
  /** Incoming control point of the inner point. */
  readonly a: Point;
  /** Outgoing control point. */
  readonly b: Point;
}

/** Control points of every inner point; null where the neighbours coincide. */
export function controlPoints(points: readonly Point[], t = TENSION): (Controls | null)[] {
  const out: (Controls | null)[] = [];
  for (let i = 1; i < points.length - 1; i++) {
    const [p0, p1, p2] = [points[i - 1], points[i], points[i + 1]];
    const d1 = Math.hypot(p1.x - p0.x, p1.y - p0.y);
    const d2 = Math.hypot(p2.x - p1.x, p2.y - p1.y);
    if (d1 + d2 === 0) {
      out.push(null);
      continue;
    }
    const vx = p2.x - p0.x;
    const vy = p2.y - p0.y;
    const a = (t * d1) / (d1 + d2);
    const b = (t * d2) / (d1 + d2);
    out.push({ a: { x: p1.x - a * vx, y: p1.y - a * vy }, b: { x: p1.x + b * vx, y: p1.y + b * vy } });
  }
  return out;
}

export type Segment =
  | { readonly to: Point }
  | { readonly to: Point; readonly q: Point }
  | { readonly to: Point; readonly c1: Point; readonly c2: Point };

/**
 * The smoothed path after its first point: a quadratic into P1, cubics between inner
 * points, a quadratic into the last point. Inner points without controls fall back to
 * the neighbouring control (or a straight line). One or two points: a polyline.
 */
export function smoothPath(points: readonly Point[], t = TENSION): Segment[] {
  const n = points.length - 1;
  if (n < 2) return points.slice(1).map((to) => ({ to }));
  const cp = controlPoints(points, t);
  const A = (i: number) => cp[i - 1]?.a ?? points[i];
  const B = (i: number) => cp[i - 1]?.b ?? points[i];
  const segs: Segment[] = [{ to: points[1], q: A(1) }];
  for (let i = 1; i < n - 1; i++) segs.push({ to: points[i + 1], c1: B(i), c2: A(i + 1) });
  segs.push({ to: points[n], q: B(n - 1) });
  return segs;
}

export function pairs(flat: readonly number[]): Point[] {
  const out: Point[] = [];
  for (let i = 0; i + 1 < flat.length; i += 2) out.push({ x: flat[i], y: flat[i + 1] });
  return out;
}

/** Arrow head triangle: tip on the end point, base `head` behind it and `head` wide. */
export function arrowHead(from: Point, to: Point, head: number): [Point, Point, Point] {
  let dx = to.x - from.x;
  let dy = to.y - from.y;
  const len = Math.hypot(dx, dy);
  // A zero-length arrow points to the right.
  if (len === 0) [dx, dy] = [1, 0];
  else [dx, dy] = [dx / len, dy / len];
  const bx = to.x - dx * head;
  const by = to.y - dy * head;
  const half = head / 2;
  return [to, { x: bx - dy * half, y: by + dx * half }, { x: bx + dy * half, y: by - dx * half }];
}

/** Bounding box of points, grown by the stroke width (and vertically by an arrow head). */
export function grownBounds(points: readonly Point[], width: number, headWidth = 0): Box {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x0 = Math.min(...xs);
  const y0 = Math.min(...ys);
  return {
    x: x0 - width / 2,
    y: y0 - width / 2 - headWidth / 2,
    w: Math.max(...xs) - x0 + width,
    h: Math.max(...ys) - y0 + width + headWidth,
  };
}

/** A finished shape too small to keep (narrower than 3 and lower than 3). */
export function tooSmall(b: Box): boolean {
  return b.w < 3 && b.h < 3;
}

export function boxFrom(p: Point, q: Point): Box {
  return { x: Math.min(p.x, q.x), y: Math.min(p.y, q.y), w: Math.abs(q.x - p.x), h: Math.abs(q.y - p.y) };
}

/**
 * Fills every square block (counted from the top-left) with the average of its RGBA
 * values; blocks cut by the right or bottom edge average only the pixels they hold.
 */
export function pixelateBlocks(data: Uint8ClampedArray, width: number, height: number, block: number): void {
  for (let by = 0; by < height; by += block) {
    const bh = Math.min(block, height - by);
    for (let bx = 0; bx < width; bx += block) {
      const bw = Math.min(block, width - bx);
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 0;
      for (let y = by; y < by + bh; y++) {
        for (let i = (y * width + bx) * 4, end = i + bw * 4; i < end; i += 4) {
          r += data[i];
          g += data[i + 1];
          b += data[i + 2];
          a += data[i + 3];
        }
      }
      const n = bw * bh;
      const avg = [r / n, g / n, b / n, a / n];
      for (let y = by; y < by + bh; y++) {
        for (let i = (y * width + bx) * 4, end = i + bw * 4; i < end; i += 4) {
          data[i] = avg[0];
          data[i + 1] = avg[1];
          data[i + 2] = avg[2];
          data[i + 3] = avg[3];
        }
      }
    }
  }
}

/** Nearest integer, halves going up. */
export function nearest(v: number): number {
  return Math.floor(v + 0.5);
}

/** The editor window's fit of an image into its inner size, at load and on every resize. */
export function fitImage(
  width: number,
  height: number,
  innerW: number,
  innerH: number,
): { displayW: number; displayH: number; exportRatio: number } {
  const d = Math.min(1, (innerW - 40) / width, (innerH - 120) / height);
  // At least one pixel, however small the window.
  const displayW = Math.max(1, nearest(width * d));
  const displayH = Math.max(1, nearest(height * d));
  return { displayW, displayH, exportRatio: width / displayW };
}

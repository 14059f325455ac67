// The overlay's rules, kept apart from drawing so they can be tested alone.
// Page coordinates are logical pixels; crops and the last region are physical.
import type { CaptureWindow, LastRegion } from "../shell/types";

export interface Rect {
  left: number;
  top: number;
  w: number;
  h: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface Corners {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/** Nearest integer, halves going up. */
export function nearest(v: number): number {
  return Math.floor(v + 0.5);
}

export function rectOf(c: Corners): Rect {
  return {
    left: Math.min(c.x0, c.x1),
    top: Math.min(c.y0, c.y1),
    w: Math.abs(c.x1 - c.x0),
    h: Math.abs(c.y1 - c.y0),
  };
}

export function contains(r: Rect, p: Point): boolean {
  return p.x >= r.left && p.x <= r.left + r.w && p.y >= r.top && p.y <= r.top + r.h;
}

/** The smallest selection that commits, in logical pixels each way. */
export const MIN_SIDE = 3;

export function bigEnough(r: Rect): boolean {
  return r.w >= MIN_SIDE && r.h >= MIN_SIDE;
}

export interface Crop {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The physical rectangle of a selection. Rounding can reach one pixel past the
 * frame at fractional scales; the crop is kept inside the frame so it never
 * carries an empty row or column.
 */
export function cropOf(r: Rect, sx: number, sy: number, physW: number, physH: number): Crop {
  const axis = (start: number, size: number, scale: number, limit: number) => {
    let p = nearest(start * scale);
    let n = Math.max(1, nearest(size * scale));
    if (limit > 0) {
      p = Math.min(Math.max(p, 0), limit - 1);
      n = Math.max(1, Math.min(n, limit - p));
    }
    return [p, n] as const;
  };
  const [x, width] = axis(r.left, r.w, sx, physW);
  const [y, height] = axis(r.top, r.h, sy, physH);
  return { x, y, width, height };
}

/** The size tag: physical width and height of the selection. */
export function sizeTag(r: Rect, sx: number, sy: number): string {
  return `${nearest(r.w * sx)} × ${nearest(r.h * sy)}`;
}

/** The last region as a preselection, when it belongs to this overlay's frame. */
export function preselectionOf(
  region: LastRegion | null | undefined,
  label: string,
  physW: number,
  physH: number,
  sx: number,
  sy: number,
): Corners | null {
  if (!region || region.label !== label) return null;
  if (region.phys_width !== physW || region.phys_height !== physH) return null;
  if (!(region.width > 0 && region.height > 0)) return null;
  return {
    x0: region.x / sx,
    y0: region.y / sy,
    x1: (region.x + region.width) / sx,
    y1: (region.y + region.height) / sy,
  };
}

/** A press inside the preselection turns into a drag once it moves this far. */
export const CLICK_SLOP = 4;

export function movedPastSlop(press: Point, p: Point): boolean {
  return Math.abs(p.x - press.x) > CLICK_SLOP || Math.abs(p.y - press.y) > CLICK_SLOP;
}

export interface PickWindow extends Rect {
  title: string;
}

/**
 * Top-level windows in this page's coordinates, only those over the page. The
 * list and the monitor's origin are in desktop (physical) pixels; sx and sy
 * are the page's physical pixels per logical pixel.
 */
export function pickWindows(
  list: readonly CaptureWindow[],
  monX: number,
  monY: number,
  width: number,
  height: number,
  sx = 1,
  sy = 1,
): PickWindow[] {
  return list
    .map((c) => ({
      left: (c.x - monX) / sx,
      top: (c.y - monY) / sy,
      w: c.width / sx,
      h: c.height / sy,
      title: c.title || c.app || "Oyna",
    }))
    .filter((e) => e.left < width && e.top < height && e.left + e.w > 0 && e.top + e.h > 0);
}

export function windowAt(list: readonly PickWindow[], p: Point): PickWindow | null {
  return list.find((e) => contains(e, p)) ?? null;
}

/** A picked window clipped to the page; null when too thin to take. */
export function clipToPage(r: Rect, width: number, height: number): Rect | null {
  const left = Math.max(0, r.left);
  const top = Math.max(0, r.top);
  const right = Math.min(width, r.left + r.w);
  const bottom = Math.min(height, r.top + r.h);
  if (right - left < MIN_SIDE || bottom - top < MIN_SIDE) return null;
  return { left, top, w: right - left, h: bottom - top };
}

export const LOUPE_PANEL = 140;
const LOUPE_GAP = 20;

/** Top-left of the loupe: below right of the pointer, flipped at the page edges. */
export function loupeAt(p: Point, width: number, height: number): Point {
  const x = p.x + LOUPE_GAP + LOUPE_PANEL > width ? p.x - LOUPE_GAP - LOUPE_PANEL : p.x + LOUPE_GAP;
  const y = p.y + LOUPE_GAP + LOUPE_PANEL > height ? p.y - LOUPE_GAP - LOUPE_PANEL : p.y + LOUPE_GAP;
  return { x, y };
}

export function hexColour(r: number, g: number, b: number): string {
  return "#" + [r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("");
}

export type Decision =
  | { kind: "commit-preselect"; autoCopy: boolean; closeOthers: boolean }
  | { kind: "commit-fullscreen"; autoCopy: false; closeOthers: true }
  | { kind: "select" };

export interface DecisionInput {
  autoCommit: boolean;
  hasPreselection: boolean;
  captureMode: string;
  bypassFullscreenAuto: boolean;
  preselectAutoOpen: boolean;
  newSelection: boolean;
  windowPick: boolean;
}

/** What the overlay does by itself once its frame is up; first match wins. */
export function decide(i: DecisionInput): Decision {
  if (i.autoCommit && i.hasPreselection) return { kind: "commit-preselect", autoCopy: true, closeOthers: true };
  if (i.autoCommit) return { kind: "select" };
  if (i.captureMode === "fullscreen" && !i.bypassFullscreenAuto)
    return { kind: "commit-fullscreen", autoCopy: false, closeOthers: true };
  if (
    i.preselectAutoOpen &&
    i.hasPreselection &&
    !i.newSelection &&
    !i.windowPick &&
    i.captureMode === "region"
  )
    return { kind: "commit-preselect", autoCopy: false, closeOthers: false };
  return { kind: "select" };
}

export function isWindowPick(captureMode: string, bypassFullscreenAuto: boolean, autoCommit: boolean): boolean {
  return captureMode === "window" && !bypassFullscreenAuto && !autoCommit;
}

/** The editor's toolbar goes under the region when there is room for it. */
export function toolbarBelow(r: Rect, pageHeight: number): boolean {
  return r.top + r.h + 130 < pageHeight;
}

export interface KeyLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}

/** Ctrl+C or Meta+C without Alt, by key position or by the typed letter. */
export function isQuickCopyKey(e: KeyLike): boolean {
  return (e.ctrlKey || e.metaKey) && !e.altKey && (e.code === "KeyC" || e.key === "c" || e.key === "C");
}

// Annotation objects as plain readonly records. The scene graph renders them;
// only `apply` (update.ts) makes a changed copy.

/**
 * The unannotated image at full physical resolution: a PNG data URL or an app://
 * URL, or the pixels themselves (the overlay's region, which then needs no
 * encoding before the editor shows).
 */
export type EditorImage = string | HTMLCanvasElement;

export type Kind = "pen" | "highlighter" | "line" | "arrow" | "rect" | "ellipse" | "text" | "blur";

export interface Point {
  readonly x: number;
  readonly y: number;
}

export interface Box {
  readonly x: number;
  readonly y: number;
  readonly w: number;
  readonly h: number;
}

/** What a press on the surface hit. */
export type PressTarget = { readonly on: "empty" } | { readonly on: "frame" } | { readonly on: "object"; readonly id: string };

/** Position, scale and rotation given by moving and by the selection frame. */
export interface Placement {
  readonly x: number;
  readonly y: number;
  readonly scaleX: number;
  readonly scaleY: number;
  readonly rotation: number;
}

export const IDENTITY: Placement = { x: 0, y: 0, scaleX: 1, scaleY: 1, rotation: 0 };

export type Geometry =
  | { readonly type: "points"; readonly points: readonly number[] }
  | { readonly type: "box"; readonly box: Box }
  | { readonly type: "oval"; readonly cx: number; readonly cy: number; readonly rx: number; readonly ry: number }
  | { readonly type: "text"; readonly x: number; readonly y: number; readonly text: string; readonly fontSize: number }
  /** A pixelation: its picture is made once at creation and never changes. */
  | { readonly type: "picture"; readonly box: Box; readonly picture: CanvasImageSource };

export interface Style {
  readonly stroke?: string;
  readonly fill?: string;
  /** Stroke width in surface pixels (before scaling). */
  readonly width: number;
  /** Arrow head length and width. */
  readonly head?: number;
}

export interface Obj {
  readonly id: string;
  readonly kind: Kind;
  readonly geometry: Geometry;
  readonly style: Style;
  readonly placement: Placement;
}

/** Stacking order: later objects above earlier ones. */
export type Scene = readonly Obj[];

let counter = 0;
export function newId(): string {
  counter += 1;
  return `o${counter}`;
}

// What every tool is: what a press on the surface does with it. A drawing tool is a
// small state machine: idle → drawing on a press, drawing follows moves, drawing →
// idle on release (keeping an object or not), and a cancel drops the object in progress.
import type { SizePreset } from "../catalog";
import type { Box, Obj, Point, PressTarget } from "../model/records";
import type { TextBox } from "./text";

export interface ToolSettings {
  readonly colour: string;
  readonly size: SizePreset;
}

export interface ToolEnv {
  /** The source image's pixels under a surface box, pixelated with a block size in image pixels. */
  pixelate(box: Box, block: number): CanvasImageSource;
}

/** What a press leads to: a selection, an open text box, an object being drawn, or nothing. */
export type PressOutcome =
  | { readonly select: string | null }
  | { readonly textBox: TextBox }
  | { readonly drawing: Drawing }
  | null;

export interface Tool {
  /** Objects can be moved and transformed while the tool is current. */
  readonly movesObjects: boolean;
  press(p: Point, target: PressTarget, s: ToolSettings): PressOutcome;
}

export interface DrawingTool {
  /** A press and release within the drag threshold leaves nothing. */
  readonly needsDrag: boolean;
  /** idle → drawing: the object in progress at the press point. */
  start(p: Point, s: ToolSettings): Obj;
  /** drawing: the object after a move of the pointer to q (press point p). */
  drag(obj: Obj, p: Point, q: Point): Obj;
  /** drawing → idle: the object to keep, or null when it is dropped. */
  finish(obj: Obj, env: ToolEnv): Obj | null;
}

/** How far the pointer goes from the press point before a press counts as a drag. */
export const DRAG_THRESHOLD = 3;

/** The state of the drawing driver; null is idle. */
export interface Drawing {
  readonly tool: DrawingTool;
  readonly press: Point;
  readonly obj: Obj;
  /** The pointer went past the drag threshold at some point. */
  readonly dragged: boolean;
}

export function press(tool: DrawingTool, p: Point, s: ToolSettings): Drawing {
  return { tool, press: p, obj: tool.start(p, s), dragged: false };
}

export function move(d: Drawing, q: Point): Drawing {
  const far = Math.hypot(q.x - d.press.x, q.y - d.press.y) >= DRAG_THRESHOLD;
  return { ...d, obj: d.tool.drag(d.obj, d.press, q), dragged: d.dragged || far };
}

export function release(d: Drawing, env: ToolEnv): Obj | null {
  if (d.tool.needsDrag && !d.dragged) return null;
  return d.tool.finish(d.obj, env);
}

/** A drawing tool as a tool: a press starts drawing. */
export function drawingTool(machine: DrawingTool): Tool {
  return { movesObjects: false, press: (p, _target, s) => ({ drawing: press(machine, p, s) }) };
}

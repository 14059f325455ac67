// What every drawing tool is: a small state machine. idle → drawing on a press,
// drawing follows moves, drawing → idle on release (keeping an object or not),
// and a cancel drops the object in progress.
import type { SizePreset } from "../catalog";
import type { Box, Obj, Point } from "../model/records";

export interface ToolSettings {
  readonly colour: string;
  readonly size: SizePreset;
}

export interface ToolEnv {
  /** The source image's pixels under a surface box, pixelated with the block size. */
  pixelate(box: Box, block: number): CanvasImageSource;
}

export interface DrawingTool {
  readonly mode: "draw";
  /** idle → drawing: the object in progress at the press point. */
  start(p: Point, s: ToolSettings): Obj;
  /** drawing: the object after a move of the pointer to q (press point p). */
  drag(obj: Obj, p: Point, q: Point): Obj;
  /** drawing → idle: the object to keep, or null when it is dropped. */
  finish(obj: Obj, env: ToolEnv): Obj | null;
}

/** The state of the drawing driver; null is idle. */
export interface Drawing {
  readonly tool: DrawingTool;
  readonly press: Point;
  readonly obj: Obj;
}

export function press(tool: DrawingTool, p: Point, s: ToolSettings): Drawing {
  return { tool, press: p, obj: tool.start(p, s) };
}

export function move(d: Drawing, q: Point): Drawing {
  return { ...d, obj: d.tool.drag(d.obj, d.press, q) };
}

export function release(d: Drawing, env: ToolEnv): Obj | null {
  return d.tool.finish(d.obj, env);
}

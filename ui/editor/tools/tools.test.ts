import { describe, expect, test } from "vitest";
import { SIZE_IDS, SIZES, type ToolId } from "../catalog";
import { toolOf } from ".";
import { move, release, type Drawing } from "./machine";

const env = { pixelate: () => ({}) as CanvasImageSource };

/** Presses at (100, 100), moves through the offsets, releases; what is kept, if anything. */
function stroke(id: ToolId, size: (typeof SIZE_IDS)[number], moves: [number, number][]) {
  const outcome = toolOf(id).press({ x: 100, y: 100 }, { on: "empty" }, { colour: "#FF5247", size: SIZES[size] });
  if (!outcome || !("drawing" in outcome)) throw new Error(`${id} does not draw`);
  let d: Drawing = outcome.drawing;
  for (const [dx, dy] of moves) d = move(d, { x: 100 + dx, y: 100 + dy });
  return release(d, env);
}

describe("a press and release within the drag threshold", () => {
  const shapes: ToolId[] = ["rect", "ellipse", "line", "arrow"];
  test.each(shapes.flatMap((id) => SIZE_IDS.map((size) => [id, size] as const)))(
    "%s at size %s leaves nothing for a click or a 2-px wobble, and keeps a 3-px drag",
    (id, size) => {
      expect(stroke(id, size, [])).toBeNull();
      expect(stroke(id, size, [[2, 0], [1, 2], [0, 0]])).toBeNull();
      expect(stroke(id, size, [[0, 3]])).not.toBeNull();
    },
  );

  test("pen and highlighter leave a dot, as in painting programs", () => {
    expect(stroke("pen", "S", [])).not.toBeNull();
    expect(stroke("highlighter", "M", [])).not.toBeNull();
  });

  test("select picks what the press hit and leaves the frame's handles alone; text opens a box", () => {
    const s = { colour: "#111111", size: SIZES.L };
    const at = { x: 5, y: 6 };
    expect(toolOf("select").press(at, { on: "object", id: "o1" }, s)).toEqual({ select: "o1" });
    expect(toolOf("select").press(at, { on: "empty" }, s)).toEqual({ select: null });
    expect(toolOf("select").press(at, { on: "frame" }, s)).toBeNull();
    expect(toolOf("text").press(at, { on: "object", id: "o1" }, s)).toEqual({
      textBox: { x: 5, y: 6, fontSize: 40, colour: "#111111" },
    });
  });
});

import { describe, expect, test } from "vitest";
import {
  arrowHead,
  controlPoints,
  fitImage,
  grownBounds,
  pixelateBlocks,
  smoothPath,
  tooSmall,
} from "./geometry";

describe("freehand smoothing", () => {
  test("control points follow tension 0.4 weighted by the neighbouring distances", () => {
    // d1 = 3, d2 = 1, V = (4, 0): a = 0.3, b = 0.1.
    const [c] = controlPoints([
      { x: 0, y: 0 },
      { x: 3, y: 0 },
      { x: 4, y: 0 },
    ]);
    expect(c!.a.x).toBeCloseTo(3 - 0.3 * 4);
    expect(c!.b.x).toBeCloseTo(3 + 0.1 * 4);
    expect([c!.a.y, c!.b.y]).toEqual([0, 0]);
  });

  test("an inner point whose neighbours coincide with it gives no control points", () => {
    const p = { x: 5, y: 5 };
    expect(controlPoints([p, p, p])).toEqual([null]);
  });

  test("quadratic in, cubics between, quadratic out; short strokes are polylines", () => {
    const pts = [0, 1, 2, 3].map((i) => ({ x: i * 10, y: (i % 2) * 10 }));
    const cp = controlPoints(pts);
    const path = smoothPath(pts);
    expect(path).toEqual([
      { to: pts[1], q: cp[0]!.a },
      { to: pts[2], c1: cp[0]!.b, c2: cp[1]!.a },
      { to: pts[3], q: cp[1]!.b },
    ]);
    expect(smoothPath(pts.slice(0, 2))).toEqual([{ to: pts[1] }]);
    expect(smoothPath(pts.slice(0, 1))).toEqual([]);
  });
});

describe("arrow head", () => {
  test("tip on the end point, base 3w behind it and 3w wide", () => {
    const [tip, l, r] = arrowHead({ x: 0, y: 0 }, { x: 100, y: 0 }, 12);
    expect(tip).toEqual({ x: 100, y: 0 });
    expect([l.x, r.x]).toEqual([88, 88]);
    expect(Math.abs(l.y - r.y)).toBe(12);
  });

  test("a zero-length arrow points to the right", () => {
    const [tip, l] = arrowHead({ x: 5, y: 5 }, { x: 5, y: 5 }, 6);
    expect(tip).toEqual({ x: 5, y: 5 });
    expect(l.x).toBe(-1);
  });

  test("size rule: an S click leaves nothing, an S arrow click stays", () => {
    const p = [{ x: 1, y: 1 }];
    expect(tooSmall(grownBounds(p, 2))).toBe(true);
    expect(tooSmall(grownBounds(p, 4))).toBe(false);
    expect(tooSmall(grownBounds(p, 2, 6))).toBe(false);
  });
});

describe("pixelation blocks", () => {
  test("every block, those cut by the edges included, holds the average of its own pixels", () => {
    // 5 × 3 pixels, block 4: blocks are 4×3 and 1×3 (the right edge cuts the second).
    const w = 5;
    const h = 3;
    const data = new Uint8ClampedArray(w * h * 4);
    for (let y = 0; y < h; y++)
      for (let x = 0; x < w; x++) data.set([x * 40, y * 60, 10, x === 4 ? 100 : 255], (y * w + x) * 4);
    pixelateBlocks(data, w, h, 4);
    const px = (x: number, y: number) => Array.from(data.slice((y * w + x) * 4, (y * w + x) * 4 + 4));
    // Left block: red mean of 0,40,80,120 = 60; green mean of 0,60,120 = 60.
    expect(px(0, 0)).toEqual([60, 60, 10, 255]);
    expect(px(3, 2)).toEqual([60, 60, 10, 255]);
    // Edge block: only column 4.
    expect(px(4, 0)).toEqual([160, 60, 10, 100]);
    expect(px(4, 2)).toEqual([160, 60, 10, 100]);
  });
});

describe("sizes", () => {
  test("the window fit leaves 40 × 120 px and never enlarges", () => {
    expect(fitImage(1920, 1080, 1000, 720)).toEqual({ displayW: 960, displayH: 540, exportRatio: 2 });
    expect(fitImage(300, 200, 1000, 720)).toEqual({ displayW: 300, displayH: 200, exportRatio: 1 });
    const tall = fitImage(1000, 3000, 1000, 720);
    expect(tall.displayH).toBe(600);
    expect(tall.displayW).toBe(200);
  });
});

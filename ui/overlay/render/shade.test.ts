import { describe, expect, test } from "vitest";
import { changedAreas, REACH } from "./shade";
import type { Rect } from "../rules";

// What the shade draws for a selection: the dim outside it, and within REACH
// of an edge its border, glow and handles.
const inside = (r: Rect, x: number, y: number) => x >= r.left && x < r.left + r.w && y >= r.top && y < r.top + r.h;
const nearEdge = (r: Rect, x: number, y: number) => {
  const inX = x >= r.left - REACH && x <= r.left + r.w + REACH;
  const inY = y >= r.top - REACH && y <= r.top + r.h + REACH;
  const byVertical = inY && (Math.abs(x - r.left) <= REACH || Math.abs(x - r.left - r.w) <= REACH);
  const byHorizontal = inX && (Math.abs(y - r.top) <= REACH || Math.abs(y - r.top - r.h) <= REACH);
  return byVertical || byHorizontal;
};

describe("the shade's changed areas", () => {
  const cases: Array<[string, Rect, Rect]> = [
    ["a corner dragged out", { left: 50, top: 60, w: 70, h: 40 }, { left: 50, top: 60, w: 90, h: 55 }],
    ["a corner jumping back far", { left: 50, top: 60, w: 400, h: 300 }, { left: 50, top: 60, w: 70, h: 40 }],
    ["the top left corner moved", { left: 300, top: 200, w: 100, h: 80 }, { left: 120, top: 90, w: 280, h: 190 }],
    ["the whole selection moved", { left: 100, top: 100, w: 200, h: 100 }, { left: 600, top: 400, w: 200, h: 100 }],
    ["from a sliver to a box", { left: 200, top: 200, w: 0, h: 0 }, { left: 150, top: 120, w: 300, h: 260 }],
  ];
  test.each(cases)("%s: every pixel that can change lies in one of them", (_, was, now) => {
    const areas = changedAreas(was, now);
    const covered = (x: number, y: number) => areas.some((a) => x >= a.x && x <= a.x + a.w && y >= a.y && y <= a.y + a.h);
    const missed: Array<[number, number]> = [];
    for (let y = 0; y < 800; y += 3)
      for (let x = 0; x < 900; x += 3) {
        const changes = inside(was, x, y) !== inside(now, x, y) || nearEdge(was, x, y) || nearEdge(now, x, y);
        if (changes && !covered(x, y)) missed.push([x, y]);
      }
    expect(missed).toEqual([]);
  });

  test("a small move changes thin strips, not the whole selection", () => {
    const areas = changedAreas({ left: 100, top: 100, w: 2000, h: 1200 }, { left: 100, top: 100, w: 2010, h: 1205 });
    const total = areas.reduce((sum, a) => sum + a.w * a.h, 0);
    expect(total).toBeLessThan(0.25 * 2010 * 1205);
  });
});

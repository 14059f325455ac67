import { describe, expect, test } from "vitest";
import { EMPTY_HISTORY, record, redo, steps, undo, type Doc } from "./history";
import { IDENTITY, type Obj } from "./records";
import { apply, recoloured } from "./update";

const obj = (id: string, kind: Obj["kind"] = "rect"): Obj => ({
  id,
  kind,
  geometry: { type: "box", box: { x: 0, y: 0, w: 10, h: 10 } },
  style: kind === "arrow" ? { stroke: "#111111", fill: "#111111", width: 4, head: 12 } : { stroke: "#111111", width: 4 },
  placement: IDENTITY,
});
const ids = (d: Doc) => d.scene.map((o) => o.id);
const empty: Doc = { scene: [], history: EMPTY_HISTORY };
const three = [obj("a"), obj("b"), obj("c")].reduce((d, o) => record(d, steps.add(o)), empty);

describe("history", () => {
  test("undo after three shapes removes the third; a new shape empties the redo list", () => {
    const u = undo(three);
    expect(ids(u)).toEqual(["a", "b"]);
    expect(u.history.redo.length).toBe(1);
    const n = record(u, steps.add(obj("d")));
    expect(ids(n)).toEqual(["a", "b", "d"]);
    expect(n.history.redo).toEqual([]);
    expect(ids(redo(n))).toEqual(ids(n));
  });

  test("undo of a delete puts the object back on top; redo removes it again", () => {
    const deleted = record(three, steps.delete([three.scene[0]]));
    expect(ids(deleted)).toEqual(["b", "c"]);
    const back = undo(deleted);
    expect(ids(back)).toEqual(["b", "c", "a"]);
    expect(ids(redo(back))).toEqual(["b", "c"]);
  });

  test("move: undo restores the start, redo sets the end again", () => {
    const to = { x: 30, y: 5, scaleX: -2, scaleY: 1.5, rotation: 45 };
    const moved = record(three, steps.move("b", IDENTITY, to));
    expect(moved.scene[1].placement).toEqual(to);
    const u = undo(moved);
    expect(u.scene[1].placement).toEqual(IDENTITY);
    expect(redo(u).scene[1].placement).toEqual(to);
  });

  test("recolour follows the kind rule and round-trips", () => {
    expect(recoloured(obj("t", "text"), "#FF9500")).toMatchObject({ fill: "#FF9500" });
    expect(recoloured(obj("r", "arrow"), "#FF9500")).toMatchObject({ stroke: "#FF9500", fill: "#FF9500" });
    const blur = obj("p", "blur");
    expect(recoloured(blur, "#FF9500")).toBe(blur.style);
    const r = three.scene[2];
    const done = record(three, steps.recolour("c", r.style, recoloured(r, "#35D07A")));
    expect(done.scene[2].style.stroke).toBe("#35D07A");
    expect(undo(done).scene[2].style.stroke).toBe("#111111");
  });

  test("undo and redo with empty lists change nothing; restacking stops at the ends", () => {
    expect(undo(empty)).toBe(empty);
    expect(redo(three)).toBe(three);
    expect(apply(three.scene, { op: "restack", id: "c", by: 1 })).toBe(three.scene);
    expect(apply(three.scene, { op: "restack", id: "a", by: 1 }).map((o) => o.id)).toEqual(["b", "a", "c"]);
  });
});

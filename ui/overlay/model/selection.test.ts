import { describe, expect, test } from "vitest";
import { initial, isPreselected, step, type Edit, type Selection, type SelectionEvent } from "./selection";
import type { PickWindow } from "../rules";

// One monitor of 400 × 300 logical pixels; the frame is up unless a case says not.
const CTX = { width: 400, height: 300, ready: true };
const box = (x0: number, y0: number, x1: number, y1: number) => ({ x0, y0, x1, y1 });
const PRE = box(100, 50, 300, 150);
const WIN: PickWindow = { left: -20, top: 40, w: 200, h: 100, title: "Hujjat" };
const EDIT = { rect: { left: 100, top: 50, w: 200, h: 100 }, image: null, ratio: 2, below: true } as unknown as Edit;

const idle = (sel = box(0, 0, 0, 0), preselected = false): Selection => ({ kind: "idle", sel, preselected });
const pointing: Selection = { kind: "pointing", sel: PRE, press: { x: 150, y: 100 } };
const dragging = (sel: ReturnType<typeof box>): Selection => ({ kind: "dragging", sel });
const picking = (hovered: PickWindow | null = null): Selection => ({ kind: "picking", sel: box(0, 0, 0, 0), windows: [WIN], hovered });
const editing: Selection = { kind: "editing", edit: EDIT };
const committing = (sel: ReturnType<typeof box>, shown = idle(sel)): Selection => ({ kind: "committing", sel, shown } as Selection);

const press = (x: number, y: number, onEditor = false): SelectionEvent => ({ type: "press", at: { x, y }, onEditor });
const move = (x: number, y: number): SelectionEvent => ({ type: "move", at: { x, y } });
const release = (x = 0, y = 0): SelectionEvent => ({ type: "release", at: { x, y } });
const key = (k: "escape" | "enter" | "copy"): SelectionEvent => ({ type: "key", key: k });
const commitOf = (sel: ReturnType<typeof box>, autoCopy = false, closeOthers = true) => ({
  kind: "commit",
  commit: { sel, autoCopy, closeOthers },
});
const CANCEL = { kind: "cancel" };

describe("selection transitions", () => {
  test.each([
    // [case, from, event, to, effect, consumed]
    ["a press on nothing starts a drag", idle(), press(10, 20), dragging(box(10, 20, 10, 20)), null, false],
    ["a drag follows the pointer", dragging(box(10, 20, 10, 20)), move(60, 5), dragging(box(10, 20, 60, 5)), null, false],
    ["a release of a drag of 3 × 3 commits it", dragging(box(10, 20, 13, 23)), release(), committing(box(10, 20, 13, 23)), commitOf(box(10, 20, 13, 23)), true],
    ["a release of a smaller drag keeps it shown", dragging(box(10, 20, 12, 40)), release(), idle(box(10, 20, 12, 40)), null, false],
    ["a press inside the preselection points at it", idle(PRE, true), press(150, 100), pointing, null, false],
    ["a press outside the preselection starts a drag", idle(PRE, true), press(20, 20), dragging(box(20, 20, 20, 20)), null, false],
    ["a press inside an own small region starts a drag", idle(box(10, 10, 200, 200)), press(50, 50), dragging(box(50, 50, 50, 50)), null, false],
    ["a move within four pixels keeps pointing", pointing, move(154, 96), pointing, null, false],
    ["a move past four pixels drags from the press", pointing, move(155, 100), dragging(box(150, 100, 155, 100)), null, false],
    ["a click on the preselection commits it", pointing, release(), committing(PRE, idle(PRE, true)), commitOf(PRE), true],
    ["a second button while dragging starts over", dragging(box(10, 10, 90, 90)), press(5, 5), dragging(box(5, 5, 5, 5)), null, false],
    ["Enter commits the preselection", idle(PRE, true), key("enter"), committing(PRE, idle(PRE, true)), commitOf(PRE), true],
    ["Ctrl+C commits and copies", idle(PRE, true), key("copy"), committing(PRE, idle(PRE, true)), commitOf(PRE, true), true],
    ["Enter ends a drag where it stands", dragging(box(10, 10, 90, 90)), key("enter"), committing(box(10, 10, 90, 90)), commitOf(box(10, 10, 90, 90)), true],
    ["Enter with nothing chosen does nothing", idle(), key("enter"), idle(), null, false],
    ["Ctrl+C under 3 × 3 copies nothing, and keeps the engine from copying", idle(box(0, 0, 2, 40)), key("copy"), idle(box(0, 0, 2, 40)), null, true],
    ["Ctrl+C with nothing chosen copies nothing, and keeps the engine from copying", idle(), key("copy"), idle(), null, true],
    ["Ctrl+C while committing is the overlay's too", committing(PRE), key("copy"), committing(PRE), null, true],
    ["Escape cancels", dragging(box(1, 1, 9, 9)), key("escape"), dragging(box(1, 1, 9, 9)), CANCEL, true],
    ["Escape cancels while committing", committing(PRE), key("escape"), committing(PRE), CANCEL, true],
    ["keys while committing commit nothing more", committing(PRE), key("enter"), committing(PRE), null, false],
    ["a press while committing changes nothing", committing(PRE), press(5, 5), committing(PRE), null, false],
    ["the commit's result opens the editor", committing(PRE), { type: "committed", edit: EDIT }, editing, null, false],
    ["a failed commit shows the region again", committing(PRE, idle(PRE, true)), { type: "failed" }, idle(PRE, true), null, false],
    ["a press on the editor is the editor's", editing, press(150, 100, true), editing, null, false],
    ["a press outside an empty editor starts a new selection", editing, press(20, 20), dragging(box(20, 20, 20, 20)), null, false],
    ["a press outside an editor holding annotations keeps them", editing, { type: "press", at: { x: 20, y: 20 }, onEditor: false, editorHolds: true }, editing, null, false],
    ["keys belong to the editor", editing, key("escape"), editing, null, false],
    ["a window under the pointer is hovered", picking(), move(50, 60), picking(WIN), null, false],
    ["no window under the pointer", picking(WIN), move(390, 290), picking(), null, false],
    ["presses are ignored while picking", picking(WIN), press(50, 60), picking(WIN), null, false],
    ["a release takes the hovered window clipped to the page", picking(WIN), release(390, 290), committing(box(0, 40, 180, 140), picking(WIN)), commitOf(box(0, 40, 180, 140)), true],
    ["a release away from every window does nothing", picking(), release(390, 290), picking(), null, false],
    ["the automatic full-screen commit", idle(PRE, true), { type: "auto", sel: box(0, 0, 400, 300), autoCopy: false, closeOthers: true }, committing(box(0, 0, 400, 300)), commitOf(box(0, 0, 400, 300)), true],
    ["the automatic last-region commit copies", idle(PRE, true), { type: "auto", autoCopy: true, closeOthers: false }, committing(PRE, idle(PRE, true)), commitOf(PRE, true, false), true],
  ] as Array<[string, Selection, SelectionEvent, Selection, object | null, boolean]>)(
    "%s",
    (_name, from, event, to, effect, consumed) => {
      expect(step(from, event, CTX)).toEqual({ state: to, effect, consumed });
    },
  );

  test("before the frame is up nothing commits; the region stays chosen", () => {
    const early = { ...CTX, ready: false };
    expect(step(dragging(box(10, 10, 90, 90)), release(), early)).toEqual({ state: idle(box(10, 10, 90, 90)), effect: null, consumed: true });
    expect(step(idle(PRE, true), key("enter"), early).state).toEqual(idle(PRE, true));
  });
});

describe("start and hints", () => {
  test.each([
    ["nothing remembered", null, null, idle()],
    ["the remembered region", PRE, null, idle(PRE, true)],
    ["window mode", PRE, [WIN], { kind: "picking", sel: PRE, windows: [WIN], hovered: null }],
  ] as const)("%s", (_name, pre, windows, want) => {
    expect(initial(pre, windows)).toEqual(want);
  });

  test.each([
    [idle(PRE, true), true],
    [pointing, true],
    [idle(PRE), false],
    [dragging(PRE), false],
    [committing(PRE, idle(PRE, true)), true],
    [editing, false],
  ])("%o shows the remembered region's hint: %s", (s, want) => {
    expect(isPreselected(s)).toBe(want);
  });
});

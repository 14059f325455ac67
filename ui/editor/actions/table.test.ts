import { describe, expect, test } from "vitest";
import { record, steps } from "../model/history";
import { IDENTITY, type Obj } from "../model/records";
import { INITIAL_STATE, type EditorState } from "../model/state";
import { ACTION_TABLE, type ActionContext } from "./table";

const box = (id: string): Obj => ({
  id,
  kind: "rect",
  geometry: { type: "box", box: { x: 0, y: 0, w: 10, h: 10 } },
  style: { stroke: "#FF5247", width: 4 },
  placement: IDENTITY,
});

// Two objects, the lower one selected, one undone step waiting for a redo.
function scene(): EditorState {
  let doc = record(record(record(INITIAL_STATE.doc, steps.add(box("a"))), steps.add(box("b"))), steps.add(box("c")));
  doc = { ...doc, scene: doc.scene.slice(0, 2), history: { undo: doc.history.undo.slice(0, 2), redo: doc.history.undo.slice(2) } };
  return { ...INITIAL_STATE, doc, selected: "a", popup: "colour" };
}

function run(id: string) {
  let state = scene();
  const done: string[] = [];
  const c: ActionContext = {
    get state() {
      return state;
    },
    set: (patch) => (state = { ...state, ...patch }),
    output: (o) => done.push(o),
    close: () => done.push("close"),
  };
  const a = ACTION_TABLE.find((x) => x.id === id)!;
  a.perform(c);
  return { before: scene(), after: state, done };
}

describe("editor actions", () => {
  test.each(ACTION_TABLE.map((a) => [a.id, a.undo] as const))("%s leaves the history as its record says (%s)", (id, trace) => {
    const { before, after } = run(id);
    const { undo, redo } = after.doc.history;
    const was = before.doc.history;
    if (trace === "step") expect([undo.length, redo.length]).toEqual([was.undo.length + 1, 0]);
    if (trace === "none") expect(after.doc.history).toEqual(before.doc.history);
    if (trace === "walks") expect(undo.length + redo.length).toBe(was.undo.length + was.redo.length);
    if (trace === "walks") expect(undo.length).not.toBe(was.undo.length);
  });

  test("restacking changes the order outside the history; outputs and close reach the host", () => {
    expect(run("forward").after.doc.scene.map((o) => o.id)).toEqual(["b", "a"]);
    expect(run("backward").after.doc.scene.map((o) => o.id)).toEqual(["a", "b"]);
    expect(run("copy").done).toEqual(["copy"]);
    expect(run("close").done).toEqual(["close"]);
    // Escape closes the open pop-up before the editor.
    expect(run("escape")).toMatchObject({ after: { popup: null }, done: [] });
  });

  test("undo and redo are enabled by their lists; a running output is not enabled", () => {
    const s = scene();
    const by = (id: string) => ACTION_TABLE.find((a) => a.id === id)!;
    expect(by("undo").enabled(INITIAL_STATE)).toBe(false);
    expect(by("redo").enabled(s)).toBe(true);
    expect(by("upload").enabled({ ...s, busy: { ...s.busy, upload: true } })).toBe(false);
    expect(by("upload").busy?.({ ...s, busy: { ...s.busy, upload: true } })).toBe(true);
  });
});

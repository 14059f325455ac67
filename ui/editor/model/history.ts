// Undo and redo as steps of changes, never copies of the scene.
import type { Obj, Placement, Scene, Style } from "./records";
import { applyAll, type Op } from "./update";

export interface Step {
  readonly undo: readonly Op[];
  readonly redo: readonly Op[];
}

export interface History {
  readonly undo: readonly Step[];
  readonly redo: readonly Step[];
}

export const EMPTY_HISTORY: History = { undo: [], redo: [] };

export const steps = {
  add: (obj: Obj): Step => ({ undo: [{ op: "remove", id: obj.id }], redo: [{ op: "add", obj }] }),
  delete: (objs: readonly Obj[]): Step => ({
    undo: objs.map((obj) => ({ op: "add", obj })),
    redo: objs.map((obj) => ({ op: "remove", id: obj.id })),
  }),
  move: (id: string, from: Placement, to: Placement): Step => ({
    undo: [{ op: "place", id, placement: from }],
    redo: [{ op: "place", id, placement: to }],
  }),
  recolour: (id: string, from: Style, to: Style): Step => ({
    undo: [{ op: "style", id, style: from }],
    redo: [{ op: "style", id, style: to }],
  }),
};

export interface Doc {
  readonly scene: Scene;
  readonly history: History;
}

/** Applies a new step and records it; the redo list empties. */
export function record(doc: Doc, step: Step): Doc {
  return {
    scene: applyAll(doc.scene, step.redo),
    history: { undo: [...doc.history.undo, step], redo: [] },
  };
}

export function undo(doc: Doc): Doc {
  const step = doc.history.undo.at(-1);
  if (!step) return doc;
  return {
    scene: applyAll(doc.scene, step.undo),
    history: { undo: doc.history.undo.slice(0, -1), redo: [...doc.history.redo, step] },
  };
}

export function redo(doc: Doc): Doc {
  const step = doc.history.redo.at(-1);
  if (!step) return doc;
  return {
    scene: applyAll(doc.scene, step.redo),
    history: { undo: [...doc.history.undo, step], redo: doc.history.redo.slice(0, -1) },
  };
}

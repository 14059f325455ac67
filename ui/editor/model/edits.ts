// The edits of the scene that the actions perform, as pure functions of the editor's
// state: each answers the change to make, or null when there is nothing to do.
import { record, redo, steps, undo } from "./history";
import type { EditorState } from "./state";
import { apply, recoloured } from "./update";

export type Edit = Partial<EditorState> | null;

const selectedObj = (s: EditorState) => s.doc.scene.find((o) => o.id === s.selected);

export function undoEdit(s: EditorState): Edit {
  return s.doc.history.undo.length === 0 ? null : { doc: undo(s.doc), selected: null };
}

export function redoEdit(s: EditorState): Edit {
  return s.doc.history.redo.length === 0 ? null : { doc: redo(s.doc) };
}

export function deleteSelection(s: EditorState): Edit {
  const obj = selectedObj(s);
  return obj ? { selected: null, doc: record(s.doc, steps.delete([obj])) } : null;
}

/** The current colour becomes c as well. */
export function recolourSelection(s: EditorState, c: string): Edit {
  const obj = selectedObj(s);
  return obj ? { colour: c, doc: record(s.doc, steps.recolour(obj.id, obj.style, recoloured(obj, c))) } : null;
}

/** Stacking order lies outside the history: a restack records no step. */
export function restackSelection(s: EditorState, by: 1 | -1): Edit {
  const id = s.selected;
  return id ? { doc: { ...s.doc, scene: apply(s.doc.scene, { op: "restack", id, by }) } } : null;
}

// Every editor action as one record: how the toolbar and the keyboard show and
// reach it, when it can run, what it does, and what it leaves in the history.
// The toolbar, the context bar and the key handler only read this table.
import { ACTIONS, type ActionId } from "../catalog";
import { deleteSelection, redoEdit, restackSelection, undoEdit, type Edit } from "../model/edits";
import type { EditorState, Running } from "../model/state";
import type { OutputId } from "./outputs";

/** What an action reaches besides the state. */
export interface ActionContext {
  readonly state: EditorState;
  set(patch: Partial<EditorState>): void;
  output(id: OutputId): void;
  close(): void;
}

/** Where the action's button sits: a toolbar group, the context bar, or nowhere (keys only). */
export type Group = "history" | "actions" | "outputs" | "object" | "keys";

/**
 * The action's trace in the history: "step" records one undo step, "walks" moves
 * along the history (undo, redo), "none" leaves it as it is.
 */
export type UndoTrace = "step" | "walks" | "none";

export type EditorActionId =
  | "undo"
  | "redo"
  | "delete"
  | ActionId
  | "copy"
  | "save"
  | "close"
  | "forward"
  | "backward"
  | "escape";

export interface EditorAction {
  readonly id: EditorActionId;
  readonly group: Group;
  /** Accessible name. */
  readonly label: string;
  readonly tooltip: string;
  readonly icon: string;
  /** Shown as text on the button. */
  readonly text?: string;
  readonly look?: "primary" | "secondary" | "close";
  /** Keys that perform it, e.g. "Ctrl+Shift+Z" (see keys.ts). */
  readonly keys: readonly string[];
  /** The `disabled_tools` id that hides the button. */
  readonly hideId?: ActionId;
  readonly undo: UndoTrace;
  enabled(s: EditorState): boolean;
  /** Dimmed while its output runs. */
  busy?(s: EditorState): boolean;
  perform(c: ActionContext): void;
}

const edit = (f: (s: EditorState) => Edit) => (c: ActionContext) => {
  const patch = f(c.state);
  if (patch) c.set(patch);
};
const always = () => true;
const idle = (which: Running) => (s: EditorState) => !s.busy[which];
const running = (which: Running) => (s: EditorState) => s.busy[which];

const output = (id: Running, entry: Omit<EditorAction, "id" | "undo" | "enabled" | "perform">): EditorAction => ({
  id,
  undo: "none",
  enabled: idle(id),
  perform: (c) => c.output(id),
  ...entry,
});

const action = (id: ActionId): EditorAction => {
  const entry = ACTIONS.find((a) => a.id === id)!;
  return output(id, {
    group: "actions",
    label: entry.label,
    tooltip: entry.label,
    icon: entry.icon,
    keys: [],
    hideId: id,
    busy: id === "pin" ? undefined : running(id),
  });
};

export const ACTION_TABLE: readonly EditorAction[] = [
  {
    id: "undo",
    group: "history",
    label: "Undo",
    tooltip: "Undo (Ctrl+Z)",
    icon: "undo",
    keys: ["Ctrl+Z"],
    undo: "walks",
    enabled: (s) => s.doc.history.undo.length > 0,
    perform: edit(undoEdit),
  },
  {
    id: "redo",
    group: "history",
    label: "Redo",
    tooltip: "Redo (Ctrl+Shift+Z)",
    icon: "redo",
    keys: ["Ctrl+Shift+Z", "Ctrl+Y"],
    undo: "walks",
    enabled: (s) => s.doc.history.redo.length > 0,
    perform: edit(redoEdit),
  },
  {
    id: "delete",
    group: "history",
    label: "O'chirish",
    tooltip: "O'chirish (Del)",
    icon: "trash",
    keys: ["Delete", "Backspace"],
    undo: "step",
    enabled: always,
    perform: edit(deleteSelection),
  },
  action("ocr"),
  action("pin"),
  action("upload"),
  output("copy", {
    group: "outputs",
    label: "Nusxa",
    tooltip: "Nusxa (Ctrl+C)",
    icon: "copy",
    text: "Nusxa",
    look: "primary",
    keys: ["Ctrl+C"],
  }),
  output("save", {
    group: "outputs",
    label: "Saqlash",
    tooltip: "Saqlash (Ctrl+S)",
    icon: "save",
    text: "Saqlash",
    look: "secondary",
    keys: ["Ctrl+S"],
  }),
  {
    id: "close",
    group: "outputs",
    label: "Yopish",
    tooltip: "Yopish (Esc)",
    icon: "close",
    look: "close",
    keys: [],
    undo: "none",
    enabled: always,
    perform: (c) => c.close(),
  },
  {
    id: "forward",
    group: "object",
    label: "Oldinga",
    tooltip: "Oldinga",
    icon: "redo",
    keys: [],
    // Stacking order is not part of the history.
    undo: "none",
    enabled: always,
    perform: edit((s) => restackSelection(s, 1)),
  },
  {
    id: "backward",
    group: "object",
    label: "Orqaga",
    tooltip: "Orqaga",
    icon: "undo",
    keys: [],
    undo: "none",
    enabled: always,
    perform: edit((s) => restackSelection(s, -1)),
  },
  {
    // Escape closes an open pop-up first; the close button closes at once.
    id: "escape",
    group: "keys",
    label: "Yopish",
    tooltip: "Yopish (Esc)",
    icon: "close",
    keys: ["Escape"],
    undo: "none",
    enabled: always,
    perform: (c) => (c.state.popup ? c.set({ popup: null }) : c.close()),
  },
];

export function actionById(id: EditorActionId): EditorAction {
  return ACTION_TABLE.find((a) => a.id === id)!;
}

// The toolbar's history, output and action buttons as one table; the toolbar
// renders it and `perform` is all a button does.
import type { ActionId } from "../catalog";
import { ACTIONS } from "../catalog";
import type { OutputId } from "./outputs";

export interface EditorCommands {
  undo(): void;
  redo(): void;
  deleteSelection(): void;
  output(id: OutputId): void;
}

export type Group = "history" | "actions" | "outputs";

export interface ActionRecord {
  readonly id: "undo" | "redo" | "delete" | ActionId | "copy" | "save" | "close";
  readonly group: Group;
  /** Accessible name. */
  readonly label: string;
  readonly tooltip: string;
  readonly icon: string;
  /** Shown as text on the button. */
  readonly text?: string;
  readonly look?: "primary" | "secondary" | "close";
  readonly key?: string;
  /** The `disabled_tools` id that hides the button. */
  readonly hideId?: ActionId;
  perform(c: EditorCommands): void;
}

const action = (id: ActionId, output: OutputId): ActionRecord => {
  const entry = ACTIONS.find((a) => a.id === id)!;
  return {
    id,
    group: "actions",
    label: entry.label,
    tooltip: entry.label,
    icon: entry.icon,
    hideId: id,
    perform: (c) => c.output(output),
  };
};

export const ACTION_TABLE: readonly ActionRecord[] = [
  { id: "undo", group: "history", label: "Undo", tooltip: "Undo (⌘Z)", icon: "undo", key: "Ctrl+Z", perform: (c) => c.undo() },
  { id: "redo", group: "history", label: "Redo", tooltip: "Redo (⌘⇧Z)", icon: "redo", key: "Ctrl+Shift+Z", perform: (c) => c.redo() },
  { id: "delete", group: "history", label: "O'chirish", tooltip: "O'chirish (Del)", icon: "trash", key: "Delete", perform: (c) => c.deleteSelection() },
  action("ocr", "ocr"),
  action("pin", "pin"),
  action("upload", "upload"),
  { id: "copy", group: "outputs", label: "Nusxa", tooltip: "Nusxa (⌘C)", icon: "copy", text: "Nusxa", look: "primary", key: "Ctrl+C", perform: (c) => c.output("copy") },
  { id: "save", group: "outputs", label: "Saqlash", tooltip: "Saqlash (⌘S)", icon: "save", text: "Saqlash", look: "secondary", key: "Ctrl+S", perform: (c) => c.output("save") },
  { id: "close", group: "outputs", label: "Yopish", tooltip: "Yopish (Esc)", icon: "close", look: "close", key: "Escape", perform: (c) => c.output("close") },
];

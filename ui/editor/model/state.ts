// Everything the editor remembers between events, as one plain record.
import { INITIAL_COLOUR, INITIAL_SIZE, INITIAL_TOOL, type SizeId, type ToolId } from "../catalog";
import type { TextBox } from "../tools/text";
import { EMPTY_HISTORY, type Doc } from "./history";
import { NO_MESSAGE, type Message } from "./messages";

export type Popup = "colour" | "size" | null;

/** The outputs that take a while; each ignores a second press while it runs. */
export type Running = "copy" | "save" | "pin" | "upload" | "ocr";

export interface EditorState {
  readonly tool: ToolId;
  readonly colour: string;
  readonly size: SizeId;
  readonly popup: Popup;
  readonly doc: Doc;
  readonly selected: string | null;
  readonly textBox: TextBox | null;
  readonly message: Message;
  readonly busy: Readonly<Record<Running, boolean>>;
}

export const INITIAL_STATE: EditorState = {
  tool: INITIAL_TOOL,
  colour: INITIAL_COLOUR,
  size: INITIAL_SIZE,
  popup: null,
  doc: { scene: [], history: EMPTY_HISTORY },
  selected: null,
  textBox: null,
  message: NO_MESSAGE,
  busy: { copy: false, save: false, pin: false, upload: false, ocr: false },
};

/** Pop-up triggers: each toggles its own and closes the other. */
export function togglePopup(open: Popup, which: "colour" | "size"): Popup {
  return open === which ? null : which;
}

// The editor's tools and actions as data: ids, labels, icons and keys.
// The settings page reads this list too, so it never grows its own copy.
// No Konva and no bridge here.
import { SETTINGS_DEFAULTS } from "../shell/settings-defaults";

export type ToolId =
  | "select"
  | "pen"
  | "line"
  | "arrow"
  | "rect"
  | "ellipse"
  | "highlighter"
  | "text"
  | "blur";

export type ActionId = "ocr" | "pin" | "upload";

export interface ToolEntry {
  readonly id: ToolId;
  /** Toolbar label and accessible name. */
  readonly label: string;
  readonly icon: string;
  /** The letter that chooses the tool; matched by position or by typed character. */
  readonly key: string;
  /** Name of the switch on the settings page. */
  readonly settingsLabel: string;
}

export interface ActionEntry {
  readonly id: ActionId;
  readonly label: string;
  readonly icon: string;
  readonly settingsLabel: string;
}

/** Toolbar order. */
export const TOOLS: readonly ToolEntry[] = [
  { id: "select", label: "Tanlov / ko'chirish", icon: "select", key: "V", settingsLabel: "Tanlov / ko'chirish" },
  { id: "pen", label: "Qalam", icon: "pen", key: "P", settingsLabel: "Qalam" },
  { id: "line", label: "Chiziq", icon: "line", key: "L", settingsLabel: "Chiziq" },
  { id: "arrow", label: "O'q", icon: "arrow", key: "A", settingsLabel: "O'q" },
  { id: "rect", label: "To'rtburchak", icon: "rect", key: "R", settingsLabel: "To'rtburchak" },
  { id: "ellipse", label: "Ellips", icon: "ellipse", key: "O", settingsLabel: "Aylana" },
  { id: "highlighter", label: "Marker", icon: "marker", key: "H", settingsLabel: "Marker" },
  { id: "text", label: "Matn", icon: "text", key: "T", settingsLabel: "Matn" },
  { id: "blur", label: "Blur / pikselatsiya", icon: "blur", key: "B", settingsLabel: "Blur / xiralashtirish" },
];

/** The action buttons that `disabled_tools` can hide, in toolbar order. */
export const ACTIONS: readonly ActionEntry[] = [
  { id: "ocr", label: "OCR — matnni nusxala", icon: "ocr", settingsLabel: "OCR — matnni aniqlash" },
  { id: "pin", label: "Ekranga qada (Pin)", icon: "pin", settingsLabel: "Ekranga qadash (Pin)" },
  { id: "upload", label: "Cloud-link — yuklab qisqa link ol", icon: "link", settingsLabel: "Cloud-link (Yuklash)" },
];

/** Everything the settings page can hide, in its order: the tools, then the actions. */
export const HIDEABLE: readonly { readonly id: string; readonly settingsLabel: string }[] = [...TOOLS, ...ACTIONS];

export const INITIAL_TOOL: ToolId = "rect";

export const PALETTE: readonly string[] = [
  "#FF5247",
  "#FF9500",
  "#FBC02D",
  "#35D07A",
  "#4F9DFF",
  "#A855F7",
  "#FF3D6E",
  "#111111",
  "#ffffff",
];

export const INITIAL_COLOUR = "#FF5247";

export type SizeId = "S" | "M" | "L";
export const SIZE_IDS: readonly SizeId[] = ["S", "M", "L"];

export interface SizePreset {
  readonly stroke: number;
  readonly highlighter: number;
  readonly arrowHead: number;
  readonly fontSize: number;
  readonly block: number;
  /** Height of the line preview in the size pop-up. */
  readonly preview: number;
}

export const SIZES: Readonly<Record<SizeId, SizePreset>> = {
  S: { stroke: 2, highlighter: 10, arrowHead: 6, fontSize: 16, block: 6, preview: 2 },
  M: { stroke: 4, highlighter: 20, arrowHead: 12, fontSize: 26, block: 10, preview: 4 },
  L: { stroke: 8, highlighter: 40, arrowHead: 24, fontSize: 40, block: 18, preview: 8 },
};

export const INITIAL_SIZE: SizeId = "M";

/** Toolbar scale from the `toolbar_size` setting. */
export function toolbarScale(size: string = SETTINGS_DEFAULTS.toolbar_size): number {
  return size === "s" ? 0.7 : size === "m" ? 0.8 : size === "l" ? 0.9 : 1;
}

/** Font list of text objects and of the text box. */
export const TEXT_FONT = "-apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif";

import type { Settings } from "../../shell/types";
import type { Piece } from "../../shell/pieces";
import { HIDEABLE } from "../../editor/catalog";
import { DESKTOP } from "../../shell/desktop";
import { SETTINGS_DEFAULTS } from "../../shell/settings-defaults";

export type Section = "general" | "capture" | "tools" | "cloud" | "update";

/** Values shown before the settings arrive (and kept when they cannot be read). */
export const INITIAL: Settings = { ...SETTINGS_DEFAULTS, disabled_tools: [] };

/** Takes every field of a loaded record, and nothing else; a missing one gets its default. */
export function fromLoaded(loaded: Partial<Settings>): Settings {
  const out: Record<string, unknown> = { ...INITIAL };
  for (const key of Object.keys(INITIAL) as (keyof Settings)[]) out[key] = loaded[key] ?? INITIAL[key];
  return out as unknown as Settings;
}

export function sectionFrom(search: string): Section {
  return new URLSearchParams(search).get("section") === "capture" ? "capture" : "general";
}

/** The switches of the tools section, from the editor's own catalog. */
export const TOOLS: readonly [id: string, label: string][] = HIDEABLE.map((t) => [t.id, t.settingsLabel]);

/** A tool switch: off appends the id to the hidden list, on removes it. */
export function toggleTool(disabled: readonly string[], id: string, shown: boolean): string[] {
  if (shown) return disabled.filter((d) => d !== id);
  return disabled.includes(id) ? [...disabled] : [...disabled, id];
}

const b = (text: string): Piece => ({ text, bold: true });
const c = (text: string): Piece => ({ text, code: true });

export const HINTS = {
  saveDir: [
    "Ilova",
    b("tarixi"),
    ": Nusxa (Ctrl+C) va tez-nusxa rejimida olingan rasmlar shu",
    "papkaga avtomatik yoziladi, «Tarix» ro'yxati shu papkani o'qiydi.",
  ],
  exportDir: [
    "Muharrirdagi",
    b("Ctrl+S"),
    "(yoki Saqlash tugmasi) rasmni AYNAN shu papkaga",
    "yozadi. Standart —",
    b("Ish stoli"),
    ". Bir xil nomli fayl bo'lsa ustiga",
    "yozilmaydi (",
    c("-1"),
    ",",
    c("-2"),
    "qo'shiladi).",
  ],
  toolbarSize: ["Standart:", b("M"), ". (Eski o'lcham", b("XL"), "hisoblanadi)."],
  retention: ["Standart «Hech qachon» — destruktiv emas, hech nima o'z-o'zidan o'chmaydi."],
  hotkeyNew: [
    "Istalgan joyda (ilova fokusда bo'lmasa ham, tray'da turganда ham) — overlay ochib",
    b("DOIM yangidan"),
    ...(DESKTOP === "linux"
      ? ["region tanlashga taklif qiladi. GNOME va KDE o'z screenshot yorlig'ini", "bo'shatsa, ular bilan to'qnashmaydi."]
      : ["region tanlashga taklif qiladi. macOS'da Cmd+Shift+3/4/5 bilan", "to'qnashmaydi."]),
  ],
  hotkeyLast: [
    "Oxirgi tanlangan region bilan",
    b("overlaysiz, darhol"),
    "kesib oladi (buferga",
    "nusxalanadi). Hali hech qanday region tanlanmagan bo'lsa — avtomatik ravishda",
    `"Yangi region" oqimiga (overlay) o'tkazadi, jimgina bo'sh rasm bermaydi. Istalgan`,
    "joyda, tray'da turganда ham ishlaydi.",
  ],
  preselect: [
    "Yoqilganda: overlay ochilganda oxirgi tanlangan region tiklansa, muharrir",
    "va asboblar",
    b("darhol"),
    "ko'rinadi — Nusxa/Saqlash shu zahoti ishlaydi,",
    "region ustiga bosish SHART EMAS. Bufer o'z-o'zidan almashmaydi (o'zingiz",
    "Nusxa bosasiz). Yangi region kerak bo'lsa — bo'sh joydan torting.",
  ],
  quickCopy: [
    "Yoqilganda: region tanlagach rasm to'g'ridan-to'g'ri buferga",
    "nusxalanadi, annotatsiya muharriri OCHILMAYDI va ilova fonda (tray)",
    "qoladi — boshqa ishingizni davom etirasiz",
    ".",
    "Annotatsiya kerak bo'lsa — o'chirib qo'ying.",
  ],
  cloud: [
    "Muharrirdagi link tugmasi rasmni shu serverga yuklab, qisqa linkni",
    "clipboardga nusxalaydi. Bo'sh bo'lsa Upload ishlamaydi. Token faqat shu",
    "qurilmada saqlanadi.",
  ],
} satisfies Record<string, Piece[]>;

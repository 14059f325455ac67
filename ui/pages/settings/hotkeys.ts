import { DESKTOP, type Desktop } from "../../shell/desktop";

export type Slot = "new" | "last";

const range = (prefix: string, from: number, to: number) =>
  Array.from({ length: to - from + 1 }, (_, i) => prefix + (from + i));

const LETTERS = Array.from("ABCDEFGHIJKLMNOPQRSTUVWXYZ", (c) => "Key" + c);

export const SUPPORTED_CODES: ReadonlySet<string> = new Set([
  ...LETTERS,
  ...range("Digit", 0, 9),
  "Backquote", "Backslash", "BracketLeft", "BracketRight", "Comma", "Equal", "Minus",
  "Period", "Quote", "Semicolon", "Slash", "Backspace", "CapsLock", "Enter", "Space", "Tab",
  "Delete", "End", "Home", "Insert", "PageDown", "PageUp", "PrintScreen", "ScrollLock", "Pause",
  "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "NumLock",
  ...range("Numpad", 0, 9),
  "NumpadAdd", "NumpadDecimal", "NumpadDivide", "NumpadEnter", "NumpadEqual", "NumpadMultiply",
  "NumpadSubtract",
  ...range("F", 1, 24),
  "AudioVolumeDown", "AudioVolumeUp", "AudioVolumeMute", "MediaPlayPause", "MediaStop",
  "MediaTrackNext", "MediaTrackPrevious",
]);

const MODIFIER_PREFIXES = ["Control", "Shift", "Alt", "Meta", "OS"];

export interface KeyLike {
  type: string;
  code?: string;
  key?: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export type KeyOutcome =
  | { kind: "ignore" }
  | { kind: "cancel" }
  | { kind: "wait" }
  | { kind: "unsupported"; code: string }
  | { kind: "accept"; accelerator: string };

/** The physical key code, or one derived from the typed key; "" when there is none. */
export function keyCode(e: Pick<KeyLike, "code" | "key">): string {
  if (e.code) return e.code;
  const key = e.key ?? "";
  if (key === "PrintScreen" || key === "Print") return "PrintScreen";
  if (/^\p{L}$/u.test(key)) return "Key" + key.toUpperCase();
  if (/^[0-9]$/.test(key)) return "Digit" + key;
  return "";
}

function keyName(code: string): string {
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  return code;
}

/** What one key event means to a recording. */
export function classifyKey(e: KeyLike): KeyOutcome {
  const code = keyCode(e);
  // The system delivers PrintScreen only on release; other releases mean nothing.
  if (e.type === "keyup" && code !== "PrintScreen") return { kind: "ignore" };
  if (e.key === "Escape" || code === "Escape") return { kind: "cancel" };
  if (code === "" || MODIFIER_PREFIXES.some((p) => code.startsWith(p))) return { kind: "wait" };
  if (!SUPPORTED_CODES.has(code)) return { kind: "unsupported", code };
  const parts: string[] = [];
  if (e.metaKey) parts.push("Cmd");
  if (e.ctrlKey) parts.push("Ctrl");
  if (e.altKey) parts.push("Alt");
  if (e.shiftKey) parts.push("Shift");
  parts.push(keyName(code));
  return { kind: "accept", accelerator: parts.join("+") };
}

/** The refusal when the other slot already has this text, else null. */
export function conflictMessage(slot: Slot, accelerator: string, other: string): string | null {
  if (accelerator !== other) return null;
  return slot === "new"
    ? "Bu kombinatsiya 'Oxirgi region' hotkeyiga band"
    : "Bu kombinatsiya 'Yangi region' hotkeyiga band";
}

export const unsupportedMessage = (code: string) =>
  "«" + code + "» klavishasini global hotkey sifatida ishlatib bo'lmaydi — boshqa kombinatsiya tanlang.";

export const RECORD_TIMEOUT_MS = 15000;

export interface RecorderHooks {
  suspend(): Promise<unknown>;
  resume(): Promise<unknown>;
  /** The recording slot changed (null: none records). */
  onSlot(slot: Slot | null): void;
  onMessage(slot: Slot, text: string): void;
  onAccept(slot: Slot, accelerator: string): void;
}

/** Records one accelerator at a time from window-wide key events. */
export class HotkeyRecorder {
  private slot: Slot | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private listening = false;
  private readonly target: Window;
  private readonly hooks: RecorderHooks;

  constructor(target: Window, hooks: RecorderHooks) {
    this.target = target;
    this.hooks = hooks;
  }

  get recording(): Slot | null {
    return this.slot;
  }

  async start(slot: Slot): Promise<void> {
    const previous = this.slot;
    if (previous && previous !== slot) this.hooks.onMessage(previous, "");
    this.slot = slot;
    this.hooks.onSlot(slot);
    this.hooks.onMessage(slot, "Klavishalarni bosing…");
    await this.hooks.suspend().catch(() => {});
    // The recording may have ended or moved while the core was suspending.
    if (this.slot !== slot) return;
    if (!this.listening) {
      this.target.addEventListener("keydown", this.onKey, true);
      this.target.addEventListener("keyup", this.onKey, true);
      this.listening = true;
    }
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      if (this.slot !== slot) return;
      this.stop();
      this.hooks.onMessage(slot, "Vaqt tugadi — bekor qilindi");
    }, RECORD_TIMEOUT_MS);
  }

  /** Ends a recording (also on teardown); resumes the hotkeys. */
  stop(): void {
    if (this.slot === null) return;
    this.slot = null;
    this.hooks.onSlot(null);
    if (this.listening) {
      this.target.removeEventListener("keydown", this.onKey, true);
      this.target.removeEventListener("keyup", this.onKey, true);
      this.listening = false;
    }
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    void this.hooks.resume().catch(() => {});
  }

  private readonly onKey = (e: KeyboardEvent): void => {
    const slot = this.slot;
    if (!slot) return;
    const outcome = classifyKey(e);
    if (outcome.kind === "ignore") return;
    e.preventDefault();
    e.stopPropagation();
    switch (outcome.kind) {
      case "wait":
        return;
      case "cancel":
        this.stop();
        this.hooks.onMessage(slot, "Bekor qilindi");
        return;
      case "unsupported":
        this.stop();
        this.hooks.onMessage(slot, unsupportedMessage(outcome.code));
        return;
      case "accept":
        this.stop();
        this.hooks.onAccept(slot, outcome.accelerator);
    }
  };
}

/** The warning under a hotkey slot whose text mentions PrintScreen, else null. */
export function printScreenWarning(hotkey: string, desktop: Desktop = DESKTOP): string | null {
  if (!hotkey.includes("PrintScreen")) return null;
  if (desktop === "linux") {
    if (hotkey === "PrintScreen") {
      return "Linux: yolg'iz PrintScreen'ni odatda ish stolining o'z screenshot vositasi egallaydi — GNOME'da «Screenshot» (Sozlamalar → Klaviatura → Klaviatura yorliqlari → Skrinshotlar), KDE'da Spectacle (Tizim sozlamalari → Yorliqlar → Spectacle). Ishlamasa — o'sha yorliqni o'chiring yoki Ctrl+PrintScreen ishlating.";
    }
    return "PrintScreen'li kombinatsiyalarni ham ish stoli egallashi mumkin (GNOME'ning screenshot vositasi, KDE'da Spectacle) — ishlamasa GNOME'da Sozlamalar → Klaviatura → Klaviatura yorliqlari, KDE'da Tizim sozlamalari → Yorliqlar bo'limini tekshiring.";
  }
  if (hotkey === "PrintScreen") {
    return "Windows 11: yolg'iz PrintScreen standart holatda Snipping Tool'ga bog'langan (Settings → Accessibility → Keyboard → «Use the Print screen key to open screen capture»). Ishlamasa — o'sha sozlamani o'chiring yoki Ctrl+PrintScreen ishlating.";
  }
  return "PrintScreen boshqa screenshot dasturlari (Lightshot, Greenshot, OneDrive, Dropbox, Yandex Disk) tomonidan ham band qilinadi — ishlamasa o'shalarni tekshiring.";
}

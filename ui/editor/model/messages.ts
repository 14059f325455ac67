// The message line: every message schedules one clearing 2600 ms later, and a
// clearing empties whatever is showing then (so a quick follow-up goes early).

export type MessageKind = "ok" | "err" | "busy";

export interface Message {
  readonly text: string;
  readonly kind: MessageKind;
}

export const NO_MESSAGE: Message = { text: "", kind: "ok" };
export const MESSAGE_MS = 2600;

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface MessageLine {
  show(text: string, kind: MessageKind): void;
  /** Stops the pending clearings (the editor is going away). */
  dispose(): void;
}

export function messageLine(
  set: (m: Message) => void,
  timers: Timers = { setTimeout: (f, ms) => setTimeout(f, ms), clearTimeout: (h) => clearTimeout(h as number) },
): MessageLine {
  const pending = new Set<unknown>();
  return {
    show(text, kind) {
      set({ text, kind });
      const handle = timers.setTimeout(() => {
        pending.delete(handle);
        set(NO_MESSAGE);
      }, MESSAGE_MS);
      pending.add(handle);
    },
    dispose() {
      for (const h of pending) timers.clearTimeout(h);
      pending.clear();
    },
  };
}

/** Pop-ups open upwards in the window, and in the overlay when the toolbar is above the image. */
export function popupsOpenUp(variant: "overlay" | "window", toolbarBelow: boolean): boolean {
  return variant === "window" || !toolbarBelow;
}

/** Recognised text as shown: white space runs collapsed, first 60 characters. */
export function ocrPreview(text: string): string {
  return Array.from(text.replace(/\s+/g, " ")).slice(0, 60).join("");
}

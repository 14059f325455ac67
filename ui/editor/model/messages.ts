// The message line: every message stays its full 2600 ms; a new message replaces
// the one showing and its clearing.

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
  /** Stops the pending clearing (the editor is going away). */
  dispose(): void;
}

export function messageLine(
  set: (m: Message) => void,
  timers: Timers = { setTimeout: (f, ms) => setTimeout(f, ms), clearTimeout: (h) => clearTimeout(h as number) },
): MessageLine {
  let pending: unknown = null;
  const stop = () => {
    if (pending !== null) timers.clearTimeout(pending);
    pending = null;
  };
  return {
    show(text, kind) {
      stop();
      set({ text, kind });
      pending = timers.setTimeout(() => {
        pending = null;
        set(NO_MESSAGE);
      }, MESSAGE_MS);
    },
    dispose: stop,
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

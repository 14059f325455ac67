// The desktop the pages run on, for the few words that differ by it: the names of
// keys and the advice about the system's own screenshot shortcuts.
export type Desktop = "linux" | "other";

export const DESKTOP: Desktop =
  typeof navigator !== "undefined" && /Linux/.test(navigator.userAgent) ? "linux" : "other";

import { invoke, listen } from "./bridge";
import { SETTINGS_DEFAULTS } from "./settings-defaults";
import type { Theme } from "./types";

export const ACCENT_KEY = "ostrel-accent";
export type Accent = "molten" | "ember" | "lime";

export function themeOf(value: unknown): Theme {
  return value === "light" ? "light" : "dark";
}

export function accentOf(value: unknown): Accent {
  return value === "ember" || value === "lime" ? value : "molten";
}

// Bumped by every theme decision, so an older get_settings answer cannot undo a newer one.
let generation = 0;

function markTheme(theme: Theme): void {
  document.documentElement.dataset.theme = theme;
}

/** Sets the token set now (settings save, dark start of overlay/editor/pin). */
export function setPageTheme(theme: Theme): void {
  generation++;
  markTheme(theme);
}

export function setAccentMarker(accent: Accent): void {
  const root = document.documentElement;
  if (accent === "molten") delete root.dataset.accent;
  else root.dataset.accent = accent;
}

/** Reads the stored accent; null when storage cannot be read. */
export function readStoredAccent(): Accent | null {
  try {
    return accentOf(window.localStorage.getItem(ACCENT_KEY));
  } catch {
    return null;
  }
}

/** Applies an accent at once and stores it for the other pages. */
export function chooseAccent(accent: Accent): void {
  setAccentMarker(accent);
  try {
    window.localStorage.setItem(ACCENT_KEY, accent);
  } catch {
    // Storage may be unavailable; the accent still shows on this page.
  }
}

/** Theme from the settings (dark when they cannot be read), then the stored accent. */
export async function applyTheme(): Promise<void> {
  const mine = ++generation;
  let theme = themeOf(SETTINGS_DEFAULTS.theme);
  try {
    theme = themeOf((await invoke("get_settings")).theme);
  } catch {
    // Unreadable settings mean the dark set.
  }
  if (mine !== generation) return;
  markTheme(theme);
  const accent = readStoredAccent();
  if (accent) setAccentMarker(accent);
}

/** Applies the theme now and on every theme change; returns the teardown. */
export function followTheme(): () => void {
  void applyTheme();
  return listen("ostrel://theme-changed", () => void applyTheme());
}

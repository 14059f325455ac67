// The settings the overlay reads at its start, each checked, with defaults for
// anything missing or of the wrong kind.
import { SETTINGS_DEFAULTS } from "../shell/settings-defaults";

export interface Snapshot {
  quick_copy: boolean;
  capture_mode: string;
  preselect_auto_open: boolean;
  toolbar_size: string;
  disabled_tools: string[];
}

const { quick_copy, capture_mode, preselect_auto_open, toolbar_size, disabled_tools } = SETTINGS_DEFAULTS;
export const DEFAULTS: Snapshot = { quick_copy, capture_mode, preselect_auto_open, toolbar_size, disabled_tools };

export function snapshotOf(s: Partial<Snapshot> | null | undefined): Snapshot {
  const pick = <K extends keyof Snapshot>(k: K, ok: (v: unknown) => boolean): Snapshot[K] =>
    s && ok(s[k]) ? (s[k] as Snapshot[K]) : DEFAULTS[k];
  const isBool = (v: unknown) => typeof v === "boolean";
  const isText = (v: unknown) => typeof v === "string";
  return {
    quick_copy: pick("quick_copy", isBool),
    capture_mode: pick("capture_mode", isText),
    preselect_auto_open: pick("preselect_auto_open", isBool),
    toolbar_size: pick("toolbar_size", isText),
    disabled_tools: pick("disabled_tools", (v) => Array.isArray(v) && v.every(isText)),
  };
}

// The settings of a fresh configuration, as the core answers them: the one copy the
// pages start from (before the settings arrive, when they cannot be read, for a key
// a record lacks) and the tests' scripted core answers with. The folders are left
// empty: the core derives them from the home folder. A test holds it equal to the core's.
import type { Settings } from "./types";

export const SETTINGS_DEFAULTS: Readonly<Settings> = Object.freeze({
  save_dir: "",
  retention: "never",
  hotkey: "PrintScreen",
  hotkey_last_region: "Ctrl+PrintScreen",
  autostart: false,
  theme: "dark",
  server_url: "",
  server_token: "",
  quick_copy: false,
  export_dir: "",
  capture_mode: "fullscreen",
  preselect_auto_open: true,
  toolbar_size: "m",
  disabled_tools: Object.freeze([]) as unknown as string[],
});

// Records exchanged with the core; keys exactly as the core writes them.

export type Theme = "dark" | "light";
export type CaptureMode = "fullscreen" | "region" | "window";

export interface Settings {
  save_dir: string;
  retention: string;
  hotkey: string;
  hotkey_last_region: string;
  autostart: boolean;
  theme: string;
  server_url: string;
  server_token: string;
  quick_copy: boolean;
  export_dir: string;
  capture_mode: string;
  preselect_auto_open: boolean;
  toolbar_size: string;
  disabled_tools: string[];
}

export interface HotkeyStatus {
  accelerator: string;
  ok: boolean;
  error: string | null;
  /** How the desktop bound it, where it picks the key itself (the GlobalShortcuts portal). */
  note?: string;
}

export interface HotkeyStatusReport {
  new_region: HotkeyStatus;
  last_region: HotkeyStatus;
}

export interface LastRegion {
  label: string;
  x: number;
  y: number;
  width: number;
  height: number;
  phys_width: number;
  phys_height: number;
}

export interface OverlayState {
  img_data_url: string;
  width: number;
  height: number;
  scale: number;
  phys_width: number;
  phys_height: number;
  bypass_fullscreen_auto: boolean;
  new_selection: boolean;
  auto_commit: boolean;
  mon_x: number;
  mon_y: number;
  // The mode of this capture when it is not the setting's (the command line asked for one).
  capture_mode?: string;
  // The shell shows the window already, its own picture of the frame over the
  // page until the page says it is ready (the app's own scheme only).
  frame_shown?: boolean;
}

export interface HistoryItem {
  path: string;
  name: string;
  ts: number;
  width: number;
  height: number;
  size: number;
}

export interface ImageData {
  data_url: string;
  width: number;
  height: number;
}

export interface CaptureWindow {
  x: number;
  y: number;
  width: number;
  height: number;
  z: number;
  title: string;
  app: string;
}

export interface UploadReply {
  url: string;
  slug: string;
}

type None = Record<string, never>;

/** The commands: arguments and result of each. */
export interface Commands {
  capture_now: { args: None; result: null };
  cancel_capture: { args: None; result: null };
  get_overlay_state: { args: { label: string }; result: OverlayState };
  close_other_overlays: { args: { keep: string }; result: null };
  close_overlay: { args: { label: string }; result: null };
  dismiss_to_background: { args: None; result: null };
  finish_overlay: { args: { label: string }; result: null };
  finish_capture: {
    args: { label: string; x: number; y: number; width: number; height: number };
    result: string;
  };
  set_capture_mode: { args: { mode: CaptureMode }; result: null };
  list_capture_windows: { args: None; result: CaptureWindow[] };
  set_last_region: { args: { region: LastRegion }; result: null };
  get_last_region: { args: None; result: LastRegion | null };
  focus_self: { args: { label: string; claim: boolean }; result: null };
  diag_focus_log: { args: { line: string }; result: null };
  save_to_history: { args: { pngB64: string }; result: string };
  list_history: { args: None; result: HistoryItem[] };
  read_image: { args: { path: string }; result: ImageData };
  delete_history_item: { args: { path: string }; result: null };
  run_retention: { args: None; result: number };
  copy_png: { args: { pngB64: string }; result: null };
  save_png_to_export_dir: { args: { pngB64: string }; result: string };
  open_editor_window: { args: { path: string }; result: null };
  get_editor_image: { args: None; result: ImageData };
  finish_editor_window: { args: None; result: null };
  pin_image: { args: { pngB64: string; width: number; height: number; x?: number; y?: number }; result: null };
  get_pin_image: { args: { label: string }; result: string };
  close_pin: { args: { label: string }; result: null };
  ocr_region: { args: { pngB64: string }; result: string };
  upload_image: { args: { pngB64: string }; result: UploadReply };
  get_settings: { args: None; result: Settings };
  set_settings: { args: { settings: Settings }; result: null };
  set_hotkey: { args: { hotkey: string }; result: null };
  set_hotkey_last_region: { args: { hotkey: string }; result: null };
  suspend_hotkeys: { args: None; result: null };
  resume_hotkeys: { args: None; result: null };
  get_hotkey_status: { args: None; result: HotkeyStatusReport };
  show_main: { args: None; result: null };
  resize_main: { args: { width: number; height: number }; result: null };
  relaunch_app: { args: None; result: never };
  debug_trigger_new_region_capture: { args: None; result: null };
  debug_trigger_last_region_capture: { args: None; result: null };
  screen_capture_status: { args: None; result: true };
  request_screen_capture: { args: None; result: true };
}

export type Command = keyof Commands;
export type ArgsOf<C extends Command> = Commands[C]["args"];
export type ResultOf<C extends Command> = Commands[C]["result"];

/** Event names and payloads. */
export interface Events {
  "ostrel://captured": string;
  "ostrel://cancelled": null;
  "ostrel://last-region-fallback": string | null;
  "ostrel://history-changed": null;
  "ostrel://editor-reload": null;
  "ostrel://theme-changed": null;
  "ostrel://hotkey-status": HotkeyStatusReport;
  "ostrel://need-screen-permission": null;
  /** From the shell to a page it keeps for the next capture: start over and wait. */
  "ostrel://park": null;
  /** From the shell to a parked page: the window is taken, under a new label. */
  "ostrel://unpark": null;
  /** From the shell to the main page: a tray came or went. */
  "ostrel://tray-status": TrayStatus;
}

/** Whether a tray shows the program's icon; without one the main window is minimised, never hidden. */
export interface TrayStatus {
  shown: boolean;
}

export type EventName = keyof Events;

export interface CoverGesture {
  press: { x: number; y: number };
  at: { x: number; y: number };
  released: boolean;
}

/** Operations on the page's own window. */
export interface ShellOps {
  show: { args: None; result: null };
  hide: { args: None; result: null };
  close: { args: None; result: null };
  focus: { args: None; result: null };
  start_drag: { args: None; result: null };
  unminimize: { args: None; result: null };
  /** When the cover goes: what the pointer did on it meanwhile (button 1), or null. */
  uncover: { args: None; result: CoverGesture | null };
  /** Where the pointer is in the window's own (logical) coordinates; null when it is not over the window. */
  pointer: { args: None; result: { x: number; y: number } | null };
  set_position: { args: { x: number; y: number }; result: null };
  set_size: { args: { width: number; height: number }; result: null };
  open: { args: { target: string }; result: null };
  reveal: { args: { path: string }; result: null };
  choose_folder: { args: { title?: string; default_path?: string }; result: string | null };
  restart: { args: None; result: null };
  updater_check: { args: None; result: { version: string } | null };
  updater_install: { args: None; result: null };
  /** What this desktop cannot do (a protocol its compositor lacks), as sentences for the user. */
  shortcomings: { args: None; result: string[] | null };
  /** Whether a tray shows the program's icon. */
  tray_shown: { args: None; result: boolean };
  /** The desktop's own shortcuts running the command line: added (bind true), removed (bind false) or just
   * reported; null where the desktop offers none. */
  desktop_shortcuts: {
    args: { bind?: boolean; new_region?: string; last_region?: string };
    result: { bound: boolean; status: string } | null;
  };
}

export type ShellOp = keyof ShellOps;

/** What the app's scheme serves of an overlay from memory: its state without the frame, the frame's RGBA rows, the same deflated. */
export type OverlayResource = "state" | "frame" | "frame.z";

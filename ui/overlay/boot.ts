// The overlay's start, step by step: wait for a window (a parked page), read
// the state and settings, decode the frame, hand over from the shell's cover,
// take the focus, and make the automatic decision. The page supplies what the
// steps act on (BootPage); each step returns early once the page is gone.
import { invoke, ownLabel, shell, unparked } from "../shell/bridge";
import type { CoverGesture, OverlayState } from "../shell/types";
import { applyTheme, setPageTheme } from "../shell/theme";
import { pageZoom } from "../shell/zoom";
import { claimsFocus, nextRender, requestFocus } from "./focus";
import type { Frame } from "./frame";
import { readOverlay, type OverlayStart } from "./frameSource";
import { initial, type Selection } from "./model/selection";
import { decide, isWindowPick, pickWindows, preselectionOf, type Corners, type PickWindow } from "./rules";
import { snapshotOf, type Snapshot } from "./settings";
import { traceMark } from "./trace";

/** The editor's code, loaded once a region is committed (or ahead, by a parked page). */
export const loadEditor = () => import("../editor/Editor");

/**
 * A page waiting parked between captures fetches the editor's code after this
 * long, so that the first commit finds it ready (it took 300–600 ms at the
 * commit). Never during a capture: there it would compete with the page's start.
 */
const EDITOR_PRELOAD_MS = 1500;

export interface Started {
  label: string;
  state: OverlayState;
  settings: Snapshot;
  /** The page's size in its own (CSS) pixels: the monitor's logical size over the page's zoom. */
  width: number;
  height: number;
  /** Logical (window) pixels per page pixel. */
  zoom: number;
  /** Physical pixels per page pixel, each axis. */
  sx: number;
  sy: number;
  selection: Selection;
  /** The remembered region belongs to another overlay of this capture. */
  regionElsewhere: boolean;
  /** Window mode where the desktop lists no windows: a region is dragged instead. */
  noWindowList: boolean;
}

export interface CommitOptions {
  sel?: Corners;
  autoCopy: boolean;
  closeOthers: boolean;
}

export interface BootPage {
  alive(): boolean;
  /** The state, settings and first selection are known: the page draws and takes input. */
  started(s: Started): void;
  framed(frame: Frame): void;
  /** A drag made on the shell's cover, to be carried on by the page. */
  carryOn(g: CoverGesture): void;
  surface(): HTMLElement | null;
  phase(): string;
  preselected(): boolean;
  windowPick(): boolean;
  commit(o: CommitOptions): Promise<void>;
  /** The quick copy is done: the overlay goes without a focus of its own. */
  quickCopied(): boolean;
}

/**
 * A page started ahead of its capture (a warm window of the shell) waits
 * until its window is taken, and meanwhile fetches the editor's code; true
 * when it waited.
 */
async function waitUnparked(): Promise<boolean> {
  const preload = setTimeout(() => void loadEditor().catch(() => {}), EDITOR_PRELOAD_MS);
  try {
    return await unparked();
  } finally {
    clearTimeout(preload);
  }
}

/**
 * Resolves once the page's picture has gone out to the shell: the page is
 * shown (it waits a moment for that) and the frame after the next has begun.
 */
function drawnOnScreen(): Promise<void> {
  return new Promise((done) => {
    const timer = setTimeout(finish, 300);
    function finish() {
      clearTimeout(timer);
      document.removeEventListener("visibilitychange", whenShown);
      done();
    }
    function twoFrames() {
      requestAnimationFrame(() => requestAnimationFrame(finish));
    }
    function whenShown() {
      if (document.visibilityState === "visible") twoFrames();
    }
    if (document.visibilityState === "visible") twoFrames();
    else document.addEventListener("visibilitychange", whenShown);
  });
}

/** Step 1: this page's window label, once it has one to draw for. */
async function windowLabel(page: BootPage): Promise<string | null> {
  setPageTheme("dark");
  if (!(await waitUnparked())) return ownLabel();
  if (!page.alive()) return null;
  const label = ownLabel();
  traceMark(label, "unparked");
  void applyTheme();
  return label;
}

/** Step 2: the state, the settings, the windows to pick from and the remembered region. */
async function readStart(label: string, start: OverlayStart): Promise<Started> {
  const state = start.state;
  let settings = snapshotOf(null);
  try {
    settings = snapshotOf(await invoke("get_settings"));
  } catch {
    // Defaults stand.
  }
  // A capture asked for in a mode of its own (the command line) keeps it.
  if (typeof state.capture_mode === "string") settings = { ...settings, capture_mode: state.capture_mode };
  const zoom = pageZoom();
  const width = state.width / zoom;
  const height = state.height / zoom;
  const sx = state.phys_width / width;
  const sy = state.phys_height / height;
  let windows: PickWindow[] | null = null;
  let noWindowList = false;
  if (isWindowPick(settings.capture_mode, state.bypass_fullscreen_auto, state.auto_commit)) {
    windows = [];
    try {
      const list = await invoke("list_capture_windows");
      windows = pickWindows(list, state.mon_x, state.mon_y, width, height, sx, sy);
    } catch (err) {
      console.error("oyna ro'yxati:", err);
      windows = null;
      noWindowList = true;
    }
  }
  let pre: Corners | null = null;
  let regionElsewhere = false;
  try {
    const region = await invoke("get_last_region");
    pre = preselectionOf(region, label, state.phys_width, state.phys_height, sx, sy);
    regionElsewhere = !!region && region.label !== label;
  } catch {
    // No preselection.
  }
  return { label, state, settings, width, height, zoom, sx, sy, selection: initial(pre, windows), regionElsewhere, noWindowList };
}

/**
 * Step 4: the page on screen. Where the shell shows its own picture of the
 * frame over the page, the page goes under it, draws, and then the cover goes
 * (handing over a drag made on it); elsewhere the page shows itself.
 */
async function handOver(label: string, frameShown: boolean, page: BootPage): Promise<boolean> {
  if (frameShown) {
    await shell("uncover").catch(() => {});
    await drawnOnScreen();
    if (!page.alive()) return false;
    traceMark(label, "rendered");
    shell("uncover").then(
      (gesture) => page.alive() && gesture && page.carryOn(gesture),
      () => {},
    );
  } else {
    await nextRender();
    traceMark(label, "rendered");
    await new Promise((done) => setTimeout(done, 30));
    if (!page.alive()) return false;
  }
  traceMark(label, "show");
  shell("show").catch(() => {});
  requestAnimationFrame(() => traceMark(label, "first frame shown"));
  return true;
}

/** The whole start, in order. */
export async function boot(page: BootPage): Promise<void> {
  const label = await windowLabel(page);
  if (label === null) return;
  let start: OverlayStart;
  try {
    start = await readOverlay(label);
  } catch (err) {
    console.error("overlay holati:", err);
    return;
  }
  if (!page.alive()) return;
  traceMark(label, "state");
  const started = await readStart(label, start);
  if (!page.alive()) return;
  traceMark(label, "settings and last region");
  const decoding = start.frame();
  page.started(started);

  // Step 3: the frame.
  let frame: Frame;
  try {
    frame = await decoding;
  } catch (err) {
    console.error("kadr ochilmadi:", err);
    return;
  }
  if (!page.alive()) return;
  traceMark(label, "frame in canvas");
  page.framed(frame);

  if (!(await handOver(label, started.state.frame_shown === true, page))) return;

  // Step 5: the focus, the automatic decision, and the focus claimed for the user.
  await requestFocus("overlay-mount", label, page.surface, page.phase);
  traceMark(label, "overlay-mount");
  const { state, settings, width, height } = started;
  const d = decide({
    autoCommit: state.auto_commit,
    hasPreselection: page.preselected(),
    captureMode: settings.capture_mode,
    bypassFullscreenAuto: state.bypass_fullscreen_auto,
    preselectAutoOpen: settings.preselect_auto_open,
    newSelection: state.new_selection,
    windowPick: page.windowPick(),
  });
  if (d.kind === "commit-fullscreen")
    await page.commit({ sel: { x0: 0, y0: 0, x1: width, y1: height }, autoCopy: false, closeOthers: true });
  else if (d.kind === "commit-preselect") await page.commit({ autoCopy: d.autoCopy, closeOthers: d.closeOthers });
  if (!page.alive() || page.quickCopied()) return;
  const holdsRegion = started.selection.kind === "idle" && started.selection.preselected;
  const claim = await claimsFocus(holdsRegion, started.regionElsewhere);
  if (!page.alive()) return;
  await requestFocus("overlay-open", label, page.surface, page.phase, claim);
  traceMark(label, "overlay-open");
}

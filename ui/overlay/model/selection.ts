// The overlay's selection as a state machine: what a press, a move, a release
// or a key does in each state, and what the page must do about it (commit a
// region, cancel the capture). Pure: no DOM, no bridge, no React.
import {
  bigEnough,
  clipToPage,
  contains,
  movedPastSlop,
  rectOf,
  windowAt,
  type Corners,
  type PickWindow,
  type Point,
  type Rect,
} from "../rules";

/** What the inline editor is given once a region is committed. */
export interface Edit {
  rect: Rect;
  /** The region's pixels at full physical resolution. */
  image: HTMLCanvasElement;
  ratio: number;
  below: boolean;
}

export type Selection =
  /** Nothing chosen yet, or a region too small to commit, or the remembered region (`preselected`). */
  | { kind: "idle"; sel: Corners; preselected: boolean }
  /** Pressed inside the preselection: a release takes it, a move past the slop starts a new drag. */
  | { kind: "pointing"; sel: Corners; press: Point }
  | { kind: "dragging"; sel: Corners }
  /** Window mode: the window under the pointer is the region. */
  | { kind: "picking"; sel: Corners; windows: readonly PickWindow[]; hovered: PickWindow | null }
  /** The region is on its way to the editor or the clipboard; `shown` is what stays on screen meanwhile. */
  | { kind: "committing"; sel: Corners; shown: Shown }
  | { kind: "editing"; edit: Edit };

/** The states the select phase draws. */
export type Shown = Exclude<Selection, { kind: "committing" } | { kind: "editing" }>;

export interface CommitRequest {
  sel: Corners;
  autoCopy: boolean;
  closeOthers: boolean;
}

export type Effect = { kind: "commit"; commit: CommitRequest } | { kind: "cancel" } | null;

export type SelectionEvent =
  /** `editorHolds`: the inline editor holds an annotation, which a stray press must not throw away. */
  | { type: "press"; at: Point; onEditor: boolean; editorHolds?: boolean }
  | { type: "move"; at: Point }
  | { type: "release"; at: Point }
  | { type: "key"; key: "escape" | "enter" | "copy" }
  /** The page's own decision once its frame is up; `sel` replaces the selection when given. */
  | { type: "auto"; sel?: Corners; autoCopy: boolean; closeOthers: boolean }
  | { type: "committed"; edit: Edit }
  /** The commit could not be made: the region stays as it was shown. */
  | { type: "failed" };

export interface Context {
  /** The page's size in logical pixels. */
  width: number;
  height: number;
  /** The frame is decoded and the state read: a commit can be made. */
  ready: boolean;
}

export interface Step {
  state: Selection;
  effect: Effect;
  /** The event was the page's (a key the engine must not act on too). */
  consumed: boolean;
}

export const NO_SELECTION: Corners = { x0: 0, y0: 0, x1: 0, y1: 0 };

/** The state a page starts in: picking windows, or a selection that may be the remembered region. */
export function initial(pre: Corners | null, windows: readonly PickWindow[] | null): Selection {
  const sel = pre ?? NO_SELECTION;
  if (windows) return { kind: "picking", sel, windows, hovered: null };
  return { kind: "idle", sel, preselected: pre !== null };
}

/** The selection a state holds, in logical corners (none while editing). */
export function selectionOf(s: Selection): Corners {
  return s.kind === "editing" ? NO_SELECTION : s.sel;
}

/** Whether the state shows the remembered region (its hint is up). */
export function isPreselected(s: Selection): boolean {
  const shown = s.kind === "committing" ? s.shown : s;
  return (shown.kind === "idle" && shown.preselected) || shown.kind === "pointing";
}

const at = (p: Point): Corners => ({ x0: p.x, y0: p.y, x1: p.x, y1: p.y });
const stay = (state: Selection, consumed = false): Step => ({ state, effect: null, consumed });

function commit(from: Shown, sel: Corners, autoCopy: boolean, closeOthers: boolean, ctx: Context): Step {
  // Without a frame there is nothing to commit: the region stays chosen.
  if (!ctx.ready) {
    const state: Selection = from.kind === "picking" ? { ...from, sel } : { kind: "idle", sel, preselected: isPreselected(from) };
    return { state, effect: null, consumed: true };
  }
  return {
    state: { kind: "committing", sel, shown: from.kind === "picking" ? from : { ...from, sel } as Shown },
    effect: { kind: "commit", commit: { sel, autoCopy, closeOthers } },
    consumed: true,
  };
}

function press(s: Selection, p: Point, onEditor: boolean, editorHolds: boolean): Step {
  switch (s.kind) {
    case "picking":
    case "committing":
      return stay(s);
    case "editing":
      // A press on the editor is the editor's; anywhere else starts over,
      // unless that would throw away annotations (Escape and the editor's
      // close button still do).
      return onEditor || editorHolds ? stay(s) : stay({ kind: "dragging", sel: at(p) });
    case "idle":
      if (s.preselected && contains(rectOf(s.sel), p)) return stay({ kind: "pointing", sel: s.sel, press: p });
      return stay({ kind: "dragging", sel: at(p) });
    case "pointing":
      if (contains(rectOf(s.sel), p)) return stay({ ...s, press: p });
      return stay({ kind: "dragging", sel: at(p) });
    case "dragging":
      return stay({ kind: "dragging", sel: at(p) });
  }
}

function move(s: Selection, p: Point): Step {
  switch (s.kind) {
    case "picking": {
      const hovered = windowAt(s.windows, p);
      return stay(hovered === s.hovered ? s : { ...s, hovered });
    }
    case "pointing":
      if (!movedPastSlop(s.press, p)) return stay(s);
      return stay({ kind: "dragging", sel: { x0: s.press.x, y0: s.press.y, x1: p.x, y1: p.y } });
    case "dragging":
      return stay({ kind: "dragging", sel: { ...s.sel, x1: p.x, y1: p.y } });
    default:
      return stay(s);
  }
}

function release(s: Selection, p: Point, ctx: Context): Step {
  switch (s.kind) {
    case "picking": {
      const target = s.hovered ?? windowAt(s.windows, p);
      const clipped = target ? clipToPage(target, ctx.width, ctx.height) : null;
      if (!clipped) return stay(s);
      const sel = { x0: clipped.left, y0: clipped.top, x1: clipped.left + clipped.w, y1: clipped.top + clipped.h };
      return commit(s, sel, false, true, ctx);
    }
    case "pointing": {
      const idle: Shown = { kind: "idle", sel: s.sel, preselected: true };
      return bigEnough(rectOf(s.sel)) ? commit(idle, s.sel, false, true, ctx) : stay(idle);
    }
    case "dragging": {
      const idle: Shown = { kind: "idle", sel: s.sel, preselected: false };
      return bigEnough(rectOf(s.sel)) ? commit(idle, s.sel, false, true, ctx) : stay(idle);
    }
    default:
      return stay(s);
  }
}

function key(s: Selection, k: "escape" | "enter" | "copy", ctx: Context): Step {
  if (s.kind === "editing") return stay(s);
  if (k === "escape") return { state: s, effect: { kind: "cancel" }, consumed: true };
  // Ctrl+C is the overlay's even when it copies nothing: the engine's own
  // copy would put an empty selection on the clipboard.
  if (s.kind === "committing" || !bigEnough(rectOf(s.sel))) return stay(s, k === "copy");
  // A key takes the region as it stands; a drag or a press under way ends there.
  const from: Shown = s.kind === "picking" ? s : { kind: "idle", sel: s.sel, preselected: isPreselected(s) };
  return commit(from, s.sel, k === "copy", true, ctx);
}

/** One event: the next state and what the page must do. */
export function step(s: Selection, e: SelectionEvent, ctx: Context): Step {
  switch (e.type) {
    case "press":
      return press(s, e.at, e.onEditor, e.editorHolds === true);
    case "move":
      return move(s, e.at);
    case "release":
      return release(s, e.at, ctx);
    case "key":
      return key(s, e.key, ctx);
    case "auto": {
      if (s.kind === "committing" || s.kind === "editing") return stay(s);
      const sel = e.sel ?? s.sel;
      const from: Shown = e.sel ? { kind: "idle", sel, preselected: false } : s;
      return commit(from, sel, e.autoCopy, e.closeOthers, ctx);
    }
    case "committed":
      return stay(s.kind === "committing" ? { kind: "editing", edit: e.edit } : s);
    case "failed":
      return stay(s.kind === "committing" ? s.shown : s);
  }
}

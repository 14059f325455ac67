// The overlay: one monitor's frozen frame, a region chosen on it, and then
// either a quick copy or the inline editor laid over the region.
import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useReducer, useRef } from "react";
import { invoke, ownLabel, shell } from "../shell/bridge";
import type { CoverGesture, OverlayState } from "../shell/types";
import { applyTheme, setPageTheme } from "../shell/theme";
import { nextRender, requestFocus, writeFocusLine, describeElement } from "./focus";
import { cropCanvas, drawLoupe, pixelAt, type Frame } from "./frame";
import { base64Of, pngDataUrl } from "../shell/png";
import { readOverlay, type OverlayStart } from "./frameSource";
import { createShade, shadeColours, type Shade as ShadeDrawing } from "./shade";
import { traceMark } from "./trace";
import {
  bigEnough,
  clipToPage,
  contains,
  cropOf,
  decide,
  hexColour,
  isQuickCopyKey,
  isWindowPick,
  loupeAt,
  movedPastSlop,
  nearest,
  pickWindows,
  preselectionOf,
  rectOf,
  sizeTag,
  toolbarBelow,
  windowAt,
  type Corners,
  type PickWindow,
  type Point,
  type Rect,
} from "./rules";
import { SETTINGS_DEFAULTS } from "../shell/settings-defaults";
import "./overlay.css";

// The editor (and its canvas library) loads only once a region is committed.
const loadEditor = () => import("../editor/Editor");
const Editor = lazy(loadEditor);
/**
 * A page waiting parked between captures fetches the editor's code after this
 * long, so that the first commit finds it ready (it took 300–600 ms at the
 * commit). Never during a capture: there it would compete with the page's start.
 */
const EDITOR_PRELOAD_MS = 1500;

interface Snapshot {
  quick_copy: boolean;
  capture_mode: string;
  preselect_auto_open: boolean;
  toolbar_size: string;
  disabled_tools: string[];
}

const { quick_copy, capture_mode, preselect_auto_open, toolbar_size, disabled_tools } = SETTINGS_DEFAULTS;
const DEFAULTS: Snapshot = { quick_copy, capture_mode, preselect_auto_open, toolbar_size, disabled_tools };

function snapshotOf(s: Partial<Snapshot> | null | undefined): Snapshot {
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

interface Edit {
  rect: Rect;
  /** The region's pixels at full physical resolution. */
  image: HTMLCanvasElement;
  ratio: number;
  below: boolean;
}

interface Model {
  label: string;
  state: OverlayState | null;
  settings: Snapshot;
  sx: number;
  sy: number;
  phase: "select" | "edit";
  windowPick: boolean;
  // Window mode where the desktop lists no windows: a region is dragged instead.
  noWindowList: boolean;
  windows: PickWindow[];
  hovered: PickWindow | null;
  sel: Corners;
  hasPreselection: boolean;
  dragging: boolean;
  pendingPress: boolean;
  press: Point;
  pointer: Point;
  hex: string;
  loupe: boolean;
  frame: Frame | null;
  edit: Edit | null;
  committing: boolean;
  quickCopyDone: boolean;
  firstKeyLogged: boolean;
  focusLossLogged: boolean;
  // Unmounted (the page was parked for the next capture): late replies change nothing.
  dead: boolean;
}

function newModel(): Model {
  return {
    label: ownLabel(),
    state: null,
    settings: DEFAULTS,
    sx: 1,
    sy: 1,
    phase: "select",
    windowPick: false,
    noWindowList: false,
    windows: [],
    hovered: null,
    sel: { x0: 0, y0: 0, x1: 0, y1: 0 },
    hasPreselection: false,
    dragging: false,
    pendingPress: false,
    press: { x: 0, y: 0 },
    pointer: { x: 0, y: 0 },
    hex: "#000000",
    loupe: true,
    frame: null,
    edit: null,
    committing: false,
    quickCopyDone: false,
    firstKeyLogged: false,
    focusLossLogged: false,
    dead: false,
  };
}

/**
 * A page started ahead of its capture (a warm window of the shell) waits here
 * until its window is taken; true when it waited.
 */
function unparked(): Promise<boolean> {
  const boot = window.__OSTREL__ as { label: string; parked?: boolean } | undefined;
  if (!boot?.parked) return Promise.resolve(false);
  const preload = setTimeout(() => void loadEditor().catch(() => {}), EDITOR_PRELOAD_MS);
  return new Promise((done) => {
    (window as unknown as { __ostrelUnpark: () => void }).__ostrelUnpark = () => {
      clearTimeout(preload);
      done(true);
    };
  });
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

interface CommitOptions {
  autoCopy?: boolean;
  closeOthers?: boolean;
}

/**
 * The route: a page parked again after its capture (the shell keeps the
 * window for the next one) starts over as a new OverlayPage.
 */
export default function OverlayRoute() {
  const [generation, next] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const hooks = window as unknown as { __ostrelPark?: () => void };
    hooks.__ostrelPark = next;
    return () => {
      delete hooks.__ostrelPark;
    };
  }, []);
  return <OverlayPage key={generation} />;
}

function OverlayPage() {
  const m = useRef<Model>(null as unknown as Model);
  if (!m.current) m.current = newModel();
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const surface = useRef<HTMLDivElement>(null);
  const frameHost = useRef<HTMLDivElement>(null);
  const loupeCanvas = useRef<HTMLCanvasElement | null>(null);
  const editorBox = useRef<HTMLDivElement>(null);

  const phase = useCallback(() => m.current.phase, []);

  const paintLoupe = useCallback(() => {
    const s = m.current;
    if (!s.frame || !s.loupe || s.phase !== "select") return;
    const px = nearest(s.pointer.x * s.sx);
    const py = nearest(s.pointer.y * s.sy);
    if (loupeCanvas.current) drawLoupe(loupeCanvas.current, s.frame, px, py);
    const rgb = pixelAt(s.frame, px, py);
    if (rgb) s.hex = hexColour(...rgb);
  }, []);

  const commit = useCallback(async (opts: CommitOptions = {}) => {
    const s = m.current;
    const { autoCopy = false, closeOthers = true } = opts;
    if (!s.frame || !s.state || s.committing) return;
    s.committing = true;
    performance.mark("ostrel:region-committed"); // for the benchmark: commit to editor ready
    try {
      const rect = rectOf(s.sel);
      const crop = cropOf(rect, s.sx, s.sy, s.state.phys_width, s.state.phys_height);
      const pixels = cropCanvas(s.frame, crop.x, crop.y, crop.width, crop.height);
      invoke("set_last_region", {
        region: {
          label: s.label,
          ...crop,
          phys_width: s.state.phys_width,
          phys_height: s.state.phys_height,
        },
      }).catch(() => {});
      // The editor takes the pixels as they are; only a copy made here needs them as PNG.
      const png = () => pngDataUrl(pixels).then(base64Of);
      if (s.settings.quick_copy) {
        try {
          const pngB64 = await png();
          if (s.dead) return;
          await invoke("copy_png", { pngB64 });
          await invoke("save_to_history", { pngB64 });
          s.quickCopyDone = true;
          invoke("dismiss_to_background").catch(() => {});
          return;
        } catch (err) {
          console.error("tez-nusxa xato:", err);
        }
      } else if (autoCopy) {
        try {
          const pngB64 = await png();
          if (s.dead) return;
          await invoke("copy_png", { pngB64 });
        } catch (err) {
          console.error("oxirgi-region avto-nusxa xato:", err);
        }
      }
      if (s.dead) return;
      s.edit = {
        rect,
        image: pixels,
        ratio: crop.width / rect.w,
        below: toolbarBelow(rect, s.state.height),
      };
      if (closeOthers) invoke("close_other_overlays", { keep: s.label }).catch(() => {});
      s.phase = "edit";
      s.dragging = false;
      s.pendingPress = false;
      redraw();
    } finally {
      s.committing = false;
    }
  }, []);

  // Start-up, once.
  useEffect(() => {
    const s = m.current;
    let alive = true;
    const teardown: Array<() => void> = [];

    const onKey = (e: KeyboardEvent) => {
      if (s.phase !== "select") return;
      if (e.key === "Escape") {
        e.preventDefault();
        invoke("cancel_capture").catch(() => {});
        return;
      }
      const copy = isQuickCopyKey(e);
      if (!copy && e.key !== "Enter") return;
      if (!bigEnough(rectOf(s.sel))) return;
      e.preventDefault();
      s.pendingPress = false;
      s.dragging = false;
      void commit({ autoCopy: copy });
    };
    const onFirstKey = (e: KeyboardEvent) => {
      if (s.firstKeyLogged) return;
      s.firstKeyLogged = true;
      writeFocusLine(s.label, s.phase, "birinchi-keydown", [
        ["key", e.key],
        ["ctrl", e.ctrlKey],
        ["meta", e.metaKey],
        ["target", describeElement(e.target instanceof Element ? e.target : null)],
      ]);
    };
    const onBlur = () => {
      if (s.focusLossLogged) return;
      s.focusLossLogged = true;
      writeFocusLine(s.label, s.phase, "fokus-yoqoldi");
    };
    const onRelease = () => {
      if (s.phase !== "select") return;
      if (s.windowPick) {
        const target = s.hovered ?? windowAt(s.windows, s.pointer);
        const clipped = target && s.state ? clipToPage(target, s.state.width, s.state.height) : null;
        if (!clipped) return;
        s.sel = { x0: clipped.left, y0: clipped.top, x1: clipped.left + clipped.w, y1: clipped.top + clipped.h };
        void commit({ autoCopy: false, closeOthers: true });
        return;
      }
      if (s.pendingPress) {
        s.pendingPress = false;
        if (bigEnough(rectOf(s.sel))) void commit();
        redraw();
        return;
      }
      if (s.dragging) {
        s.dragging = false;
        if (bigEnough(rectOf(s.sel))) void commit();
        redraw();
      }
    };

    // A drag begun on the shell's cover, before the page could hear it: the
    // page takes it over as if it had heard the press and the moves itself.
    const carryOn = (g: CoverGesture) => {
      const el = surface.current;
      if (!el) return;
      const send = (type: string, p: { x: number; y: number }, to: EventTarget) =>
        to.dispatchEvent(
          new MouseEvent(type, { clientX: p.x, clientY: p.y, bubbles: true, button: 0, buttons: type === "mouseup" ? 0 : 1 }),
        );
      send("mousedown", g.press, el);
      send("mousemove", g.at, el);
      if (g.released) send("mouseup", g.at, window);
    };

    (async () => {
      setPageTheme("dark");
      if (await unparked()) {
        if (!alive) return;
        s.label = ownLabel();
        traceMark(s.label, "unparked");
        void applyTheme();
      }
      let start: OverlayStart;
      try {
        start = await readOverlay(s.label);
      } catch (err) {
        console.error("overlay holati:", err);
        return;
      }
      if (!alive) return;
      traceMark(s.label, "state");
      const state = start.state;
      s.state = state;
      // The shell shows the window already, its own picture of the frame over the page.
      const frameShown = state.frame_shown === true;
      try {
        s.settings = snapshotOf(await invoke("get_settings"));
      } catch {
        // Defaults stand.
      }
      s.sx = state.phys_width / state.width;
      s.sy = state.phys_height / state.height;
      s.windowPick = isWindowPick(s.settings.capture_mode, state.bypass_fullscreen_auto, state.auto_commit);
      if (s.windowPick) {
        s.loupe = false;
        try {
          const list = await invoke("list_capture_windows");
          s.windows = pickWindows(list, state.mon_x, state.mon_y, state.width, state.height);
        } catch (err) {
          console.error("oyna ro'yxati:", err);
          s.windowPick = false;
          s.noWindowList = true;
        }
      }
      try {
        const pre = preselectionOf(
          await invoke("get_last_region"),
          s.label,
          state.phys_width,
          state.phys_height,
          s.sx,
          s.sy,
        );
        if (pre) {
          s.sel = pre;
          s.hasPreselection = true;
        }
      } catch {
        // No preselection.
      }
      if (!alive) return;
      traceMark(s.label, "settings and last region");
      const decoding = start.frame();
      window.addEventListener("keydown", onKey, true);
      window.addEventListener("keydown", onFirstKey, true);
      window.addEventListener("blur", onBlur);
      window.addEventListener("mouseup", onRelease);
      teardown.push(
        () => window.removeEventListener("keydown", onKey, true),
        () => window.removeEventListener("keydown", onFirstKey, true),
        () => window.removeEventListener("blur", onBlur),
        () => window.removeEventListener("mouseup", onRelease),
      );
      redraw();

      let frame: Frame;
      try {
        frame = await decoding;
      } catch (err) {
        console.error("kadr ochilmadi:", err);
        return;
      }
      if (!alive) return;
      traceMark(s.label, "frame in canvas");
      s.frame = frame;
      frame.canvas.className = "ov-frame";
      frameHost.current?.replaceChildren(frame.canvas);
      paintLoupe();
      redraw();
      if (frameShown) {
        // The window shows already, the shell's picture of the frame over
        // the page: the page goes under it, draws, and then the cover goes.
        await shell("uncover").catch(() => {});
        await drawnOnScreen();
        if (!alive) return;
        traceMark(s.label, "rendered");
        shell("uncover").then(
          (gesture) => alive && gesture && carryOn(gesture),
          () => {},
        );
      } else {
        await nextRender();
        traceMark(s.label, "rendered");
        await new Promise((done) => setTimeout(done, 30));
        if (!alive) return;
      }
      traceMark(s.label, "show");
      shell("show").catch(() => {});
      requestAnimationFrame(() => traceMark(s.label, "first frame shown"));
      await requestFocus("overlay-mount", s.label, () => surface.current, phase);
      traceMark(s.label, "overlay-mount");
      const d = decide({
        autoCommit: state.auto_commit,
        hasPreselection: s.hasPreselection,
        captureMode: s.settings.capture_mode,
        bypassFullscreenAuto: state.bypass_fullscreen_auto,
        preselectAutoOpen: s.settings.preselect_auto_open,
        newSelection: state.new_selection,
        windowPick: s.windowPick,
      });
      if (d.kind === "commit-fullscreen") {
        s.sel = { x0: 0, y0: 0, x1: state.width, y1: state.height };
        s.hasPreselection = false;
      }
      if (d.kind !== "select") await commit({ autoCopy: d.autoCopy, closeOthers: d.closeOthers });
      if (!alive || s.quickCopyDone) return;
      await requestFocus("overlay-open", s.label, () => surface.current, phase);
      traceMark(s.label, "overlay-open");
    })();

    return () => {
      alive = false;
      s.dead = true;
      for (const off of teardown) off();
    };
  }, [commit, paintLoupe, phase]);

  // The loupe appears with the decoded frame: paint it as soon as it mounts.
  const mountLoupe = useCallback(
    (el: HTMLCanvasElement | null) => {
      loupeCanvas.current = el;
      if (el) paintLoupe();
    },
    [paintLoupe],
  );

  const pointOf = (e: React.MouseEvent): Point => ({ x: e.clientX, y: e.clientY });

  const onPress = (e: React.MouseEvent) => {
    const s = m.current;
    if (s.phase === "select" && s.windowPick) return;
    if (s.phase === "edit") {
      if (editorBox.current && e.target instanceof Node && editorBox.current.contains(e.target)) return;
      s.phase = "select";
      s.edit = null;
      s.hasPreselection = false;
      s.pendingPress = false;
      s.dragging = false;
    }
    const p = pointOf(e);
    s.press = p;
    s.pointer = p;
    if (s.hasPreselection && !s.dragging && contains(rectOf(s.sel), p)) {
      s.pendingPress = true;
    } else {
      s.hasPreselection = false;
      s.pendingPress = false;
      s.dragging = true;
      s.sel = { x0: p.x, y0: p.y, x1: p.x, y1: p.y };
    }
    paintLoupe();
    redraw();
  };

  const onMove = (e: React.MouseEvent) => {
    const s = m.current;
    if (s.phase !== "select") return;
    const p = pointOf(e);
    s.pointer = p;
    if (s.windowPick) {
      const hovered = windowAt(s.windows, p);
      if (hovered !== s.hovered) {
        s.hovered = hovered;
        redraw();
      }
      return;
    }
    if (s.pendingPress) {
      if (movedPastSlop(s.press, p)) {
        s.pendingPress = false;
        s.hasPreselection = false;
        s.dragging = true;
        s.sel = { x0: s.press.x, y0: s.press.y, x1: p.x, y1: p.y };
      }
    } else if (s.dragging) {
      s.sel = { ...s.sel, x1: p.x, y1: p.y };
    }
    paintLoupe();
    redraw();
  };

  const s = m.current;
  const st = s.state;
  const width = st?.width ?? 0;
  const height = st?.height ?? 0;
  const rect = rectOf(s.sel);
  const cursor = s.phase === "edit" ? "default" : s.windowPick ? "pointer" : "crosshair";

  return (
    <main
      data-page="overlay"
      className="ov"
      style={{ width: width || "100vw", height: height || "100vh" }}
    >
      <div ref={frameHost} className="ov-frame-host" />
      <div
        ref={surface}
        className="ov-surface"
        tabIndex={-1}
        style={{ cursor }}
        onMouseDown={onPress}
        onMouseMove={onMove}
      >
        {s.phase === "select" && st && <SelectLayer model={s} rect={rect} width={width} height={height} />}
        {s.phase === "edit" && s.edit && <DimAround rect={s.edit.rect} colour="rgba(0, 0, 0, 0.5)" />}
      </div>
      {s.phase === "select" && s.loupe && s.frame && (
        <Loupe canvasRef={mountLoupe} at={loupeAt(s.pointer, width, height)} hex={s.hex} />
      )}
      {s.phase === "edit" && s.edit && (
        <div ref={editorBox} className="ov-editor" style={{ left: s.edit.rect.left, top: s.edit.rect.top }}>
          {/* Until the editor's chunk arrives, the region (the frame shows through)
              already belongs to it: a press there must not start a new selection. */}
          <Suspense
            fallback={<div className="ov-editor-pending" style={{ width: s.edit.rect.w, height: s.edit.rect.h }} />}
          >
            <Editor
              image={s.edit.image}
              displayW={s.edit.rect.w}
              displayH={s.edit.rect.h}
              exportRatio={s.edit.ratio}
              variant="overlay"
              toolbarBelow={s.edit.below}
              toolbarSize={s.settings.toolbar_size}
              disabledTools={s.settings.disabled_tools}
              onClose={() => void invoke("close_overlay", { label: s.label }).catch(() => {})}
              onDismiss={() => void invoke("finish_overlay", { label: s.label }).catch(() => {})}
            />
          </Suspense>
        </div>
      )}
    </main>
  );
}

function boxOf(r: Rect) {
  return { left: r.left, top: r.top, width: r.w, height: r.h };
}

/** Darkens everything outside a rectangle: four plain bands, cheap to paint at any size. */
function DimAround({ rect: r, colour, animated }: { rect: Rect; colour: string; animated?: boolean }) {
  const bands = [
    { left: 0, top: 0, right: 0, height: Math.max(0, r.top) },
    { left: 0, top: r.top + r.h, right: 0, bottom: 0 },
    { left: 0, top: r.top, width: Math.max(0, r.left), height: r.h },
    { left: r.left + r.w, top: r.top, right: 0, height: r.h },
  ];
  return (
    <>
      {bands.map((b, i) => (
        <div key={i} className={animated ? "ov-band ov-band-animated" : "ov-band"} style={{ ...b, background: colour }} />
      ))}
    </>
  );
}

/** The dim, border and handles of a selection on a canvas that redraws only what a change touches. */
function Shade({ rect, width, height }: { rect: Rect; width: number; height: number }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const shade = useRef<ShadeDrawing | null>(null);
  useLayoutEffect(() => {
    shade.current ??= createShade(canvas.current!, width, height, shadeColours("rgba(6, 5, 4, 0.58)"));
    shade.current.draw(rect);
  });
  return <canvas ref={canvas} className="ov-shade" />;
}

function SelectLayer({ model: s, rect, width, height }: { model: Model; rect: Rect; width: number; height: number }) {
  if (s.windowPick) {
    const h = s.hovered;
    return (
      <>
        {h ? (
          <>
            <DimAround rect={h} colour="rgba(6, 5, 4, 0.5)" animated />
            <div className="ov-pick" style={boxOf(h)} />
            <div
              className="ov-pick-title"
              style={{ left: Math.max(h.left, 6), top: Math.max(h.top - 30, 6), maxWidth: width * 0.6 }}
            >
              {h.title}
            </div>
          </>
        ) : (
          <div className="ov-dim" />
        )}
        <Hint pieces={PICK_HINT} />
      </>
    );
  }
  if (s.dragging || rect.w > 0) {
    return (
      <>
        <Shade rect={rect} width={width} height={height} />
        <div className="ov-size" style={{ left: rect.left, top: Math.max(rect.top - 28, 4) }}>
          {sizeTag(rect, s.sx, s.sy)}
        </div>
        {s.hasPreselection && !s.dragging && <Hint pieces={LAST_HINT} />}
      </>
    );
  }
  return (
    <>
      <div className="ov-dim" />
      <Hint pieces={s.noWindowList ? NO_WINDOW_LIST_HINT : DRAG_HINT} />
    </>
  );
}

type Piece = readonly [text: string, strong: boolean];
const PICK_HINT: readonly Piece[] = [
  ["Oyna ustiga boring ·", false],
  ["bosing", true],
  ["— o'sha oynani oling ·", false],
  ["Esc", true],
  ["bekor", false],
];
const LAST_HINT: readonly Piece[] = [
  ["Oxirgi region ·", false],
  ["Enter", true],
  ["tasdiq · yangi torting ·", false],
  ["Esc", true],
  ["bekor", false],
];
const NO_WINDOW_LIST_HINT: readonly Piece[] = [
  ["Bu ish stoli oynalar ro'yxatini bermaydi — tanlash uchun torting ·", false],
  ["Esc", true],
  ["bekor", false],
];
const DRAG_HINT: readonly Piece[] = [
  ["Tanlash uchun torting ·", false],
  ["Esc", true],
  ["bekor", false],
];

function Hint({ pieces }: { pieces: readonly Piece[] }) {
  return (
    <div className="ov-hint" role="status">
      {pieces.map(([text, strong], i) => (
        <span key={i}>
          {i > 0 && " "}
          {strong ? <b>{text}</b> : text}
        </span>
      ))}
    </div>
  );
}

function Loupe({
  canvasRef,
  at,
  hex,
}: {
  canvasRef: (el: HTMLCanvasElement | null) => void;
  at: Point;
  hex: string;
}) {
  return (
    <div className="ov-loupe" style={{ left: at.x, top: at.y }}>
      <canvas ref={canvasRef} width={120} height={120} />
      <span className="ov-loupe-mark" />
      <div className="ov-loupe-hex">{hex}</div>
    </div>
  );
}

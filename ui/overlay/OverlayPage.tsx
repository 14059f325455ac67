// The overlay: one monitor's frozen frame, a region chosen on it, and then
// either a quick copy or the inline editor laid over the region. The page
// wires the pieces: the start-up steps (boot.ts), the selection's state
// machine (model/), the drawing (render/) and the commit (commit.ts).
import { lazy, Suspense, useEffect, useReducer, useRef } from "react";
import { invoke, listen } from "../shell/bridge";
import type { CoverGesture } from "../shell/types";
import { boot, loadEditor, type CommitOptions, type Started } from "./boot";
import { takeRegion } from "./commit";
import { logFirstKeyAndFocusLoss } from "./focus";
import { releaseCanvas, type Frame } from "./frame";
import { isPreselected, step, type CommitRequest, type Selection, type SelectionEvent, type Shown } from "./model/selection";
import { isQuickCopyKey, type Point } from "./rules";
import { Loupe, useLoupe } from "./render/Loupe";
import { SelectLayer } from "./render/SelectLayer";
import { DimAround } from "./render/Shade";
import "./overlay.css";

// The editor (and its canvas library) loads only once a region is committed.
const Editor = lazy(loadEditor);

interface Page {
  started: Started | null;
  selection: Selection;
  frame: Frame | null;
  pointer: Point;
  quickCopied: boolean;
  /** The inline editor holds annotations. */
  editorHolds: boolean;
  // Unmounted (the page was parked for the next capture): late replies change nothing.
  dead: boolean;
}

/**
 * The route: a page parked again after its capture (the shell keeps the
 * window for the next one) starts over as a new OverlayPage.
 */
export default function OverlayRoute() {
  const [generation, next] = useReducer((n: number) => n + 1, 0);
  useEffect(() => listen("ostrel://park", next), []);
  // The size the page has as it hears of its window (for the tests: a parked
  // page is told of it only once the window's size has reached it).
  useEffect(
    () =>
      listen("ostrel://unpark", () =>
        performance.mark("ostrel:unparked", { detail: { width: window.innerWidth, height: window.innerHeight } }),
      ),
    [],
  );
  return <OverlayPage key={generation} />;
}

const keyOf = (e: KeyboardEvent) =>
  e.key === "Escape" ? "escape" : isQuickCopyKey(e) ? "copy" : e.key === "Enter" ? "enter" : null;

function OverlayPage() {
  const pageRef = useRef<Page>(null as unknown as Page);
  pageRef.current ??= {
    started: null,
    selection: { kind: "idle", sel: { x0: 0, y0: 0, x1: 0, y1: 0 }, preselected: false },
    frame: null,
    pointer: { x: 0, y: 0 },
    quickCopied: false,
    editorHolds: false,
    dead: false,
  };
  const page = pageRef.current;
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const surface = useRef<HTMLDivElement>(null);
  const frameHost = useRef<HTMLDivElement>(null);
  const editorBox = useRef<HTMLDivElement>(null);

  const phase = () => (page.selection.kind === "editing" ? "edit" : "select");
  /** What the select phase draws; null while editing. */
  const shown = (): Shown | null => {
    const s = page.selection;
    return s.kind === "editing" ? null : s.kind === "committing" ? s.shown : s;
  };
  const paintLoupe = () => {
    const st = page.started;
    const view = shown();
    if (page.frame && st && view && view.kind !== "picking")
      loupe.paint(page.frame, page.pointer, st.sx, st.sy);
  };
  const loupe = useLoupe(paintLoupe);

  const commit = async (c: CommitRequest) => {
    const alive = () => !page.dead;
    try {
      const edit = await takeRegion(c, page.frame!, page.started!, alive);
      if (edit) {
        page.editorHolds = false;
        dispatch({ type: "committed", edit });
      }
      else if (alive()) page.quickCopied = true;
    } catch (err) {
      console.error("region olinmadi:", err);
      dispatch({ type: "failed" });
    }
    redraw();
  };

  /** One event through the state machine; the page does what it asks. */
  function dispatch(e: SelectionEvent): { consumed: boolean; done: Promise<void> } {
    const st = page.started;
    const ctx = { width: st?.width ?? 0, height: st?.height ?? 0, ready: !!(st && page.frame) };
    const r = step(page.selection, e, ctx);
    page.selection = r.state;
    let done = Promise.resolve();
    if (r.effect?.kind === "cancel") invoke("cancel_capture").catch(() => {});
    if (r.effect?.kind === "commit") done = commit(r.effect.commit);
    return { consumed: r.consumed, done };
  }

  useEffect(() => {
    const teardown: Array<() => void> = [];
    const onKey = (e: KeyboardEvent) => {
      const key = keyOf(e);
      if (key && dispatch({ type: "key", key }).consumed) e.preventDefault();
    };
    const onRelease = () => {
      const before = page.selection;
      dispatch({ type: "release", at: page.pointer });
      if (page.selection !== before) redraw();
    };
    // A drag begun on the shell's cover, before the page could hear it: the
    // page takes it over as if it had heard the press and the moves itself.
    const carryOn = (g: CoverGesture) => {
      const el = surface.current;
      if (!el) return;
      const send = (type: string, p: Point, to: EventTarget) =>
        to.dispatchEvent(
          new MouseEvent(type, { clientX: p.x, clientY: p.y, bubbles: true, button: 0, buttons: type === "mouseup" ? 0 : 1 }),
        );
      send("mousedown", g.press, el);
      send("mousemove", g.at, el);
      if (g.released) send("mouseup", g.at, window);
    };
    // Keys are heard from the start: before the state is read too, Ctrl+C
    // must not reach the engine's own copy.
    window.addEventListener("keydown", onKey, true);
    teardown.push(() => window.removeEventListener("keydown", onKey, true));
    void boot({
      alive: () => !page.dead,
      started(s) {
        page.started = s;
        page.selection = s.selection;
        window.addEventListener("mouseup", onRelease);
        teardown.push(
          () => window.removeEventListener("mouseup", onRelease),
          logFirstKeyAndFocusLoss(s.label, phase),
        );
        redraw();
      },
      framed(frame) {
        page.frame = frame;
        frame.canvas.className = "ov-frame";
        frameHost.current?.replaceChildren(frame.canvas);
        paintLoupe();
        redraw();
      },
      carryOn,
      surface: () => surface.current,
      phase,
      preselected: () => isPreselected(page.selection),
      windowPick: () => page.started?.selection.kind === "picking",
      commit: ({ sel, autoCopy, closeOthers }: CommitOptions) =>
        dispatch({ type: "auto", sel, autoCopy, closeOthers }).done,
      quickCopied: () => page.quickCopied,
    });
    return () => {
      page.dead = true;
      for (const off of teardown) off();
      // Parked for the next capture: no frame-sized canvas waits with the page.
      releaseCanvas(page.frame?.canvas);
      if (page.selection.kind === "editing") releaseCanvas(page.selection.edit.image);
      page.frame = null;
    };
    // Once per page: everything it reads lives in the page record.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const pointOf = (e: React.MouseEvent): Point => ({ x: e.clientX, y: e.clientY });

  const onPress = (e: React.MouseEvent) => {
    const kind = page.selection.kind;
    const onEditor = !!editorBox.current && e.target instanceof Node && editorBox.current.contains(e.target);
    if (kind === "picking" || (kind === "editing" && (onEditor || page.editorHolds))) return;
    page.pointer = pointOf(e);
    dispatch({ type: "press", at: page.pointer, onEditor, editorHolds: page.editorHolds });
    paintLoupe();
    redraw();
  };

  const onMove = (e: React.MouseEvent) => {
    if (page.selection.kind === "editing") return;
    page.pointer = pointOf(e);
    const before = page.selection;
    dispatch({ type: "move", at: page.pointer });
    if (before.kind === "picking") {
      if (page.selection !== before) redraw();
      return;
    }
    paintLoupe();
    redraw();
  };

  const st = page.started;
  const width = st?.width ?? 0;
  const height = st?.height ?? 0;
  const sel = page.selection;
  const view = shown();
  const windowPick = st?.selection.kind === "picking";
  const cursor = sel.kind === "editing" ? "default" : windowPick ? "pointer" : "crosshair";

  return (
    <main data-page="overlay" className="ov" style={{ width: width || "100vw", height: height || "100vh" }}>
      <div ref={frameHost} className="ov-frame-host" />
      <div
        ref={surface}
        className="ov-surface"
        tabIndex={-1}
        style={{ cursor }}
        onMouseDown={onPress}
        onMouseMove={onMove}
      >
        {view && st && <SelectLayer shown={view} width={width} height={height} sx={st.sx} sy={st.sy} noWindowList={st.noWindowList} />}
        {sel.kind === "editing" && <DimAround rect={sel.edit.rect} colour="rgba(0, 0, 0, 0.5)" />}
      </div>
      {view && view.kind !== "picking" && page.frame && (
        <Loupe view={loupe} pointer={page.pointer} width={width} height={height} />
      )}
      {sel.kind === "editing" && st && (
        <div ref={editorBox} className="ov-editor" style={{ left: sel.edit.rect.left, top: sel.edit.rect.top }}>
          {/* Until the editor's chunk arrives, the region (the frame shows through)
              already belongs to it: a press there must not start a new selection. */}
          <Suspense
            fallback={<div className="ov-editor-pending" style={{ width: sel.edit.rect.w, height: sel.edit.rect.h }} />}
          >
            <Editor
              image={sel.edit.image}
              displayW={sel.edit.rect.w}
              displayH={sel.edit.rect.h}
              exportRatio={sel.edit.ratio}
              // Windows are placed in logical pixels: the monitor's origin (physical) over its scale,
              // then the region's corner (page pixels) times the page's zoom.
              screenAt={{
                x: (st.state.mon_x * st.state.width) / st.state.phys_width + sel.edit.rect.left * st.zoom,
                y: (st.state.mon_y * st.state.height) / st.state.phys_height + sel.edit.rect.top * st.zoom,
              }}
              variant="overlay"
              toolbarBelow={sel.edit.below}
              toolbarSize={st.settings.toolbar_size}
              disabledTools={st.settings.disabled_tools}
              onClose={() => void invoke("close_overlay", { label: st.label }).catch(() => {})}
              onDismiss={() => void invoke("finish_overlay", { label: st.label }).catch(() => {})}
              onHolds={(holds) => (page.editorHolds = holds)}
            />
          </Suspense>
        </div>
      )}
    </main>
  );
}

// The annotation editor: the drawing surface with its tools, the toolbar, the
// context bar and the outputs. Hosts: the overlay after a commit, and the editor
// window. A new image means a new Editor.
import { useCallback, useEffect, useLayoutEffect, useReducer, useRef, type CSSProperties } from "react";
import { SIZES, toolbarScale, type ToolId } from "./catalog";
import { matchKey } from "./actions/keys";
import { OUTPUTS, type OutputEnv } from "./actions/outputs";
import type { ActionContext, EditorAction } from "./actions/table";
import { recolourSelection } from "./model/edits";
import { record, steps, type Doc } from "./model/history";
import { messageLine, popupsOpenUp } from "./model/messages";
import type { EditorImage, Point, PressTarget } from "./model/records";
import { INITIAL_STATE, type EditorState } from "./model/state";
import { ContextBar } from "./panels/ContextBar";
import { MessageLine } from "./panels/MessageLine";
import { TextField } from "./panels/TextField";
import { Toolbar } from "./panels/Toolbar";
import { createSurface, type Surface } from "./render/surface";
import { toolOf } from "./tools";
import { move, release, type Drawing } from "./tools/machine";
import { commitBox } from "./tools/text";
import "./editor.css";

export interface EditorProps {
  image: EditorImage;
  /** Surface size in logical pixels; the image is stretched to exactly this. */
  displayW: number;
  displayH: number;
  /** Physical pixels per logical pixel of the surface. */
  exportRatio: number;
  /** The size the surface is shown at (the window was resized); the display size when absent. */
  shownW?: number;
  shownH?: number;
  variant?: "overlay" | "window";
  /** Where the surface's top-left corner is on the screen (logical pixels), when the page knows it. */
  screenAt?: { x: number; y: number };
  /** Overlay variant: toolbar under (true) or over the image. */
  toolbarBelow?: boolean;
  toolbarSize?: string;
  disabledTools?: readonly string[];
  onClose: () => void;
  /** After a finished output; onClose when absent. */
  onDismiss?: () => void;
  /** Whether the editor holds any annotation (an object, or a text being typed), each time that changes. */
  onHolds?: (holds: boolean) => void;
}

const holdsWork = (s: EditorState) => s.doc.scene.length > 0 || s.textBox !== null;

export function Editor(props: EditorProps) {
  const { displayW, displayH, variant = "overlay", toolbarBelow = true, disabledTools = [] } = props;
  const shownW = props.shownW ?? displayW;
  const shownH = props.shownH ?? displayH;
  const propsRef = useRef(props);
  propsRef.current = props;

  const st = useRef<EditorState>(INITIAL_STATE);
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const surface = useRef<Surface | null>(null);
  const container = useRef<HTMLDivElement>(null);
  const textField = useRef<HTMLTextAreaElement>(null);
  const drawing = useRef<Drawing | null>(null);

  // One place changes the state; the surface follows the scene, selection and tool at once,
  // so an export right after a change sees it.
  const set = (patch: Partial<EditorState>) => {
    const before = st.current;
    const next = { ...before, ...patch };
    st.current = next;
    if (next.doc !== before.doc || next.selected !== before.selected || next.tool !== before.tool)
      surface.current?.sync(next.doc.scene, next.selected, toolOf(next.tool).movesObjects);
    if (holdsWork(next) !== holdsWork(before)) propsRef.current.onHolds?.(holdsWork(next));
    rerender();
  };
  const changeDoc = (f: (d: Doc) => Doc) => set({ doc: f(st.current.doc) });

  const messages = useRef<ReturnType<typeof messageLine> | null>(null);
  messages.current ??= messageLine((message) => set({ message }));
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const settings = () => ({ colour: st.current.colour, size: SIZES[st.current.size] });

  const commitText = () => {
    const box = st.current.textBox;
    if (!box) return;
    const obj = commitBox(box, textField.current?.value ?? "");
    set({ textBox: null });
    if (obj) changeDoc((d) => record(d, steps.add(obj)));
  };

  const chooseTool = (tool: ToolId) => {
    commitText();
    set({ tool, popup: null, selected: null });
  };

  const actionContext = (): ActionContext => ({
    state: st.current,
    set,
    output: (id) => void OUTPUTS[id](outputEnv),
    close: () => propsRef.current.onClose(),
  });
  const perform = (a: EditorAction) => {
    if (a.enabled(st.current)) a.perform(actionContext());
  };
  const recolour = (c: string) => {
    const patch = recolourSelection(st.current, c);
    if (patch) set(patch);
  };

  const outputEnv: OutputEnv = {
    variant,
    displayW,
    displayH,
    screenAt: props.screenAt,
    image: props.image,
    exportPng: async () => {
      commitText();
      set({ selected: null });
      return surface.current!.exportPng();
    },
    show: (text, kind) => messages.current?.show(text, kind),
    dismiss: () => (propsRef.current.onDismiss ?? propsRef.current.onClose)(),
    close: () => propsRef.current.onClose(),
    get busy() {
      return st.current.busy;
    },
    setBusy: (which, on) => set({ busy: { ...st.current.busy, [which]: on } }),
    later: (fn, ms) => {
      const t = setTimeout(() => {
        timers.current.delete(t);
        fn();
      }, ms);
      timers.current.add(t);
    },
  };

  // Latest handlers for the listeners registered once.
  const live = useRef({ onPress: (_p: Point, _t: PressTarget) => {}, onKey: (_e: KeyboardEvent) => {} });

  live.current.onPress = (p, target) => {
    set({ popup: null });
    if (st.current.textBox) return commitText();
    const outcome = toolOf(st.current.tool).press(p, target, settings());
    if (!outcome) return;
    if ("select" in outcome) set({ selected: outcome.select });
    else if ("textBox" in outcome) set({ textBox: outcome.textBox });
    else {
      drawing.current = outcome.drawing;
      surface.current?.draft(outcome.drawing.obj);
    }
  };

  live.current.onKey = (e) => {
    if (st.current.textBox) return;
    const match = matchKey(e);
    if (!match) return;
    e.preventDefault();
    if ("tool" in match) chooseTool(match.tool);
    else perform(match.action);
  };

  useEffect(() => {
    const { image, exportRatio } = propsRef.current;
    const s = createSurface(
      container.current!,
      { image, displayW, displayH, exportRatio, imageBeneath: variant === "overlay" },
      {
        press: (p, t) => live.current.onPress(p, t),
        placed: (id, to) =>
          changeDoc((d) => {
            const obj = d.scene.find((o) => o.id === id);
            return obj ? record(d, steps.move(id, obj.placement, to)) : d;
          }),
      },
    );
    surface.current = s;
    s.sync(st.current.doc.scene, st.current.selected, toolOf(st.current.tool).movesObjects);

    const toSurface = (e: PointerEvent): Point => {
      const r = container.current!.getBoundingClientRect();
      return { x: ((e.clientX - r.left) * displayW) / r.width, y: ((e.clientY - r.top) * displayH) / r.height };
    };
    const onMove = (e: PointerEvent) => {
      if (!drawing.current || !e.isPrimary) return;
      drawing.current = move(drawing.current, toSurface(e));
      s.draft(drawing.current.obj);
    };
    const onUp = (e: PointerEvent) => {
      const d = drawing.current;
      if (!d || !e.isPrimary) return;
      drawing.current = null;
      s.draft(null);
      const obj = release(d, s);
      if (obj) changeDoc((doc) => record(doc, steps.add(obj)));
    };
    const onKey = (e: KeyboardEvent) => live.current.onKey(e);
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onUp);
    window.addEventListener("keydown", onKey, true);
    const pending = timers.current;
    const lines = messages.current!;
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onUp);
      window.removeEventListener("keydown", onKey, true);
      for (const t of pending) clearTimeout(t);
      lines.dispose();
      s.destroy();
      surface.current = null;
    };
    // The inputs are fixed for the life of one Editor.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useLayoutEffect(() => surface.current?.resize(shownW, shownH), [shownW, shownH]);

  // A bar wider than 96 % of the window at its scale is scaled down until it fits, so that
  // every button stays in reach in a small window. Over an overlay the bars start at the
  // region's left edge; near the screen's right edge they move left just enough to keep
  // every button on the screen.
  const root = useRef<HTMLDivElement>(null);
  const placeBars = useCallback(() => {
    if (!root.current) return;
    const scale = toolbarScale(propsRef.current.toolbarSize);
    for (const bar of root.current.querySelectorAll<HTMLElement>(".ed-bar")) {
      bar.style.removeProperty("--bar-fit");
      bar.style.removeProperty("--bar-shift");
      bar.style.maxWidth = "none";
      const fit = (0.96 * window.innerWidth) / bar.offsetWidth;
      bar.style.removeProperty("max-width");
      if (fit < scale) bar.style.setProperty("--bar-fit", String(fit));
      if (variant !== "overlay") continue;
      const over = bar.getBoundingClientRect().right - (window.innerWidth - 4);
      const room = root.current.getBoundingClientRect().left;
      if (over > 0) bar.style.setProperty("--bar-shift", `${-Math.min(over, room)}px`);
    }
  }, [variant]);
  useLayoutEffect(placeBars);
  useEffect(() => {
    window.addEventListener("resize", placeBars);
    return () => window.removeEventListener("resize", placeBars);
  }, [placeBars]);

  const state = st.current;
  const selectedObj = state.doc.scene.find((o) => o.id === state.selected);
  const showsContext = !!selectedObj && toolOf(state.tool).movesObjects;
  const scale = toolbarScale(props.toolbarSize);
  const placement = variant === "window" ? "" : toolbarBelow ? " ed-below" : " ed-above";
  const chrome = { "--bar-scale": scale } as CSSProperties;

  const bars = (
    <>
      <Toolbar
        state={state}
        hidden={disabledTools}
        openUp={popupsOpenUp(variant, toolbarBelow)}
        onAction={perform}
        onTool={chooseTool}
        onPopup={(popup) => set({ popup })}
        onColour={(colour, close) => set(close ? { colour, popup: null } : { colour })}
        onSize={(size) => set({ size, popup: null })}
      />
      {showsContext && (
        <ContextBar colour={state.colour} onColour={recolour} onAction={perform} />
      )}
    </>
  );

  const surfaceBox = (
    <div className="ed-surface" style={{ width: shownW, height: shownH }}>
      <div ref={container} className="ed-stage" />
      {state.textBox && (
        <TextField
          fieldRef={textField}
          box={state.textBox}
          scale={shownW / displayW}
          onCommit={commitText}
          onDiscard={() => set({ textBox: null })}
        />
      )}
    </div>
  );

  return (
    <div
      ref={root}
      data-editor={variant}
      className={`ed-root ed-${variant}${placement}${showsContext ? " ed-has-context" : ""}`}
      style={variant === "overlay" ? { ...chrome, width: displayW, height: displayH } : chrome}
    >
      {variant === "window" ? <div className="ed-center">{surfaceBox}</div> : surfaceBox}
      {bars}
      <MessageLine message={state.message} />
    </div>
  );
}

export default Editor;

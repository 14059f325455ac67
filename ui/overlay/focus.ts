// Focus requests of the overlay and the lines it writes to the core's focus log.
import { invoke, shell } from "../shell/bridge";

/** An element as the focus log writes it: type, #id, .classes; "(null)" for none. */
export function describeElement(el: Element | null | undefined): string {
  if (!el) return "(null)";
  let s = el.tagName.toLowerCase();
  if (el.id) s += "#" + el.id;
  for (const c of Array.from(el.classList)) s += "." + c;
  return s;
}

export type Extras = ReadonlyArray<readonly [string, unknown]>;

export interface LineContext {
  label: string;
  hasFocus: boolean;
  active: Element | null;
  phase: string;
}

/** One focus-log line: name=value pairs, white-space runs in values as "_". */
export function focusLine(ctx: LineContext, step: string, extras: Extras = []): string {
  const pairs: Array<[string, string]> = [
    ["label", ctx.label],
    ["step", step],
    ["hasFocus", String(ctx.hasFocus)],
    ["active", describeElement(ctx.active)],
    ["phase", ctx.phase],
    ...extras.map(([k, v]) => [k, String(v)] as [string, string]),
  ];
  return pairs.map(([k, v]) => `${k}=${v.replace(/\s+/g, "_")}`).join(" ");
}

/** Sends a line; never awaited, failures ignored. */
export function writeFocusLine(label: string, phase: string, step: string, extras: Extras = []): void {
  const line = focusLine(
    { label, hasFocus: document.hasFocus(), active: document.activeElement, phase },
    step,
    extras,
  );
  invoke("diag_focus_log", { line }).catch(() => {});
}

export type FocusReason = "overlay-mount" | "overlay-open";

/**
 * After the next render. A window not shown yet renders no frames (the engine
 * stops animation frames for hidden pages), so there the layout pass stands
 * in for it.
 */
export function nextRender(): Promise<void> {
  return new Promise((done) => {
    let settled = false;
    const finish = () => {
      if (!settled) {
        settled = true;
        done();
      }
    };
    requestAnimationFrame(finish);
    if (document.visibilityState !== "visible") {
      void document.body?.offsetHeight;
      setTimeout(finish, 0);
    } else {
      setTimeout(finish, 100);
    }
  });
}

/**
 * Whether this overlay claims the keyboard once it is ready: the one that
 * holds the remembered region, else (with that region on no other overlay)
 * the one under the pointer. Where the shell cannot tell, every overlay
 * claims, and the last to ask keeps it.
 */
export async function claimsFocus(holdsRegion: boolean, regionElsewhere: boolean): Promise<boolean> {
  if (holdsRegion) return true;
  if (regionElsewhere) return false;
  try {
    return (await shell("pointer")) !== null;
  } catch {
    return true;
  }
}

/**
 * Asks the core for focus (with a claim, which later requests of other
 * overlays without one cannot take away), then focuses the page surface,
 * and logs the step.
 */
export async function requestFocus(
  reason: FocusReason,
  label: string,
  surface: () => HTMLElement | null,
  phase: () => string,
  claim = false,
): Promise<void> {
  try {
    await invoke("focus_self", { label, claim });
  } catch (err) {
    console.error("overlay fokus:", err);
    writeFocusLine(label, phase(), `${reason}:os-xato`, [["xato", err]]);
  }
  shell("focus").catch(() => {});
  await nextRender();
  surface()?.focus({ preventScroll: true });
  writeFocusLine(label, phase(), reason, [
    ["os", true],
    ["dom", true],
    ["claim", claim],
  ]);
}

/**
 * Logs the page's first key and its first loss of focus, once each; returns
 * the function that stops listening.
 */
export function logFirstKeyAndFocusLoss(label: string, phase: () => string): () => void {
  let keyLogged = false;
  let lossLogged = false;
  const onKey = (e: KeyboardEvent) => {
    if (keyLogged) return;
    keyLogged = true;
    writeFocusLine(label, phase(), "birinchi-keydown", [
      ["key", e.key],
      ["ctrl", e.ctrlKey],
      ["meta", e.metaKey],
      ["target", describeElement(e.target instanceof Element ? e.target : null)],
    ]);
  };
  const onBlur = () => {
    if (lossLogged) return;
    lossLogged = true;
    writeFocusLine(label, phase(), "fokus-yoqoldi");
  };
  window.addEventListener("keydown", onKey, true);
  window.addEventListener("blur", onBlur);
  return () => {
    window.removeEventListener("keydown", onKey, true);
    window.removeEventListener("blur", onBlur);
  };
}

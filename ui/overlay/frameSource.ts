// Where the overlay's state and frame come from. In the program the app's own
// URI scheme serves both from memory (the state without the frame, then the
// frame's raw pixels: no PNG, no Base64); anywhere else, and whenever that
// path fails, get_overlay_state and its data URL.
import { invoke, overlayPixelsFromMemory, overlayStateFromMemory } from "../shell/bridge";
import type { OverlayState } from "../shell/types";
import { decodeFrame, frameFromPixels, type Frame } from "./frame";
import { traceMark } from "./trace";

export interface OverlayStart {
  state: OverlayState;
  frame: () => Promise<Frame>;
}

async function fromMemory(label: string): Promise<OverlayStart | null> {
  // The frame's megabytes start on their way together with the state.
  const pixels = overlayPixelsFromMemory(label);
  pixels.catch(() => {});
  const state = (await overlayStateFromMemory(label)) as Omit<OverlayState, "img_data_url"> | null;
  if (typeof state?.phys_width !== "number" || typeof state.phys_height !== "number") return null;
  const viaCommand = async () => decodeFrame((await invoke("get_overlay_state", { label })).img_data_url);
  const frame = async () => {
    try {
      const bytes = await pixels;
      traceMark(label, "frame fetched");
      return frameFromPixels(bytes, state.phys_width, state.phys_height);
    } catch {
      return viaCommand();
    }
  };
  return { state: { img_data_url: "", ...state }, frame };
}

/** The overlay state; rejects with the core's text when there is none. */
export async function readOverlay(label: string): Promise<OverlayStart> {
  const fast = await fromMemory(label);
  if (fast) return fast;
  const state = await invoke("get_overlay_state", { label });
  return { state, frame: () => decodeFrame(state.img_data_url) };
}

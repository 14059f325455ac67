// Where the overlay's state and frame come from. In the program the app's own
// URI scheme serves both from memory (the state without the frame, then the
// frame's raw pixels: no PNG, no Base64); anywhere else, and whenever that
// path fails, get_overlay_state and its data URL.
import { invoke } from "../shell/bridge";
import type { OverlayState } from "../shell/types";
import { decodeFrame, frameFromPixels, type Frame } from "./frame";
import { traceMark } from "./trace";

export interface OverlayStart {
  state: OverlayState;
  frame: () => Promise<Frame>;
}

async function fetchBytes(url: string): Promise<Response> {
  const reply = await fetch(url);
  if (!reply.ok) throw new Error(String(reply.status));
  return reply;
}

// The scheme hands bytes over in small pieces, so the deflated frame crosses
// several times faster; the raw one stays for an engine without the stream.
async function fetchPixels(base: string): Promise<ArrayBuffer> {
  if (typeof DecompressionStream === "function") {
    try {
      const reply = await fetchBytes(base + "/frame.z");
      if (reply.body) {
        const inflated = reply.body.pipeThrough(new DecompressionStream("deflate-raw"));
        return await new Response(inflated).arrayBuffer();
      }
    } catch {
      // the raw pixels below
    }
  }
  return (await fetchBytes(base + "/frame")).arrayBuffer();
}

async function fromMemory(label: string): Promise<OverlayStart | null> {
  const base = `/__overlay/${encodeURIComponent(label)}`;
  // The frame's megabytes start on their way together with the state.
  const pixels = fetchPixels(base);
  pixels.catch(() => {});
  try {
    const reply = await fetch(base + "/state");
    if (!reply.ok) return null;
    // The scheme's replies carry no headers: the body tells what it is.
    const state = (await reply.json()) as Omit<OverlayState, "img_data_url">;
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
  } catch {
    return null;
  }
}

/** The overlay state; rejects with the core's text when there is none. */
export async function readOverlay(label: string): Promise<OverlayStart> {
  const fast = await fromMemory(label);
  if (fast) return fast;
  const state = await invoke("get_overlay_state", { label });
  return { state, frame: () => decodeFrame(state.img_data_url) };
}

// A committed region: its pixels cut from the frame at full resolution, the
// region remembered, and then either a quick copy (the overlay is done) or
// the editor's input.
import { invoke } from "../shell/bridge";
import { base64Of, pngDataUrl } from "../shell/png";
import { cropCanvas, type Frame } from "./frame";
import type { Started } from "./boot";
import type { CommitRequest, Edit } from "./model/selection";
import { cropOf, rectOf, toolbarBelow } from "./rules";

/**
 * The editor's input for a region, or null when the page is done without one
 * (a quick copy went out, or the page was parked meanwhile).
 */
export async function takeRegion(
  c: CommitRequest,
  frame: Frame,
  start: Started,
  alive: () => boolean,
): Promise<Edit | null> {
  const { state, settings, label } = start;
  performance.mark("ostrel:region-committed"); // for the benchmark: commit to editor ready
  const rect = rectOf(c.sel);
  const crop = cropOf(rect, start.sx, start.sy, state.phys_width, state.phys_height);
  const pixels = cropCanvas(frame, crop.x, crop.y, crop.width, crop.height);
  invoke("set_last_region", {
    region: { label, ...crop, phys_width: state.phys_width, phys_height: state.phys_height },
  }).catch(() => {});
  // The editor takes the pixels as they are; only a copy made here needs them as PNG.
  const png = () => pngDataUrl(pixels).then(base64Of);
  if (settings.quick_copy) {
    try {
      const pngB64 = await png();
      if (!alive()) return null;
      await invoke("copy_png", { pngB64 });
      await invoke("save_to_history", { pngB64 });
      invoke("dismiss_to_background").catch(() => {});
      return null;
    } catch (err) {
      console.error("tez-nusxa xato:", err);
    }
  } else if (c.autoCopy) {
    try {
      const pngB64 = await png();
      if (!alive()) return null;
      await invoke("copy_png", { pngB64 });
    } catch (err) {
      console.error("oxirgi-region avto-nusxa xato:", err);
    }
  }
  if (!alive()) return null;
  if (c.closeOthers) invoke("close_other_overlays", { keep: label }).catch(() => {});
  return { rect, image: pixels, ratio: crop.width / rect.w, below: toolbarBelow(rect, start.height) };
}

// The frozen frame: decoded once into a canvas that the page shows, the loupe
// samples and the crop copies from, all at full physical resolution.

export interface Frame {
  canvas: HTMLCanvasElement;
  ctx: CanvasRenderingContext2D;
}

function frameCanvas(width: number, height: number): Frame {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  // Read back pixel by pixel under the loupe: keep the pixels on the CPU side.
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error("canvas 2d");
  return { canvas, ctx };
}

/**
 * A frame from raw 8-bit RGBA rows. The buffer is spent: its bytes (a whole
 * screen's) are let go at once instead of at the engine's next collection.
 */
export function frameFromPixels(buffer: ArrayBuffer, width: number, height: number): Frame {
  if (buffer.byteLength !== width * height * 4) throw new Error("frame size");
  const frame = frameCanvas(width, height);
  frame.ctx.putImageData(new ImageData(new Uint8ClampedArray(buffer), width, height), 0, 0);
  (buffer as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer }).transfer?.(0);
  return frame;
}

/**
 * Lets go of a canvas's pixels now: a page kept for the next capture would
 * otherwise hold its last frame (33 MB at 4K) until the engine collects it.
 */
export function releaseCanvas(canvas: HTMLCanvasElement | null | undefined): void {
  if (!canvas) return;
  canvas.width = 0;
  canvas.height = 0;
  canvas.remove();
}

export async function decodeFrame(url: string): Promise<Frame> {
  const img = new Image();
  img.decoding = "async";
  img.src = url;
  await img.decode();
  const frame = frameCanvas(img.naturalWidth, img.naturalHeight);
  frame.ctx.drawImage(img, 0, 0);
  img.src = "";
  return frame;
}

/** The colour at a physical pixel, or null outside the frame. */
export function pixelAt(frame: Frame, x: number, y: number): [number, number, number] | null {
  if (x < 0 || y < 0 || x >= frame.canvas.width || y >= frame.canvas.height) return null;
  try {
    const d = frame.ctx.getImageData(x, y, 1, 1).data;
    return [d[0], d[1], d[2]];
  } catch {
    return null;
  }
}

/** A copy of a physical rectangle, pixel for pixel. */
export function cropCanvas(frame: Frame, x: number, y: number, w: number, h: number): HTMLCanvasElement {
  const out = document.createElement("canvas");
  out.width = w;
  out.height = h;
  const ctx = out.getContext("2d")!;
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(frame.canvas, x, y, w, h, 0, 0, w, h);
  return out;
}

/** Draws the loupe's picture: 30 × 30 frame pixels around (px, py), four times larger. */
export function drawLoupe(target: HTMLCanvasElement, frame: Frame, px: number, py: number): void {
  const ctx = target.getContext("2d");
  if (!ctx) return;
  ctx.imageSmoothingEnabled = false;
  ctx.fillStyle = "#0c0b0a";
  ctx.fillRect(0, 0, 120, 120);
  const sx = px - 15;
  const sy = py - 15;
  // Clip the source to the frame and move the picture with it, so the
  // pointer's pixel stays in the centre at the edges.
  const x0 = Math.max(0, sx);
  const y0 = Math.max(0, sy);
  const x1 = Math.min(frame.canvas.width, sx + 30);
  const y1 = Math.min(frame.canvas.height, sy + 30);
  if (x1 <= x0 || y1 <= y0) return;
  ctx.drawImage(frame.canvas, x0, y0, x1 - x0, y1 - y0, (x0 - sx) * 4, (y0 - sy) * 4, (x1 - x0) * 4, (y1 - y0) * 4);
}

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

/** Rows put on the canvas at a time: about a megabyte of pixels. */
const BAND_BYTES = 1 << 20;

/**
 * Reads a stream of whole rows (`rowBytes` each, `height` of them) into one
 * reused band buffer and hands each filled band over (`put(band, y, rows)`,
 * the band's first `rows` rows being the image's rows from `y`). Rejects when
 * the stream holds more or fewer bytes than the image.
 */
export async function readInBands(
  stream: ReadableStream<Uint8Array>,
  rowBytes: number,
  height: number,
  bandRows: number,
  put: (band: Uint8ClampedArray<ArrayBuffer>, y: number, rows: number) => void,
): Promise<void> {
  bandRows = Math.max(1, Math.min(height, bandRows));
  const band = new Uint8ClampedArray(bandRows * rowBytes);
  let filled = 0;
  let y = 0;
  const reader = stream.getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      for (let at = 0; at < value.length; ) {
        const n = Math.min(value.length - at, band.length - filled);
        band.set(value.subarray(at, at + n), filled);
        filled += n;
        at += n;
        if (filled < band.length) continue;
        if (y + bandRows > height) throw new Error("frame size");
        put(band, y, bandRows);
        y += bandRows;
        filled = 0;
      }
    }
  } finally {
    reader.releaseLock();
  }
  const rest = filled / rowBytes;
  if (!Number.isInteger(rest) || y + rest !== height) throw new Error("frame size");
  if (rest) put(band, y, rest);
}

/**
 * A frame from a stream of raw 8-bit RGBA rows, put on its canvas a band at a
 * time as the bytes arrive: a whole screen's bytes (33 MB at 4K) are never
 * held a second time beside the canvas, nor its pieces left for the engine's
 * next collection.
 */
export async function frameFromStream(rows: ReadableStream<Uint8Array>, width: number, height: number): Promise<Frame> {
  const frame = frameCanvas(width, height);
  let image: ImageData | null = null;
  try {
    await readInBands(rows, width * 4, height, Math.floor(BAND_BYTES / (width * 4)), (band, y, n) => {
      image ??= new ImageData(band, width, band.length / (width * 4));
      frame.ctx.putImageData(image, 0, y, 0, 0, width, n);
    });
    return frame;
  } catch (err) {
    releaseCanvas(frame.canvas);
    throw err;
  }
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

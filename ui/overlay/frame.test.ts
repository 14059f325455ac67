import { describe, expect, test } from "vitest";
import { readInBands } from "./frame";

function streamOf(bytes: Uint8Array, chunk: number): ReadableStream<Uint8Array> {
  let at = 0;
  return new ReadableStream({
    pull(c) {
      if (at >= bytes.length) return c.close();
      c.enqueue(bytes.slice(at, at + chunk));
      at += chunk;
    },
  });
}

/** The image as the bands put it together, or the error. */
async function assemble(bytes: Uint8Array, chunk: number, rowBytes: number, height: number, bandRows: number) {
  const out = new Uint8Array(rowBytes * height);
  const puts: number[] = [];
  await readInBands(streamOf(bytes, chunk), rowBytes, height, bandRows, (band, y, rows) => {
    out.set(band.subarray(0, rows * rowBytes), y * rowBytes);
    puts.push(y);
  });
  return { out, puts };
}

describe("a frame read in bands", () => {
  const rowBytes = 12; // 3 pixels a row
  const height = 7;
  const image = Uint8Array.from({ length: rowBytes * height }, (_, i) => (i * 37 + 11) & 255);

  test.each([
    ["one chunk", image.length, 3],
    ["a byte at a time", 1, 3],
    ["chunks across rows and bands", 17, 2],
    ["bands that divide the height", 5, 7],
    ["a band bigger than the image", 64, 100],
  ])("%s", async (_, chunk, bandRows) => {
    const { out, puts } = await assemble(image, chunk, rowBytes, height, bandRows);
    expect(out).toEqual(image);
    expect(puts[0]).toBe(0);
  });

  test.each([
    ["a row short", image.subarray(0, image.length - rowBytes)],
    ["half a row short", image.subarray(0, image.length - 6)],
    ["a row too many", new Uint8Array(image.length + rowBytes)],
    ["nothing", new Uint8Array(0)],
  ])("%s is refused", async (_, bytes) => {
    await expect(assemble(bytes, 5, rowBytes, height, 3)).rejects.toThrow("frame size");
  });
});

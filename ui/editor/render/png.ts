// A canvas as Base64 PNG. In the program the core encodes the raw pixels, posted
// to its "pixels" handler: several times faster than the webview's canvas
// encoder on a 4K image. Elsewhere, or when that fails, the canvas's data URL.

interface PixelHandler {
  postMessage(m: { width: number; height: number; pixels: Uint8ClampedArray }): Promise<string>;
}

export async function pngBase64(canvas: HTMLCanvasElement): Promise<string> {
  const { width, height } = canvas;
  const handler = (window as { webkit?: { messageHandlers?: { pixels?: PixelHandler } } }).webkit?.messageHandlers
    ?.pixels;
  if (handler) {
    try {
      const pixels = canvas.getContext("2d")!.getImageData(0, 0, width, height).data;
      const b64 = await handler.postMessage({ width, height, pixels });
      if (typeof b64 === "string" && b64 !== "") return b64;
    } catch {
      // the canvas's own encoder below
    }
  }
  const url = canvas.toDataURL("image/png");
  return url.slice(url.indexOf(",") + 1);
}

// PNG data URLs, as the pages hand images to the core.

/** A canvas as a PNG data URL, encoded off the page's thread where the engine can. */
export function pngDataUrl(canvas: HTMLCanvasElement): Promise<string> {
  return new Promise((done, fail) => {
    canvas.toBlob((blob) => {
      if (!blob) {
        try {
          done(canvas.toDataURL("image/png"));
        } catch (err) {
          fail(err);
        }
        return;
      }
      const reader = new FileReader();
      reader.onload = () => done(String(reader.result));
      reader.onerror = () => fail(reader.error);
      reader.readAsDataURL(blob);
    }, "image/png");
  });
}

/** The Base64 part of a data URL. */
export function base64Of(dataUrl: string): string {
  return dataUrl.slice(dataUrl.indexOf(",") + 1);
}

// What the editor window's browser tests share: the page with a scripted image,
// drags in surface coordinates and a look into an exported PNG.
import { expect } from "vitest";
import type { Page } from "playwright-core";
import { openPage, pngDataUrl, type Replies } from "./harness";

// 1920 × 1080 fits the 1000 × 720 window at half size: 960 × 540, export ratio 2.
export const IMAGE = pngDataUrl(1920, 1080, [40, 120, 220]);
export const imageReply = { ok: { width: 1920, height: 1080, data_url: IMAGE } };

export async function openEditor(replies: Replies = {}) {
  const o = await openPage("/editor", {
    label: "editor",
    width: 1000,
    height: 720,
    replies: { get_editor_image: imageReply, ...replies },
  });
  await o.page.locator(".ed-stage canvas").first().waitFor();
  return o;
}

export async function origin(page: Page) {
  const box = (await page.locator(".ed-stage").boundingBox())!;
  return { x: box.x, y: box.y };
}

/** Drags on the surface between two surface points. */
export async function drag(page: Page, from: [number, number], to: [number, number], steps = 5) {
  const o = await origin(page);
  await page.mouse.move(o.x + from[0], o.y + from[1]);
  await page.mouse.down();
  await page.mouse.move(o.x + to[0], o.y + to[1], { steps });
  await page.mouse.up();
}

export type Area = [x: number, y: number, w: number, h: number];

/**
 * Decodes a Base64 PNG in the page: its size, the RGBA of the asked pixels and, per
 * area, how many pixels are close to the drawing colour #FF5247.
 */
export async function pixels(page: Page, b64: string, at: [number, number][], areas: Area[] = []) {
  return page.evaluate(
    async ([data, points, boxes]) => {
      const img = new Image();
      img.src = "data:image/png;base64," + data;
      await img.decode();
      const c = document.createElement("canvas");
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const ctx = c.getContext("2d")!;
      ctx.drawImage(img, 0, 0);
      const red = ([x, y, w, h]: Area) => {
        const d = ctx.getImageData(x, y, w, h).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4)
          if (Math.abs(d[i] - 255) < 40 && Math.abs(d[i + 1] - 82) < 40 && Math.abs(d[i + 2] - 71) < 40) n++;
        return n;
      };
      return {
        width: c.width,
        height: c.height,
        at: points.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data)),
        red: boxes.map(red),
      };
    },
    [b64, at, areas] as const,
  );
}

/** Saves with Ctrl+S and returns the exported image's Base64. */
export async function exported(o: Awaited<ReturnType<typeof openEditor>>): Promise<string> {
  const before = (await o.calls("save_png_to_export_dir")).length;
  await o.page.keyboard.press("Control+s");
  await expect.poll(() => o.calls("save_png_to_export_dir").then((c) => c.length)).toBe(before + 1);
  return (await o.calls("save_png_to_export_dir")).at(-1)!.args.pngB64 as string;
}

export const BLUE = [40, 120, 220, 255];
export const RED = [255, 82, 71, 255];


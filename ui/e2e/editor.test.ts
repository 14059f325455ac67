import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { openPage, pngDataUrl, shot, SETTINGS, type Replies } from "./harness";

// 1920 × 1080 fits the 1000 × 720 window at half size: 960 × 540, export ratio 2.
const IMAGE = pngDataUrl(1920, 1080, [40, 120, 220]);
const imageReply = { ok: { width: 1920, height: 1080, data_url: IMAGE } };

async function openEditor(replies: Replies = {}) {
  const o = await openPage("/editor", {
    label: "editor",
    width: 1000,
    height: 720,
    replies: { get_editor_image: imageReply, ...replies },
  });
  await o.page.locator(".ed-stage canvas").first().waitFor();
  return o;
}

async function origin(page: Page) {
  const box = (await page.locator(".ed-stage").boundingBox())!;
  return { x: box.x, y: box.y };
}

/** Drags on the surface between two surface points. */
async function drag(page: Page, from: [number, number], to: [number, number], steps = 5) {
  const o = await origin(page);
  await page.mouse.move(o.x + from[0], o.y + from[1]);
  await page.mouse.down();
  await page.mouse.move(o.x + to[0], o.y + to[1], { steps });
  await page.mouse.up();
}

/** Decodes a Base64 PNG in the page; returns its size and the RGBA of the asked pixels. */
async function pixels(page: Page, b64: string, at: [number, number][]) {
  return page.evaluate(
    async ([data, points]) => {
      const img = new Image();
      img.src = "data:image/png;base64," + data;
      await img.decode();
      const c = document.createElement("canvas");
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const ctx = c.getContext("2d")!;
      ctx.drawImage(img, 0, 0);
      return {
        width: c.width,
        height: c.height,
        at: points.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data)),
      };
    },
    [b64, at] as const,
  );
}

describe("editor window", () => {
  test("smoke: a rectangle is exported at physical pixels", async () => {
    const o = await openEditor();
    const { page } = o;
    await shot(page, "editor-window-empty");
    await drag(page, [100, 100], [300, 200]);
    await page.keyboard.press("Control+s");
    await expect.poll(() => o.calls("save_png_to_export_dir").then((c) => c.length)).toBe(1);
    const [call] = await o.calls("save_png_to_export_dir");
    const png = await pixels(page, call.args.pngB64 as string, [
      [200, 200],
      [400, 300],
      [600, 400],
    ]);
    expect([png.width, png.height]).toEqual([1920, 1080]);
    expect(png.at[0]).toEqual([255, 82, 71, 255]);
    expect(png.at[1]).toEqual([40, 120, 220, 255]);
    await shot(page, "editor-window-rect");
    await o.close();
  });
});

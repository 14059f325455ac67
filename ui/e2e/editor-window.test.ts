// The editor window as the user trusts it: exports of the source's exact size,
// pixelation as strong at every scale, a refit on resize, the message clear of the
// toolbar, and nothing left of an image that failed to load.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { drag, exported, openEditor, origin, pixels, RED } from "./editor-kit";
import { rgbPngDataUrl, shot } from "./harness";

/** Every pixel tells its place apart from its neighbours'. */
const noise = (x: number, y: number) => [(x * 7 + y * 3) % 256, (x * 13 + y * 29) % 256, (x ^ y) % 256];

const imageOf = (width: number, height: number) => {
  const data_url = rgbPngDataUrl(width, height, noise);
  return { data_url, reply: { get_editor_image: { ok: { width, height, data_url } } } };
};

/** How many pixels of the two PNGs differ, and their sizes. */
async function compare(page: Page, a: string, b: string) {
  return page.evaluate(
    async ([x, y]) => {
      const read = async (src: string) => {
        const img = new Image();
        img.src = src;
        await img.decode();
        const c = document.createElement("canvas");
        [c.width, c.height] = [img.naturalWidth, img.naturalHeight];
        const ctx = c.getContext("2d")!;
        ctx.drawImage(img, 0, 0);
        return { w: c.width, h: c.height, d: ctx.getImageData(0, 0, c.width, c.height).data };
      };
      const [p, q] = [await read(x), await read(y)];
      let differ = 0;
      if (p.w === q.w && p.h === q.h) for (let i = 0; i < p.d.length; i++) if (p.d[i] !== q.d[i]) differ++;
      return { a: [p.w, p.h], b: [q.w, q.h], differ };
    },
    [a, b] as const,
  );
}

const asPng = (b64: string) => "data:image/png;base64," + b64;

describe("editor window: what it exports", () => {
  test.each([
    [1700, 1003],
    [1333, 777],
    [1920, 1080],
  ])("a %i × %i image exports at its own size, pixel for pixel when unannotated", async (w, h) => {
    const { data_url, reply } = imageOf(w, h);
    const o = await openEditor(reply);
    const plain = await compare(o.page, data_url, asPng(await exported(o)));
    expect(plain).toEqual({ a: [w, h], b: [w, h], differ: 0 });
    // With a rectangle the size stays, and the pixels far from it stay the source's.
    await drag(o.page, [100, 100], [200, 150]);
    const annotated = await pixels(o.page, await exported(o), [[w - 1, h - 1], [5, 5]]);
    expect([annotated.width, annotated.height]).toEqual([w, h]);
    expect(annotated.at).toEqual([
      [...noise(w - 1, h - 1), 255],
      [...noise(5, 5), 255],
    ]);
    await o.close();
  });

  test.each([
    ["ratio 1", 600, 400],
    ["ratio 2", 1920, 1080],
  ])("at %s a pixelation's blocks are 10 image pixels (size M)", async (_name, w, h) => {
    const o = await openEditor(imageOf(w, h).reply);
    await o.page.keyboard.press("b");
    await drag(o.page, [100, 100], [200, 160]);
    const ratio = w / (await o.page.locator(".ed-surface").boundingBox())!.width;
    const row = Math.round(130 * ratio);
    const xs = Array.from({ length: Math.round(100 * ratio) }, (_, i) => [Math.round(100 * ratio) + i, row] as [number, number]);
    const { at } = await pixels(o.page, await exported(o), xs);
    // The lengths of the runs of one colour along the row, the cut ones at both ends left out.
    const runs: number[] = [];
    at.forEach((px, i) => {
      if (i > 0 && px.join() === at[i - 1].join()) runs[runs.length - 1]++;
      else runs.push(1);
    });
    expect(runs.slice(1, -1).length).toBeGreaterThan(3);
    expect(new Set(runs.slice(1, -1))).toEqual(new Set([10]));
    await o.close();
  });
});

describe("editor window: its chrome and life", () => {
  test("a resized window refits the image with its annotations; the export is unchanged", async () => {
    const o = await openEditor();
    const { page } = o;
    await drag(page, [100, 100], [300, 200]);
    await page.setViewportSize({ width: 700, height: 720 });
    // 1920 × 1080 into 700 − 40 px: 660 × 371.
    await expect.poll(async () => (await page.locator(".ed-surface").boundingBox())?.width).toBe(660);
    const box = (await page.locator(".ed-surface").boundingBox())!;
    expect(box.x).toBeGreaterThanOrEqual(0);
    expect(box.x + box.width).toBeLessThanOrEqual(700);
    await shot(page, "editor-window-refit");
    // The rectangle's left edge, on the screen, at its new place: 100 × 660 / 960.
    const k = 660 / 960;
    const seen = await page.screenshot({ clip: { x: box.x + 100 * k - 1, y: box.y + 150 * k, width: 3, height: 1 } });
    const screen = await pixels(page, seen.toString("base64"), [[0, 0], [1, 0], [2, 0]]);
    expect(screen.at.some((px) => px[0] > 200 && px[1] < 130)).toBe(true);
    // A new rectangle drawn in the smaller surface lands where it was drawn, in image pixels.
    await drag(page, [400, 200], [500, 300]);
    const png = await pixels(page, await exported(o), [[200, 300], [Math.round(400 / k / 2) * 2, 450]]);
    expect([png.width, png.height]).toEqual([1920, 1080]);
    expect(png.at[0]).toEqual(RED);
    await o.close();
  });

  test("the message sits above the toolbar and the context bar; the buttons under it stay in reach", async () => {
    const long = "«/home/u/juda/uzun/papka/nomi/bu/yerda/turibdi» papkasi topilmadi".repeat(2);
    const o = await openEditor({ save_png_to_export_dir: { err: long }, ocr_region: { pending: true } });
    const { page } = o;
    await page.keyboard.press("Control+s");
    const message = page.getByRole("status");
    await message.waitFor();
    const [m, bar] = [(await message.boundingBox())!, (await page.locator(".ed-toolbar").boundingBox())!];
    expect(m.y + m.height).toBeLessThanOrEqual(bar.y);
    await page.getByRole("button", { name: "Qalinlik tanlash" }).click({ timeout: 2000 });
    expect(await page.getByRole("dialog", { name: "Qalinlik" }).count()).toBe(1);
    // A pop-up opening over the message takes its clicks.
    await page.getByRole("button", { name: "Rang tanlash" }).click({ timeout: 2000 });
    await page.getByRole("button", { name: "#35D07A" }).click({ timeout: 2000 });
    expect(await page.getByRole("dialog").count()).toBe(0);

    await drag(page, [100, 100], [300, 200]);
    await page.keyboard.press("v");
    const at = await origin(page);
    await page.mouse.click(at.x + 100, at.y + 150);
    // Recognition keeps the selection, so its message and the context bar show together.
    await page.getByRole("button", { name: "OCR — matnni nusxala" }).click();
    await expect.poll(() => message.textContent()).toBe("OCR: matn tanilyapti…");
    const context = (await page.getByRole("toolbar", { name: "Obyekt" }).boundingBox())!;
    const shown = (await message.boundingBox())!;
    expect(shown.y + shown.height).toBeLessThanOrEqual(context.y);
    await o.close();
  });

  test("the tooltips name the Ctrl key", async () => {
    const o = await openEditor();
    const titles = await o.page.locator(".ed-toolbar .ed-btn[title*='(']").evaluateAll((els) => els.map((e) => e.getAttribute("title") ?? ""));
    expect(titles.filter((t) => /Ctrl|⌘|\^/.test(t))).toEqual([
      "Undo (Ctrl+Z)",
      "Redo (Ctrl+Shift+Z)",
      "Nusxa (Ctrl+C)",
      "Saqlash (Ctrl+S)",
    ]);
    await o.close();
  });

  test("a reload that fails leaves no editor behind, only the error", async () => {
    const o = await openEditor();
    const { page } = o;
    await drag(page, [100, 100], [300, 200]);
    await o.reply("get_editor_image", { err: "o'qish: No such file or directory (os error 2)" });
    await o.emit("ostrel://editor-reload");
    await expect
      .poll(() => page.getByRole("alert").textContent())
      .toBe("Rasmni ochib bo'lmadi: o'qish: No such file or directory (os error 2)");
    expect(await page.locator(".ed-root").count()).toBe(0);
    await page.keyboard.press("Control+s");
    await page.keyboard.press("Control+c");
    expect(await o.calls("save_png_to_export_dir")).toEqual([]);
    expect(await o.calls("copy_png")).toEqual([]);
    await o.close();
  });
});

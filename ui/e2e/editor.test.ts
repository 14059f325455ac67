import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { openPage, pngDataUrl, shot, SETTINGS, type Replies } from "./harness";
import { BLUE, drag, exported, IMAGE, imageReply, openEditor, origin, pixels, RED, type Area } from "./editor-kit";

describe("editor window: drawing", () => {
  test("a rectangle's edge lands on the expected physical pixels", async () => {
    const o = await openEditor();
    const { page } = o;
    await shot(page, "editor-window-empty");
    await drag(page, [100, 100], [300, 200]);
    const png = await pixels(page, await exported(o), [
      [200, 200], // left-top corner of the edge, physical
      [198, 300], // outer half of the 4 px (8 physical) stroke
      [193, 300], // just outside the stroke
      [206, 300], // just inside
      [400, 300],
    ]);
    expect([png.width, png.height]).toEqual([1920, 1080]);
    expect(png.at).toEqual([RED, RED, BLUE, BLUE, BLUE]);
    await shot(page, "editor-window-rect");
    await o.close();
  });

  test("every tool draws, the highlighter blends, a pixelation hides an arrow", async () => {
    const o = await openEditor();
    const { page } = o;
    const tool = (name: string) => page.getByRole("button", { name, exact: true }).click();
    await tool("Qalam");
    await drag(page, [50, 50], [150, 50]);
    await tool("Chiziq");
    await drag(page, [50, 100], [150, 100]);
    await tool("O'q");
    await drag(page, [50, 150], [150, 150]);
    await tool("Ellips");
    await drag(page, [350, 50], [450, 150]);
    await tool("Marker");
    await drag(page, [50, 250], [200, 250]);
    await tool("Matn");
    const o0 = await origin(page);
    await page.mouse.click(o0.x + 500, o0.y + 300);
    await expect.poll(() => page.evaluate(() => document.activeElement?.tagName)).toBe("TEXTAREA");
    await page.keyboard.type("Salom");
    await page.keyboard.press("Enter");
    await tool("O'q");
    await drag(page, [600, 400], [800, 400]);
    await tool("Blur / pikselatsiya");
    await drag(page, [650, 350], [750, 450]);
    // A blur smaller than 4 × 4 leaves nothing.
    await drag(page, [20, 500], [22, 530]);
    const png = await pixels(
      page,
      await exported(o),
      [
        [200, 100], // pen
        [200, 200], // line
        [200, 300], // arrow shaft
        [900, 200], // ellipse, right of the centre
        [200, 500], // highlighter
        [1400, 800], // arrow under the pixelation
        [1560, 800], // the same arrow beyond it
        [42, 1030], // the dropped 2 × 30 blur left no preview behind
      ],
      [[1000, 600, 200, 60]], // the text
    );
    const [pen, line, arrow, ellipse, marker, hidden, visible, empty] = png.at;
    expect([pen, line, arrow, ellipse, visible]).toEqual([RED, RED, RED, RED, RED]);
    // image × 0.6 + colour × 0.4
    expect(marker.map((v, i) => Math.abs(v - [126, 105, 160, 255][i]) <= 3)).toEqual([true, true, true, true]);
    expect(hidden).toEqual(BLUE);
    expect(empty).toEqual(BLUE);
    expect(png.red[0]).toBeGreaterThan(100);
    expect(await page.getByRole("button", { name: "Undo" }).isEnabled()).toBe(true);
    await shot(page, "editor-window-tools");

    // A pixelation can be selected but not moved.
    await page.keyboard.press("v");
    await page.mouse.click(o0.x + 700, o0.y + 380);
    await page.getByRole("toolbar", { name: "Obyekt" }).waitFor();
    await drag(page, [700, 380], [700, 150], 8);
    const after = await pixels(page, await exported(o), [[1400, 800], [1560, 800]]);
    expect(after.at).toEqual([BLUE, RED]);
    await o.close();
  });

  test("select, move, resize, flip and rotate, each undone and redone", async () => {
    const o = await openEditor();
    const { page } = o;
    await drag(page, [100, 100], [300, 200]);
    await page.keyboard.press("v");
    const at = await origin(page);
    await page.mouse.click(at.x + 100, at.y + 150);
    await expect.poll(() => page.getByRole("toolbar", { name: "Obyekt" }).isVisible()).toBe(true);
    await shot(page, "editor-window-selected");

    // Move by 100 px to the right, held by the top edge (the left edge's middle is a handle now).
    await drag(page, [150, 100], [250, 100], 8);
    await shot(page, "editor-window-moved");
    let png = await pixels(page, await exported(o), [[200, 300], [400, 300]]);
    expect(png.at).toEqual([BLUE, RED]);
    // Exporting cleared the selection; undo and redo through the keys.
    await page.keyboard.press("Control+z");
    png = await pixels(page, await exported(o), [[200, 300], [400, 300]]);
    expect(png.at).toEqual([RED, BLUE]);
    await page.keyboard.press("Control+Shift+z");
    png = await pixels(page, await exported(o), [[200, 300], [400, 300]]);
    expect(png.at).toEqual([BLUE, RED]);

    // Resize: the right-middle handle (frame at 198…402) to x = 600; the rectangle stays selected.
    await page.mouse.click(at.x + 200, at.y + 150);
    await drag(page, [402, 150], [600, 150], 8);
    expect(await page.getByRole("toolbar", { name: "Obyekt" }).isVisible()).toBe(true);
    png = await pixels(page, await exported(o), [], [[1180, 250, 40, 100], [780, 250, 40, 100]]);
    expect(png.red[0]).toBeGreaterThan(0);
    expect(png.red[1]).toBe(0);

    // Flip: the same handle dragged past the left edge (x = 198) to x = 100.
    await page.mouse.click(at.x + 200, at.y + 100);
    await drag(page, [600, 150], [100, 150], 10);
    png = await pixels(page, await exported(o), [], [[180, 250, 40, 100], [360, 250, 40, 100], [1180, 250, 40, 100]]);
    expect(png.red[0]).toBeGreaterThan(0);
    expect(png.red[1]).toBeGreaterThan(0);
    expect(png.red[2]).toBe(0);
    await page.keyboard.press("Control+z");
    await shot(page, "editor-window-unflipped");
    png = await pixels(page, await exported(o), [], [[1180, 250, 40, 100]]);
    expect(png.red[0]).toBeGreaterThan(0);
    await o.close();
  });

  test("a dragged arrow leaves nothing behind on the screen: during the drag, after it, after its undo", async () => {
    const o = await openEditor();
    const { page } = o;
    // The sharpest corners the surface draws: the arrow's mitred head.
    await page.getByRole("button", { name: "O'q", exact: true }).click();
    await drag(page, [100, 300], [300, 200]);
    await page.keyboard.press("v");
    const at = await origin(page);
    const screen = async () => (await page.screenshot({ clip: { x: at.x, y: at.y, width: 960, height: 540 } })).toString("base64");
    const whereItWas: Area = [60, 160, 280, 180];
    const whereItIs: Area = [560, 160, 280, 180];
    expect((await pixels(page, await screen(), [], [whereItWas])).red[0]).toBeGreaterThan(50);

    await page.mouse.move(at.x + 200, at.y + 250);
    await page.mouse.down();
    await page.mouse.move(at.x + 700, at.y + 250, { steps: 25 });
    const during = await pixels(page, await screen(), [], [whereItWas, whereItIs]);
    await page.mouse.up();
    const after = await pixels(page, await screen(), [], [whereItWas, whereItIs]);
    expect([during.red[0], after.red[0]]).toEqual([0, 0]);
    expect(during.red[1]).toBeGreaterThan(50);
    expect(after.red[1]).toBeGreaterThan(50);
    // Undone: back where it was, and nothing left where it had gone.
    await page.keyboard.press("Control+z");
    const undone = await pixels(page, await screen(), [], [whereItWas, whereItIs]);
    expect(undone.red[0]).toBeGreaterThan(50);
    expect(undone.red[1]).toBe(0);
    await o.close();
  });

  test("rotation turns the frame about its centre", async () => {
    const o = await openEditor();
    const { page } = o;
    await drag(page, [300, 200], [500, 300]);
    await page.keyboard.press("v");
    const at = await origin(page);
    await page.mouse.click(at.x + 300, at.y + 250);
    // The rotation handle sits 50 px above the top edge's middle (frame top 198).
    await drag(page, [400, 148], [550, 250], 10);
    await shot(page, "editor-window-rotated");
    // A quarter turn: the long edges now run vertically at x = 350 and 450.
    const png = await pixels(page, await exported(o), [], [[690, 420, 20, 60], [600, 390, 80, 20]]);
    expect(png.red[0]).toBeGreaterThan(0);
    expect(png.red[1]).toBe(0);
    await o.close();
  });

  test("text box: Shift+Enter breaks the line, Delete edits the text, Escape discards", async () => {
    const o = await openEditor();
    const { page } = o;
    await drag(page, [100, 100], [300, 200]);
    await page.keyboard.press("v");
    const at = await origin(page);
    await page.mouse.click(at.x + 100, at.y + 150);
    await page.keyboard.press("t");
    await page.mouse.click(at.x + 400, at.y + 300);
    const box = page.getByRole("textbox", { name: "Matn" });
    await expect.poll(() => box.evaluate((e) => e === document.activeElement)).toBe(true);
    await page.keyboard.type("ab");
    await page.keyboard.press("Shift+Enter");
    await page.keyboard.type("cd");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("Delete");
    expect(await box.inputValue()).toBe("ab\nc");
    await page.keyboard.press("Escape");
    expect(await box.count()).toBe(0);
    // Escape only discarded the box: the editor is still open, nothing was added.
    expect(await o.calls("shell:close")).toEqual([]);
    await page.keyboard.press("Control+z");
    png: {
      const png = await pixels(page, await exported(o), [[200, 300]]);
      expect(png.at).toEqual([BLUE]);
    }
    // A white-space text is dropped; a press on the surface commits the open box.
    await page.keyboard.press("t");
    await page.mouse.click(at.x + 400, at.y + 300);
    await expect.poll(() => box.evaluate((e) => e === document.activeElement)).toBe(true);
    await page.keyboard.type("  ");
    await page.mouse.click(at.x + 600, at.y + 300);
    expect(await box.count()).toBe(0);
    await page.mouse.click(at.x + 600, at.y + 300);
    await expect.poll(() => box.evaluate((e) => e === document.activeElement)).toBe(true);
    await page.keyboard.type("x");
    await page.mouse.click(at.x + 700, at.y + 400);
    expect(await box.count()).toBe(0);
    await page.getByRole("button", { name: "Undo" }).click();
    expect(await page.getByRole("button", { name: "Undo" }).isEnabled()).toBe(false);
    await o.close();
  });
});

describe("editor window: chrome", () => {
  test("pop-ups: one at a time, upwards, Escape closes them before the editor", async () => {
    const o = await openEditor();
    const { page } = o;
    const colour = page.getByRole("button", { name: "Rang tanlash" });
    const size = page.getByRole("button", { name: "Qalinlik tanlash" });
    await colour.click();
    const popup = page.getByRole("dialog", { name: "Rang" });
    const [p, t] = [(await popup.boundingBox())!, (await colour.boundingBox())!];
    expect(p.y + p.height).toBeLessThan(t.y);
    await size.click();
    expect(await popup.count()).toBe(0);
    await page.getByRole("button", { name: "L", exact: true }).click();
    expect(await page.getByRole("dialog").count()).toBe(0);
    await colour.click();
    await page.keyboard.press("Escape");
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(await o.calls("shell:close")).toEqual([]);
    // A palette colour and size L apply to the next shape only.
    await colour.click();
    await page.getByRole("button", { name: "#35D07A" }).click();
    await drag(page, [100, 100], [300, 200]);
    const png = await pixels(page, await exported(o), [[192, 300]]);
    expect(png.at[0]).toEqual([53, 208, 122, 255]);
    await page.keyboard.press("Escape");
    await expect.poll(() => o.calls("shell:close").then((c) => c.length)).toBe(1);
    await o.close();
  });

  test("context bar recolours (undoably) and restacks; delete and its undo", async () => {
    const o = await openEditor();
    const { page } = o;
    await drag(page, [100, 100], [300, 200]);
    await page.keyboard.press("v");
    const at = await origin(page);
    await page.mouse.click(at.x + 100, at.y + 150);
    const bar = page.getByRole("toolbar", { name: "Obyekt" });
    await bar.waitFor();
    await bar.getByRole("button", { name: "#4F9DFF" }).click();
    expect(await bar.getByRole("button", { name: "#4F9DFF" }).getAttribute("class")).toContain("ed-chosen");
    // Each change is checked in the export and on the screen, where only its area was redrawn.
    const seen = async (x: number, y: number) => {
      const shot = (await page.screenshot({ clip: { x: at.x, y: at.y, width: 960, height: 540 } })).toString("base64");
      return (await pixels(page, shot, [[x, y]])).at[0];
    };
    const edge = async () => {
      const png = await pixels(page, await exported(o), [[200, 300]]);
      expect(await seen(100, 150)).toEqual(png.at[0]);
      return png.at[0];
    };
    expect(await edge()).toEqual([79, 157, 255, 255]);
    await page.keyboard.press("Control+z");
    expect(await edge()).toEqual(RED);
    await page.mouse.click(at.x + 100, at.y + 150);
    await page.keyboard.press("Delete");
    expect(await edge()).toEqual(BLUE);
    await page.keyboard.press("Control+z");
    expect(await edge()).toEqual(RED);

    // A green rectangle over the red one shares a piece of the left edge; restacking the red one
    // brings it over the green and back.
    await page.keyboard.press("r");
    await page.getByRole("button", { name: "Rang tanlash" }).click();
    await page.getByRole("button", { name: "#35D07A" }).click();
    await drag(page, [100, 150], [300, 250]);
    const GREEN = [53, 208, 122, 255];
    const shared = async () => {
      const png = await pixels(page, await exported(o), [[200, 350]]);
      expect(await seen(100, 175)).toEqual(png.at[0]);
      return png.at[0];
    };
    expect(await shared()).toEqual(GREEN);
    await page.keyboard.press("v");
    await page.mouse.click(at.x + 200, at.y + 100);
    await bar.getByRole("button", { name: "Oldinga" }).click();
    expect(await shared()).toEqual(RED);
    await page.mouse.click(at.x + 200, at.y + 100);
    await bar.getByRole("button", { name: "Orqaga" }).click();
    expect(await shared()).toEqual(GREEN);
    await o.close();
  });

  test("in the smallest window the toolbar shrinks until every button is in it; wide again, it is as set", async () => {
    const o = await openPage("/editor", {
      label: "editor",
      width: 480,
      height: 360,
      replies: { get_editor_image: imageReply },
    });
    const { page } = o;
    await page.locator(".ed-stage canvas").first().waitFor();
    const bar = await rect(page, ".ed-toolbar");
    const close = await rect(page, ".ed-toolbar .ed-close");
    expect(bar.x).toBeGreaterThanOrEqual(0);
    expect(bar.x + bar.width).toBeLessThanOrEqual(480 * 0.96 + 10);
    expect(close.x + close.width).toBeLessThanOrEqual(bar.x + bar.width);
    await shot(page, "editor-window-smallest");
    // The default scale 0.8 on a 52 px bar once the window has room.
    await page.setViewportSize({ width: 1000, height: 720 });
    await expect.poll(async () => Math.round((await rect(page, ".ed-toolbar")).height * 10) / 10).toBe(41.6);
    await o.close();
  });

  test("hidden buttons: eight tools, no action buttons, and B still chooses the blur", async () => {
    const o = await openEditor({
      get_settings: { ok: { ...SETTINGS, disabled_tools: ["ocr", "pin", "upload", "blur"], toolbar_size: "xl" } },
    });
    const { page } = o;
    const bar = page.getByRole("toolbar", { name: "Annotatsiya asboblari" });
    expect(await bar.locator(".ed-tool").count()).toBe(8);
    for (const name of ["OCR — matnni nusxala", "Ekranga qada (Pin)", "Cloud-link — yuklab qisqa link ol"])
      expect(await page.getByRole("button", { name }).count()).toBe(0);
    // At 1000 px the XL bar is a few pixels past 96 % of the window and shrinks to fit; with room, XL is scale 1.
    await page.setViewportSize({ width: 1200, height: 720 });
    await expect.poll(() => bar.evaluate((e) => getComputedStyle(e).transform)).toContain("matrix(1, 0, 0, 1");
    await page.keyboard.press("b");
    expect(await bar.locator(".ed-tool[aria-pressed=true]").count()).toBe(0);
    await drag(page, [100, 100], [200, 200]);
    const png = await pixels(page, await exported(o), [[300, 300]]);
    expect(png.at[0]).toEqual(BLUE);
    expect(await page.getByRole("button", { name: "Undo" }).isEnabled()).toBe(true);
    await o.close();
  });

  test("copy ends with finish_editor_window; upload and recognition show their busy states", async () => {
    const o = await openEditor({ upload_image: { pending: true }, ocr_region: { pending: true } });
    const { page } = o;
    const upload = page.getByRole("button", { name: "Cloud-link — yuklab qisqa link ol" });
    await upload.click();
    await expect.poll(() => page.getByRole("status").textContent()).toBe("Yuklanmoqda…");
    expect(await upload.isDisabled()).toBe(true);
    expect(await page.locator(".ed-spinner").count()).toBe(1);
    await o.release("upload_image", { ok: { url: "https://s.uz/x", slug: "x" } });
    await expect.poll(() => page.getByRole("status").textContent()).toBe("Link nusxalandi ✓ https://s.uz/x");
    expect(await upload.isDisabled()).toBe(false);

    const ocr = page.getByRole("button", { name: "OCR — matnni nusxala" });
    await ocr.click();
    await expect.poll(() => ocr.isDisabled()).toBe(true);
    await o.release("ocr_region", { ok: "  hello   world " });
    await expect.poll(() => page.getByRole("status").textContent()).toBe("Matn nusxalandi ✓  hello world ");
    expect((await o.calls("ocr_region"))[0].args).toEqual({ pngB64: IMAGE.split(",")[1] });

    await page.getByRole("button", { name: "Ekranga qada (Pin)" }).click();
    await expect.poll(() => page.getByRole("status").textContent()).toBe("Ekranga qadaldi");
    expect((await o.calls("pin_image"))[0].args).toMatchObject({ width: 960, height: 540 });

    await page.getByRole("button", { name: "Nusxa", exact: true }).click();
    await expect.poll(() => o.calls("finish_editor_window").then((c) => c.length)).toBe(1);
    expect((await o.calls()).map((c) => c.key).filter((k) => /png|history|finish/.test(k))).toEqual([
      "copy_png",
      "save_to_history",
      "finish_editor_window",
    ]);
    await o.close();
  });

  test("a failed copy shows the error and keeps the window", async () => {
    const o = await openEditor({ copy_png: { err: "clipboard set: band" } });
    await o.page.keyboard.press("Control+c");
    await expect.poll(() => o.page.getByRole("status").textContent()).toBe("Xato: clipboard set: band");
    expect(await o.calls("save_to_history")).toEqual([]);
    expect(await o.calls("finish_editor_window")).toEqual([]);
    await o.close();
  });

  test("a reload discards the annotations and shows the new image", async () => {
    const o = await openEditor();
    const { page } = o;
    await drag(page, [100, 100], [300, 200]);
    const green = pngDataUrl(800, 400, [10, 200, 30]);
    await o.reply("get_editor_image", { ok: { width: 800, height: 400, data_url: green } });
    await o.emit("ostrel://editor-reload");
    await expect.poll(async () => (await page.locator(".ed-surface").boundingBox())?.width).toBe(800);
    expect(await page.getByRole("button", { name: "Undo" }).isEnabled()).toBe(false);
    const png = await pixels(page, await exported(o), [[100, 100]]);
    expect([png.width, png.height, png.at[0]]).toEqual([800, 400, [10, 200, 30, 255]]);
    await o.close();
  });
});

// The overlay variant, as the overlay page hands a region over: a 1000 × 700 page
// showing a 2000 × 1400 frame (scale 2).
const FRAME = pngDataUrl(2000, 1400, [40, 120, 220]);

async function openOverlay(replies: Replies = {}) {
  const o = await openPage("/overlay", {
    label: "overlay-0",
    width: 1000,
    height: 700,
    replies: {
      get_overlay_state: {
        ok: {
          img_data_url: FRAME,
          width: 1000,
          height: 700,
          scale: 2,
          phys_width: 2000,
          phys_height: 1400,
          bypass_fullscreen_auto: true,
          new_selection: false,
          auto_commit: false,
          mon_x: 0,
          mon_y: 0,
        },
      },
      get_settings: { ok: { ...SETTINGS, capture_mode: "region" } },
      get_last_region: { ok: null },
      ...replies,
    },
  });
  await expect.poll(() => o.calls("focus_self").then((c) => c.length), { timeout: 10000 }).toBe(2);
  return o;
}

/** Selects a region on the overlay and waits for the editor's surface over it. */
async function region(page: Page, from: [number, number], to: [number, number]) {
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move((from[0] + to[0]) / 2, (from[1] + to[1]) / 2);
  await page.mouse.move(...to);
  await page.mouse.up();
  await page.locator(".ed-stage canvas").first().waitFor();
}

const rect = async (page: Page, selector: string) => (await page.locator(selector).first().boundingBox())!;

describe("editor over an overlay", () => {
  test("toolbar 10 px under the region, context bar 56 px under it, pop-ups opening downwards", async () => {
    const o = await openOverlay();
    const { page } = o;
    await region(page, [40, 50], [440, 350]);
    const bar = await rect(page, ".ed-toolbar");
    // Scaled by 0.8 about its top left corner.
    expect([bar.x, bar.y, Math.round(bar.height * 10) / 10]).toEqual([40, 360, 41.6]);
    await page.getByRole("button", { name: "Rang tanlash" }).click();
    const popup = await rect(page, ".ed-popup");
    expect(popup.y).toBeGreaterThan(bar.y + bar.height - 2);
    await page.keyboard.press("Escape");
    await drag(page, [50, 50], [150, 150]);
    await page.keyboard.press("v");
    const s = await origin(page);
    await page.mouse.click(s.x + 50, s.y + 100);
    const ctx = await rect(page, ".ed-context");
    expect([ctx.x, ctx.y]).toEqual([40, 406]);
    await shot(page, "editor-overlay-below");
    // The rectangle at the region's physical scale: its left edge 4 px wide at x = 50 → 100.
    await page.keyboard.press("Control+s");
    await expect.poll(() => o.calls("save_png_to_export_dir").then((c) => c.length)).toBe(1);
    const png = await pixels(page, (await o.calls("save_png_to_export_dir"))[0].args.pngB64 as string, [
      [96, 200],
      [103, 200],
      [93, 200],
      [110, 200],
    ]);
    expect([png.width, png.height]).toEqual([800, 600]);
    expect(png.at).toEqual([RED, RED, BLUE, BLUE]);
    // The save dismisses the overlay 1400 ms later.
    await expect.poll(() => page.getByRole("status").textContent()).toBe("Saqlandi ✓ null");
    expect(await o.calls("finish_overlay")).toEqual([]);
    await expect.poll(() => o.calls("finish_overlay").then((c) => c.length), { timeout: 3000 }).toBe(1);
    await o.close();
  });

  test("the frozen frame shows through the surface; recognition gets the region as PNG", async () => {
    const o = await openOverlay({ ocr_region: { ok: "" } });
    const { page } = o;
    await region(page, [100, 50], [500, 350]);
    const screen = (await page.screenshot({ clip: { x: 0, y: 0, width: 1000, height: 700 } })).toString("base64");
    const seen = await pixels(page, screen, [[300, 100], [700, 200], [50, 200]]);
    const dimmed = BLUE.map((v, i) => (i < 3 ? Math.round(v * 0.5) : v));
    expect(seen.at[0]).toEqual(BLUE);
    for (const outside of seen.at.slice(1)) expect(outside.map((v, i) => Math.abs(v - dimmed[i]) <= 2)).toEqual([true, true, true, true]);

    await page.getByRole("button", { name: "OCR — matnni nusxala" }).click();
    await expect.poll(() => o.calls("ocr_region").then((c) => c.length)).toBe(1);
    const png = await pixels(page, (await o.calls("ocr_region"))[0].args.pngB64 as string, [[400, 300]]);
    expect([png.width, png.height, png.at[0]]).toEqual([800, 600, BLUE]);
    await o.close();
  });

  test("near the bottom the toolbar goes above and its pop-ups open upwards", async () => {
    const o = await openOverlay();
    const { page } = o;
    await region(page, [200, 300], [600, 600]);
    const bar = await rect(page, ".ed-toolbar");
    expect(Math.round(bar.y + bar.height)).toBe(290);
    await page.getByRole("button", { name: "Qalinlik tanlash" }).click();
    const popup = await rect(page, ".ed-popup");
    expect(popup.y + popup.height).toBeLessThan(bar.y + 2);
    await shot(page, "editor-overlay-above");
    await o.close();
  });

  test("near the right edge the bars move left just enough to stay on the screen", async () => {
    const o = await openOverlay();
    const { page } = o;
    await region(page, [600, 50], [950, 350]);
    const bar = await rect(page, ".ed-toolbar");
    expect(Math.round(bar.x + bar.width)).toBe(996);
    expect(bar.y).toBe(360);
    const close = await rect(page, ".ed-close");
    expect(close.x + close.width).toBeLessThanOrEqual(996);
    await o.close();
  });

    test("copy finishes the cycle after both commands, pin at once, close and Escape close it", async () => {
    const o = await openOverlay();
    const { page } = o;
    await region(page, [100, 50], [500, 350]);
    await page.getByRole("button", { name: "Nusxa", exact: true }).click();
    await expect.poll(() => o.calls("finish_overlay").then((c) => c.map((x) => x.args))).toEqual([
      { label: "overlay-0" },
    ]);
    const order = (await o.calls()).map((c) => c.key).filter((k) => /copy_png|save_to_history|finish/.test(k));
    expect(order).toEqual(["copy_png", "save_to_history", "finish_overlay"]);

    await page.getByRole("button", { name: "Ekranga qada (Pin)" }).click();
    await expect.poll(() => o.calls("finish_overlay").then((c) => c.length)).toBe(2);
    expect((await o.calls("pin_image"))[0].args).toMatchObject({ width: 400, height: 300 });
    expect(await page.getByRole("status").count()).toBe(0);

    await page.getByRole("button", { name: "Yopish" }).click();
    await page.keyboard.press("Escape");
    await expect.poll(() => o.calls("close_overlay").then((c) => c.map((x) => x.args))).toEqual([
      { label: "overlay-0" },
      { label: "overlay-0" },
    ]);
    expect(await o.calls("cancel_capture")).toEqual([]);
    await o.close();
  });
});

import { pixels } from "./editor-kit";
import { describe, expect, test } from "vitest";
import { openPage, rgbPngDataUrl, SETTINGS, type Opened, type Replies } from "./harness";

// A 800 x 600 frame shown on a 400 x 300 page (scale 2) whose every pixel
// tells where it is: red = x mod 256, green = y mod 256, blue = 16·(x div 256) + (y div 256).
const PW = 800;
const PH = 600;
const FRAME = rgbPngDataUrl(PW, PH, (x, y) => [x & 255, y & 255, ((x >> 8) << 4) | (y >> 8)]);

const STATE = {
  img_data_url: FRAME,
  width: 400,
  height: 300,
  scale: 2,
  phys_width: PW,
  phys_height: PH,
  bypass_fullscreen_auto: true,
  new_selection: false,
  auto_commit: false,
  mon_x: 1920,
  mon_y: 0,
};

interface Setup {
  state?: Partial<typeof STATE>;
  settings?: Partial<typeof SETTINGS>;
  replies?: Replies;
}

async function overlay({ state, settings, replies }: Setup = {}): Promise<Opened> {
  const o = await openPage("/overlay", {
    label: "overlay-1",
    width: 400,
    height: 300,
    replies: {
      get_overlay_state: { ok: { ...STATE, ...state } },
      get_settings: { ok: { ...SETTINGS, capture_mode: "region", ...settings } },
      get_last_region: { ok: null },
      // The pointer is over this overlay.
      "shell:pointer": { ok: { x: 1, y: 1 } },
      ...replies,
    },
  });
  // Ready for the user once the second focus request (the claim) went out.
  await expect.poll(() => o.calls("focus_self").then((c) => c.length), { timeout: 10000 }).toBe(2);
  return o;
}

const args = (o: Opened, key: string) => o.calls(key).then((c) => c.map((x) => x.args));

/** Size of a Base64 PNG and the colours of a few of its pixels, read by the page. */
async function pngPixels(o: Opened, b64: string, at: Array<[number, number]>) {
  const r = await pixels(o.page, b64, at);
  return { w: r.width, h: r.height, px: r.at.map((c) => c.slice(0, 3)) };
}

/** The colours of a few pixels of the page as it shows. */
async function shown(o: Opened, at: Array<[number, number]>) {
  return (await pngPixels(o, (await o.page.screenshot()).toString("base64"), at)).px;
}

const near = (got: number[], want: number[]) => got.every((v, i) => Math.abs(v - want[i]) <= 3);

async function drag(o: Opened, from: [number, number], to: [number, number]) {
  await o.page.mouse.move(...from);
  await o.page.mouse.down();
  await o.page.mouse.move((from[0] + to[0]) / 2, (from[1] + to[1]) / 2);
  await o.page.mouse.move(...to);
  await o.page.mouse.up();
}

const hint = (o: Opened) => o.page.locator(".ov-hint").textContent();

describe("overlay page", () => {
  test("a drag commits at full resolution and hands the region to the editor", async () => {
    const o = await overlay();
    const { page } = o;
    expect(await args(o, "get_overlay_state")).toEqual([{ label: "overlay-1" }]);
    expect((await o.calls("shell:show")).length).toBe(1);
    expect((await args(o, "focus_self")).map((a) => a.claim)).toEqual([false, true]);
    expect(await hint(o)).toBe("Tanlash uchun torting · Esc bekor");
    expect(await page.locator(".ov-hint b").allTextContents()).toEqual(["Esc"]);

    await page.mouse.move(50, 60);
    await page.mouse.down();
    await page.mouse.move(120, 100);
    expect(await page.locator(".ov-size").textContent()).toBe("140 × 80");
    // The loupe reads the frame pixel under the pointer: (240, 200) for (120, 100).
    await page.mouse.move(50.2, 60.2);
    await page.mouse.move(120, 100);
    expect(await page.locator(".ov-loupe-hex").textContent()).toBe("#f0c800");
    await page.mouse.move(160, 110);
    await page.mouse.up();

    await expect.poll(() => args(o, "set_last_region")).toEqual([
      { region: { label: "overlay-1", x: 100, y: 120, width: 220, height: 100, phys_width: PW, phys_height: PH } },
    ]);
    const editor = page.locator("[data-editor]");
    await editor.waitFor();
    expect(await editor.getAttribute("data-editor")).toBe("overlay");
    expect(await editor.boundingBox()).toEqual({ x: 50, y: 60, width: 110, height: 50 });
    // Saved without annotations, the editor's export is the crop itself.
    await page.keyboard.press("Control+s");
    await expect.poll(() => o.calls("save_png_to_export_dir").then((c) => c.length)).toBe(1);
    const src = (await args(o, "save_png_to_export_dir"))[0].pngB64 as string;
    const crop = await pngPixels(o, src, [[0, 0], [219, 99], [160, 30]]);
    expect(crop).toEqual({ w: 220, h: 100, px: [[100, 120, 0], [63, 219, 16], [4, 150, 16]] });
    expect(await args(o, "close_other_overlays")).toEqual([{ keep: "overlay-1" }]);
    expect(await o.calls("copy_png")).toEqual([]);
    expect(await page.locator(".ov-hint").count()).toBe(0);

    // Keys belong to the editor now; a press outside it starts a new selection.
    await page.keyboard.press("Escape");
    expect(await o.calls("cancel_capture")).toEqual([]);
    await page.mouse.move(300, 250);
    await page.mouse.down();
    expect(await page.locator("[data-editor]").count()).toBe(0);
    await page.mouse.move(380, 290);
    expect(await page.locator(".ov-size").textContent()).toBe("160 × 80");
    await page.mouse.up();
    await page.locator("[data-editor]").waitFor();
    await o.close();
  });

  test("the selection's dim, border and handles, and nothing left where its edges were", async () => {
    const o = await overlay();
    const { page } = o;
    // The frame pixel under a page pixel (scale 2), and the same under the 58 % dim.
    const frame = (x: number, y: number) => [(2 * x) & 255, (2 * y) & 255, ((2 * x) >> 8 << 4) | ((2 * y) >> 8)];
    const dimmed = (x: number, y: number) => frame(x, y).map((v, i) => v * 0.42 + [6, 5, 4][i] * 0.58);
    await page.mouse.move(50, 60);
    await page.mouse.down();
    await page.mouse.move(200, 150, { steps: 5 });
    await page.mouse.move(120, 100, { steps: 5 });
    const [inside, outside, border, handle, oldRight, oldBottom] = await shown(o, [
      [85, 80],
      [20, 20],
      [65, 60],
      [50, 60],
      [160, 80],
      [85, 125],
    ]);
    expect(near(inside, frame(85, 80))).toBe(true);
    expect(near(outside, dimmed(20, 20))).toBe(true);
    expect(border).toEqual([255, 122, 46]); // the accent
    expect(handle).toEqual([12, 11, 10]); // the handle's fill
    // Where the right and bottom edges were before the selection shrank: the dim only.
    expect([near(oldRight, dimmed(160, 80)), near(oldBottom, dimmed(85, 125))]).toEqual([true, true]);
    await page.mouse.up();
    await o.close();
  });

  test("Escape cancels; Enter and a tiny drag commit nothing", async () => {
    const o = await overlay();
    const { page } = o;
    await page.keyboard.press("Enter");
    await drag(o, [100, 100], [102, 150]);
    expect(await page.locator(".ov-size").textContent()).toBe("4 × 100");
    await drag(o, [100, 100], [100, 150]);
    expect(await hint(o)).toBe("Tanlash uchun torting · Esc bekor");
    await page.keyboard.press("Escape");
    await expect.poll(() => o.calls("cancel_capture").then((c) => c.length)).toBe(1);
    expect(await o.calls("set_last_region")).toEqual([]);
    expect(await page.locator("[data-editor]").count()).toBe(0);
    await o.close();
  });

  test("the preselection: Ctrl+Alt+C does nothing, Ctrl+C copies it, a click commits it", async () => {
    const region = { label: "overlay-1", x: 200, y: 100, width: 300, height: 200, phys_width: PW, phys_height: PH };
    const o = await overlay({ settings: { preselect_auto_open: false }, replies: { get_last_region: { ok: region } } });
    const { page } = o;
    expect(await hint(o)).toBe("Oxirgi region · Enter tasdiq · yangi torting · Esc bekor");
    const label = page.locator(".ov-size");
    expect([await label.textContent(), (await label.boundingBox())?.x, (await label.boundingBox())?.y]).toEqual([
      "300 × 200",
      100,
      22,
    ]);
    await page.keyboard.press("Control+Alt+c");
    await page.keyboard.press("Control+c");
    await expect.poll(() => o.calls("copy_png").then((c) => c.length)).toBe(1);
    const [{ pngB64 }] = (await args(o, "copy_png")) as Array<{ pngB64: string }>;
    expect(await pngPixels(o, pngB64, [[0, 0], [299, 199]])).toEqual({
      w: 300,
      h: 200,
      px: [[200, 100, 0], [243, 43, 17]],
    });
    await page.locator("[data-editor]").waitFor();
    expect(await o.calls("save_to_history")).toEqual([]);
    await o.close();

    // A click that moves at most 4 pixels inside it commits it unchanged; moving further starts anew.
    const p = await overlay({ settings: { preselect_auto_open: false }, replies: { get_last_region: { ok: region } } });
    await drag(p, [150, 100], [154, 96]);
    await p.page.locator("[data-editor]").waitFor();
    expect((await args(p, "set_last_region"))[0]).toEqual({ region });
    expect(await p.calls("copy_png")).toEqual([]);
    await p.close();

    const q = await overlay({ settings: { preselect_auto_open: false }, replies: { get_last_region: { ok: region } } });
    await drag(q, [150, 100], [160, 130]);
    await expect.poll(() => args(q, "set_last_region")).toEqual([
      { region: { ...region, x: 300, y: 200, width: 20, height: 60 } },
    ]);
    await q.close();
  });

  test("quick copy copies, saves and dismisses without the editor; a failure opens the editor", async () => {
    const o = await overlay({ settings: { quick_copy: true } });
    await drag(o, [10, 10], [60, 40]);
    await expect.poll(() => o.calls("dismiss_to_background").then((c) => c.length)).toBe(1);
    const keys = (await o.calls()).map((c) => c.key).filter((k) => !k.startsWith("diag") && !k.startsWith("shell"));
    expect(keys.slice(-4)).toEqual(["set_last_region", "copy_png", "save_to_history", "dismiss_to_background"]);
    expect(await o.page.locator("[data-editor]").count()).toBe(0);
    await o.close();

    const f = await overlay({ settings: { quick_copy: true }, replies: { save_to_history: { err: "disk to'la" } } });
    await drag(f, [10, 10], [60, 40]);
    await f.page.locator("[data-editor]").waitFor();
    expect(await f.calls("dismiss_to_background")).toEqual([]);
    await f.close();
  });

  test("window pick highlights the window under the pointer and takes it clipped", async () => {
    // Desktop (physical) pixels; the monitor starts at 1920 and its page is at scale 2.
    const windows = [
      { x: 1880, y: -40, width: 400, height: 300, z: 5, title: "", app: "xterm" },
      { x: 2080, y: 200, width: 1200, height: 1200, z: 4, title: "Hujjat", app: "gedit" },
      { x: 100, y: 100, width: 300, height: 300, z: 1, title: "Boshqa ekran", app: "" },
    ];
    const o = await overlay({
      state: { bypass_fullscreen_auto: false },
      settings: { capture_mode: "window" },
      replies: { list_capture_windows: { ok: windows } },
    });
    const { page } = o;
    expect(await hint(o)).toBe("Oyna ustiga boring · bosing — o'sha oynani oling · Esc bekor");
    expect(await page.locator(".ov-loupe").count()).toBe(0);
    await page.mouse.move(100, 150);
    await expect.poll(() => page.locator(".ov-pick-title").textContent()).toBe("Hujjat");
    await page.mouse.move(30, 30);
    await expect.poll(() => page.locator(".ov-pick-title").textContent()).toBe("xterm");
    await page.mouse.move(100, 150);
    await page.mouse.down();
    await page.mouse.up();
    await expect.poll(() => args(o, "set_last_region")).toEqual([
      { region: { label: "overlay-1", x: 160, y: 200, width: 640, height: 400, phys_width: PW, phys_height: PH } },
    ]);
    expect(await page.locator("[data-editor]").boundingBox()).toEqual({ x: 80, y: 100, width: 320, height: 200 });
    expect(await args(o, "close_other_overlays")).toEqual([{ keep: "overlay-1" }]);
    await o.close();

    // An empty list leaves only Escape.
    const e = await overlay({
      state: { bypass_fullscreen_auto: false },
      settings: { capture_mode: "window" },
      replies: { list_capture_windows: { ok: [] } },
    });
    await e.page.mouse.click(100, 150);
    expect(await e.calls("set_last_region")).toEqual([]);
    await e.close();

    // A desktop with no window list says so, and a drag takes a region as in region mode.
    const none = await overlay({
      state: { bypass_fullscreen_auto: false },
      settings: { capture_mode: "window" },
      replies: { list_capture_windows: { err: "oyna ro'yxati: bu kompozitor oynalar ro'yxatini bermaydi" } },
    });
    await expect.poll(() => none.page.getByRole("status").textContent()).toContain("oynalar ro'yxatini bermaydi");
    await none.page.mouse.move(20, 30);
    await none.page.mouse.down();
    await none.page.mouse.move(120, 90);
    await none.page.mouse.up();
    await expect.poll(() => args(none, "set_last_region")).toEqual([
      { region: { label: "overlay-1", x: 40, y: 60, width: 200, height: 120, phys_width: PW, phys_height: PH } },
    ]);
    await none.close();
  });

  test("automatic commits: full screen, the last-region overlay and the preselection", async () => {
    const full = await overlay({ state: { bypass_fullscreen_auto: false }, settings: { capture_mode: "fullscreen" } });
    await expect.poll(() => args(full, "set_last_region")).toEqual([
      { region: { label: "overlay-1", x: 0, y: 0, width: PW, height: PH, phys_width: PW, phys_height: PH } },
    ]);
    expect(await args(full, "close_other_overlays")).toEqual([{ keep: "overlay-1" }]);
    expect(await full.page.locator("[data-editor]").boundingBox()).toEqual({ x: 0, y: 0, width: 400, height: 300 });
    await full.close();

    const region = { label: "overlay-1", x: 20, y: 40, width: 100, height: 60, phys_width: PW, phys_height: PH };
    const last = await overlay({ state: { auto_commit: true }, replies: { get_last_region: { ok: region } } });
    await expect.poll(() => last.calls("copy_png").then((c) => c.length)).toBe(1);
    expect(await args(last, "close_other_overlays")).toEqual([{ keep: "overlay-1" }]);
    await last.close();

    const pre = await overlay({ state: { bypass_fullscreen_auto: false }, replies: { get_last_region: { ok: region } } });
    await pre.page.locator("[data-editor]").waitFor();
    expect(await pre.calls("close_other_overlays")).toEqual([]);
    expect(await pre.calls("copy_png")).toEqual([]);
    await pre.close();
  });

  test("a failed state read never shows the window", async () => {
    const o = await openPage("/overlay", {
      label: "overlay-7",
      width: 400,
      height: 300,
      replies: { get_overlay_state: { err: "holat topilmadi" } },
    });
    await expect.poll(() => o.calls("get_overlay_state").then((c) => c.length)).toBe(1);
    await new Promise((r) => setTimeout(r, 300));
    expect(await o.calls("shell:show")).toEqual([]);
    expect(await o.calls("get_last_region")).toEqual([]);
    await o.close();
  });

  test("a stray press outside an editor that holds an annotation keeps it; Escape still ends it", async () => {
    const o = await overlay();
    const { page } = o;
    await drag(o, [50, 60], [250, 200]);
    await page.locator("[data-editor]").waitFor();
    // A rectangle (the first tool) drawn inside the region.
    await drag(o, [80, 90], [150, 150]);
    await page.mouse.move(350, 280);
    await page.mouse.down();
    await page.mouse.move(390, 295);
    await page.mouse.up();
    expect(await page.locator("[data-editor]").count()).toBe(1);
    expect(await page.locator(".ov-size").count()).toBe(0);
    expect(await args(o, "set_last_region")).toHaveLength(1);
    await page.keyboard.press("Escape");
    await expect.poll(() => args(o, "close_overlay")).toEqual([{ label: "overlay-1" }]);
    await o.close();
  });

  test("the editor's close and dismiss end the cycle their two ways", async () => {
    const o = await overlay();
    await drag(o, [10, 10], [60, 40]);
    await o.page.locator("[data-editor]").waitFor();
    // The stand-in editor has no buttons: its callbacks are reached through React's props.
    const keys = await o.page.evaluate(() => {
      const el = document.querySelector("[data-editor]")!;
      const fiberKey = Object.keys(el).find((k) => k.startsWith("__reactFiber"))!;
      let f = (el as unknown as Record<string, { return: unknown; memoizedProps: Record<string, unknown> }>)[fiberKey];
      while (f && !("onDismiss" in (f.memoizedProps ?? {}))) f = f.return as typeof f;
      (f.memoizedProps.onClose as () => void)();
      (f.memoizedProps.onDismiss as () => void)();
      return true;
    });
    expect(keys).toBe(true);
    await expect.poll(() => args(o, "close_overlay")).toEqual([{ label: "overlay-1" }]);
    await expect.poll(() => args(o, "finish_overlay")).toEqual([{ label: "overlay-1" }]);
    await o.close();
  });

  test("a page parked for the next capture keeps no frame-sized canvas", async () => {
    const o = await overlay();
    const { page } = o;
    await drag(o, [50, 60], [160, 110]);
    await page.locator("[data-editor]").waitFor();
    await page.evaluate(() => {
      const w = window as unknown as { __held: HTMLCanvasElement | null; __OSTREL__: Record<string, unknown> };
      w.__held = document.querySelector<HTMLCanvasElement>(".ov-frame");
      w.__OSTREL__ = { ...w.__OSTREL__, parked: true }; // as the shell parks a page
    });
    await o.emit("ostrel://park");
    await expect.poll(() => page.locator("[data-editor]").count()).toBe(0);
    const sizes = await page.evaluate(() => ({
      held: (({ width, height }) => [width, height])((window as unknown as { __held: HTMLCanvasElement }).__held),
      shown: Array.from(document.querySelectorAll("canvas"), (c) => c.width * c.height),
    }));
    expect(sizes.held).toEqual([0, 0]);
    expect(sizes.shown.filter((area) => area > 120 * 120)).toEqual([]);
    await o.close();
  });
});

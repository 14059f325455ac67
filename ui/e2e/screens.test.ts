import { describe, expect, test } from "vitest";
import { openPage, pngDataUrl, SETTINGS, shot, type OpenOptions } from "./harness";
import { layoutMisfits, widenText } from "./layout";

// Every page in both themes at the small and the default window size, for a person to look at.
const PNG = pngDataUrl(160, 90, [255, 140, 60]);
const failed = {
  new_region: { accelerator: "PrintScreen", ok: false, error: "Bu tugmani boshqa dastur band qilgan." },
  last_region: { accelerator: "Ctrl+PrintScreen", ok: false, error: "Bu ham band." },
};
const items = Array.from({ length: 5 }, (_, i) => ({
  path: `/p/ostrel-${i}.png`,
  name: `ostrel-${i}.png`,
  ts: 1700000000000 + i * 3600000,
  width: 1920,
  height: 1080,
  size: 300000 * (i + 1),
}));

const PAGES: [name: string, path: string, options: OpenOptions, ready: string][] = [
  ["main", "/", { replies: { get_hotkey_status: { ok: failed } } }, ".hotkey-warning"],
  ["history", "/history", { replies: { list_history: { ok: items }, read_image: { ok: { data_url: PNG } } } }, "li.card img"],
  ["history-empty", "/history", {}, ".history-empty"],
  ["settings", "/settings", {}, ".settings-footer"],
  [
    "settings-capture",
    "/settings?section=capture",
    { replies: { get_hotkey_status: { ok: failed } } },
    ".danger-box",
  ],
  ["pin", "/pin", { label: "pin-1", replies: { get_pin_image: { ok: PNG } } }, "img.pin-image"],
];

describe.each(["dark", "light"])("%s theme", (theme) => {
  test.each(PAGES)("%s fits the window at 520×480 and 720×620", async (name, path, options, ready) => {
    for (const [width, height] of [
      [520, 480],
      [720, 620],
    ]) {
      const replies = { get_settings: { ok: { ...SETTINGS, theme } }, ...options.replies };
      const o = await openPage(path, { ...options, replies, width, height });
      await o.page.locator(ready).first().waitFor();
      if (name === "pin") await o.page.mouse.move(100, 100);
      if (name === "history") await o.page.locator("li.card").first().hover();
      await expect.poll(() => o.page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
      // Nothing may stick out sideways, cut a text off unmarked, or push a row's buttons onto a new line.
      expect(await o.page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(width);
      expect(await layoutMisfits(o.page)).toEqual([]);
      const rowTops = () =>
        o.page.locator(".folder-row, .hotkey-row").evaluateAll((rows) =>
          rows.map((r) => new Set(Array.from(r.children).map((c) => Math.round(c.getBoundingClientRect().top))).size),
        );
      expect((await rowTops()).filter((n) => n > 1)).toEqual([]);
      // A hotkey (the longest here is Ctrl+PrintScreen) shows whole.
      const cutHotkeys = await o.page
        .locator(".hotkey-row input")
        .evaluateAll((els) => els.filter((e) => e.scrollWidth > e.clientWidth).map((e) => (e as HTMLInputElement).value));
      expect(cutHotkeys).toEqual([]);
      await shot(o.page, `${name}-${theme}-${width}x${height}`);
      if (width === 520) {
        // The same with texts as wide as WebKitGTK draws them.
        await widenText(o.page);
        expect(await layoutMisfits(o.page)).toEqual([]);
        expect((await rowTops()).filter((n) => n > 1)).toEqual([]);
      }
      await o.close();
    }
  }, 60000); // two window sizes and a dozen layout checks on a busy machine
});

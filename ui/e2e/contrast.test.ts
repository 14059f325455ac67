import { describe, expect, test } from "vitest";
import { contrastOf } from "./contrast";
import { openPage, pngDataUrl, SETTINGS } from "./harness";

// Texts and icons on the accent colours (the gradient, the solid and soft accents,
// and texts drawn in an accent colour: the active tool, the overlay's key names)
// must read at 4.5:1 in every theme and accent.
const PLACES: [path: string, ready: string, selectors: string[]][] = [
  ["/", ".mode.chosen", [".capture-button", ".capture-button .cap-strong", ".mode.chosen"]],
  ["/settings", ".side-item.active", [".side-item.active", ".save-button:not(:disabled)"]],
  ["/history", ".empty-button", [".empty-button"]],
  ["/editor", ".ed-primary", [".ed-primary", ".ed-tool.ed-active"]],
  ["/overlay", ".ov-hint b", [".ov-hint b"]],
];
// The overlay with its frame, waiting for a selection: its hint names the keys.
const OVERLAY_STATE = {
  img_data_url: pngDataUrl(400, 300, [40, 120, 220]),
  width: 400,
  height: 300,
  scale: 1,
  phys_width: 400,
  phys_height: 300,
  bypass_fullscreen_auto: true,
  new_selection: true,
  auto_commit: false,
  mon_x: 0,
  mon_y: 0,
};
const EDITOR_IMAGE = { width: 320, height: 180, data_url: pngDataUrl(320, 180, [40, 120, 220]) };

describe.each(["dark", "light"])("%s theme", (theme) => {
  test.each(["molten", "ember", "lime"])("%s: texts on accent colours read at 4.5:1 or more", async (accent) => {
    const low: string[] = [];
    const replies = {
      get_settings: { ok: { ...SETTINGS, theme, capture_mode: "region" } },
      get_editor_image: { ok: EDITOR_IMAGE },
      get_overlay_state: { ok: OVERLAY_STATE },
      get_last_region: { ok: null },
    };
    for (const [path, ready, selectors] of PLACES) {
      const label = path === "/overlay" ? "overlay-0" : "main";
      const o = await openPage(path, { replies, accent, label });
      await o.page.locator(ready).first().waitFor();
      // A fresh overlay's own dark start outruns the shell's first reading of the theme; a change applies it.
      if (path === "/overlay") await o.emit("ostrel://theme-changed");
      await expect.poll(() => o.page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
      for (const selector of selectors) {
        await o.page.locator(selector).first().waitFor();
        const ratio = await contrastOf(o.page, selector);
        if (ratio === null || ratio < 4.5) low.push(`${path} ${selector}: ${ratio?.toFixed(2)}`);
      }
      if (path === "/settings") {
        // The record button while it records a hotkey.
        await o.page.getByRole("button", { name: "Capture" }).click();
        await o.page.getByRole("button", { name: "O'zgartirish" }).first().click();
        await o.page.locator(".small-button.recording").waitFor();
        const ratio = await contrastOf(o.page, ".small-button.recording");
        if (ratio === null || ratio < 4.5) low.push(`recording button: ${ratio?.toFixed(2)}`);
      }
      await o.close();
    }
    expect(low).toEqual([]);
  });
});

test("each accent swatch shows its own colour whatever accent is chosen", async () => {
  const o = await openPage("/settings");
  const { page } = o;
  const swatches = () =>
    page.evaluate(() =>
      ["molten", "ember", "lime"].map((a) => {
        const s = getComputedStyle(document.querySelector(`.dot.${a}`)!);
        return s.backgroundImage !== "none" ? s.backgroundImage : s.backgroundColor;
      }),
    );
  await page.locator(".dot.molten").waitFor();
  const own = await swatches();
  expect(own[0]).toContain("rgb(255, 162, 77)");
  expect(own.slice(1)).toEqual(["rgb(255, 61, 110)", "rgb(184, 255, 60)"]);
  for (const accent of ["Lime", "Ember"]) {
    await page.getByRole("radio", { name: accent }).click();
    expect(await swatches()).toEqual(own);
  }
  await o.close();
});

import { describe, expect, test } from "vitest";
import { openPage, SETTINGS } from "./harness";

const light = { get_settings: { ok: { ...SETTINGS, theme: "light" } } };
const themeOf = (o: { page: import("playwright-core").Page }) =>
  o.page.evaluate(() => document.documentElement.dataset.theme);
const bg = (o: { page: import("playwright-core").Page }) =>
  o.page.evaluate(() => getComputedStyle(document.body).backgroundColor);

describe("page shell", () => {
  test("an address that matches no page shows the error page", async () => {
    const o = await openPage("/nowhere");
    await o.page.getByRole("heading", { level: 1 }).waitFor();
    expect(await o.page.getByRole("heading", { level: 1 }).textContent()).toBe("404");
    expect(await o.page.locator("main p").textContent()).toBe("Not Found");
    await o.close();
  });

  test.each(["/overlay", "/editor"])("%s has its page", async (path) => {
    const o = await openPage(path, { label: "overlay-0" });
    await o.page.locator(`main[data-page="${path.slice(1)}"]`).waitFor({ state: "attached" });
    await o.close();
  });

  test("the theme follows the settings and every theme change", async () => {
    const o = await openPage("/", { replies: light });
    await expect.poll(() => bg(o)).toBe("rgb(247, 245, 240)");
    await o.reply("get_settings", { ok: SETTINGS });
    await o.emit("ostrel://theme-changed");
    await expect.poll(() => bg(o)).toBe("rgb(12, 11, 10)");
    await o.reply("get_settings", { err: "yo'q" });
    await o.emit("ostrel://theme-changed");
    await expect.poll(() => o.calls("get_settings").then((c) => c.length)).toBeGreaterThan(3);
    expect(await themeOf(o)).toBe("dark");
    await o.close();
  });

  test("a pin window starts dark and turns light once the settings are read, also on a later change", async () => {
    const o = await openPage("/pin", { label: "pin-5", replies: { get_settings: { pending: true } } });
    await o.page.locator("main.pin-area").waitFor();
    expect(await themeOf(o)).toBe("dark");
    await o.release("get_settings", { ok: SETTINGS });
    await o.reply("get_settings", { ok: { ...SETTINGS, theme: "light" } });
    await o.emit("ostrel://theme-changed");
    await expect.poll(() => themeOf(o)).toBe("light");
    await o.close();
  });

  test.each([
    ["ember", "ember", "rgb(255, 61, 110)"],
    ["lime", "lime", "rgb(184, 255, 60)"],
    ["bogus", undefined, "rgb(255, 122, 46)"],
  ])("stored accent %s is applied", async (stored, marker, accent) => {
    const o = await openPage("/", { accent: stored });
    await o.page.locator(".mode.chosen").waitFor();
    await expect
      .poll(() => o.page.evaluate(() => document.documentElement.dataset.accent))
      .toBe(marker);
    expect(
      await o.page.evaluate(() => getComputedStyle(document.querySelector(".mode.chosen")!).boxShadow),
    ).toContain(accent.replace("rgb", "rgba").replace(")", ", 0."));
    await o.close();
  });

  test("reduced motion ends transitions at once", async () => {
    const o = await openPage("/");
    await o.page.locator(".capture-button").waitFor();
    const duration = await o.page.evaluate(() => getComputedStyle(document.querySelector(".capture-button")!).transitionDuration);
    expect(duration).toBe("0s");
    await o.close();
  });
});

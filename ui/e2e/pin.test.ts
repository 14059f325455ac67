import { describe, expect, test } from "vitest";
import { openPage, pngDataUrl } from "./harness";

const PNG = pngDataUrl(40, 30, [40, 120, 220]);
const open = () =>
  openPage("/pin", { label: "pin-42", width: 320, height: 200, replies: { get_pin_image: { ok: PNG } } });

describe("pin page", () => {
  test("shows its image and cycles the opacity back to 100%", async () => {
    const o = await open();
    const { page } = o;
    const img = page.locator("img.pin-image");
    await expect.poll(() => img.getAttribute("src")).toBe(PNG);
    expect((await o.calls("get_pin_image")).map((c) => c.args)).toEqual([{ label: "pin-42" }]);
    expect(await page.locator("main").getAttribute("title")).toBe(
      "Sudrab ko'chiring · ikki marta bosish yoki Esc = yopish",
    );
    const seen = [];
    for (let i = 0; i < 4; i++) {
      await page.getByRole("button", { name: "Shaffoflik" }).click();
      seen.push([await page.locator(".pin-opacity").textContent(), await img.evaluate((e) => e.style.opacity)]);
    }
    expect(seen).toEqual([
      ["80%", "0.8"],
      ["60%", "0.6"],
      ["40%", "0.4"],
      ["100%", "1"],
    ]);
    expect(await o.calls("close_pin")).toEqual([]);
    expect(await o.calls("shell:start_drag")).toEqual([]);
    await o.close();
  });

  test("copy sends the full image", async () => {
    const o = await open();
    const { page } = o;
    await page.locator("img.pin-image").waitFor();
    await page.getByRole("button", { name: "Shaffoflik" }).click();
    await page.getByRole("button", { name: "Nusxa" }).click();
    await expect.poll(() => o.calls("copy_png").then((c) => c.map((x) => x.args))).toEqual([
      { pngB64: PNG.split(",")[1] },
    ]);
    await o.close();
  });

  test("a press starts a window drag without closing; double click, Escape and the close button close", async () => {
    const o = await open();
    const { page } = o;
    await page.locator("img.pin-image").waitFor();
    await page.mouse.click(60, 150);
    await expect.poll(() => o.calls("shell:start_drag").then((c) => c.length)).toBe(1);
    expect(await o.calls("close_pin")).toEqual([]);

    await page.mouse.dblclick(60, 150);
    await expect.poll(() => o.calls("close_pin").then((c) => c.length)).toBe(1);
    expect((await o.calls("shell:start_drag")).length).toBe(2);

    const escape = await page.evaluate(() => {
      const e = new KeyboardEvent("keydown", { key: "Escape", code: "Escape", cancelable: true, bubbles: true });
      document.body.dispatchEvent(e);
      return e.defaultPrevented;
    });
    expect(escape).toBe(true);
    await page.getByRole("button", { name: "Yopish (Esc)" }).click();
    await expect.poll(() => o.calls("close_pin").then((c) => c.map((x) => x.args))).toEqual([
      { label: "pin-42" },
      { label: "pin-42" },
      { label: "pin-42" },
    ]);
    await o.close();
  });

  test("a failed image read leaves the window empty", async () => {
    const o = await openPage("/pin", { label: "pin-1", replies: { get_pin_image: { err: "pin topilmadi" } } });
    await expect.poll(() => o.calls("get_pin_image").then((c) => c.length)).toBe(1);
    expect(await o.page.locator("img").count()).toBe(0);
    expect(await o.page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgba(0, 0, 0, 0)");
    await o.close();
  });
});

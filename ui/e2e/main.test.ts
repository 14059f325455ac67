import { describe, expect, test } from "vitest";
import { openPage, SETTINGS, STATUS_OK } from "./harness";

const status = (o: { page: import("playwright-core").Page }) => o.page.getByRole("status");

describe("main page", () => {
  test("shows its texts, the chosen mode and the hotkeys as caps", async () => {
    const o = await openPage("/", {
      replies: {
        get_settings: {
          ok: { ...SETTINGS, capture_mode: "window", hotkey: "Ctrl+Shift+A", hotkey_last_region: "Alt+F5" },
        },
      },
    });
    const { page } = o;
    await expect.poll(() => page.locator(".capture-button kbd").allTextContents()).toEqual(["Ctrl", "⇧", "A"]);
    expect(await page.locator(".last-button kbd").allTextContents()).toEqual(["⌥", "F5"]);
    expect(await page.getByRole("heading", { level: 1 }).textContent()).toBe("ostrel");
    expect(await page.locator(".subtitle").textContent()).toBe(
      "Ekrandan bir bo'lakni qirq, ustiga chiz, va bir zumda ulash. Tez, mahalliy, chiroyli.",
    );
    const modes = page.getByRole("radiogroup", { name: "Capture rejimi" }).getByRole("radio");
    expect(await modes.allTextContents()).toEqual(["To'liq ekran", "Ixtiyoriy hudud", "Ilova oynasi"]);
    expect(await modes.evaluateAll((els) => els.map((e) => e.getAttribute("title")))).toEqual([
      "Butun ekran darhol",
      "Drag bilan tanlash",
      "Bitta oynani tanlab olish",
    ]);
    await expect.poll(() => page.getByRole("radio", { name: "Ilova oynasi" }).getAttribute("aria-checked")).toBe("true");
    expect(await page.getByRole("button", { name: "Oxirgi region" }).getAttribute("title")).toBe(
      "Oxirgi region taklif qilinadi (region rejimi)",
    );
    expect(await page.locator(".quick-card").allInnerTexts()).toEqual([
      "Tarix\nSaqlangan ostrellar",
      "Matn ol (OCR)\nEkrandan nusxala",
      "Sozlamalar\nHotkey · papka · tema",
    ]);
    expect(await status(o).textContent()).toBe("Tayyor");
    await o.close();
  });

  test("keeps its initial values when the settings cannot be read", async () => {
    const o = await openPage("/", {
      replies: { get_settings: { err: "o'qib bo'lmadi" }, get_hotkey_status: { err: "yo'q" } },
    });
    const { page } = o;
    await page.getByRole("button", { name: "Ostrel ol" }).waitFor();
    expect(await page.locator(".capture-button kbd").allTextContents()).toEqual(["PrintScreen"]);
    expect(await page.locator(".last-button kbd").count()).toBe(0);
    expect(await page.getByRole("radio", { name: "To'liq ekran" }).getAttribute("aria-checked")).toBe("true");
    expect(await page.locator(".hotkey-warning").count()).toBe(0);
    await o.close();
  });

  test("an empty hotkey still shows the PrintScreen cap", async () => {
    const o = await openPage("/", {
      replies: { get_settings: { ok: { ...SETTINGS, hotkey: "", hotkey_last_region: "" } } },
    });
    await o.page.getByRole("button", { name: "Ostrel ol" }).waitFor();
    await expect.poll(() => o.calls("get_settings").then((c) => c.length)).toBe(2);
    expect(await o.page.locator(".capture-button kbd").allTextContents()).toEqual(["PrintScreen"]);
    expect(await o.page.locator(".last-button kbd").count()).toBe(0);
    await o.close();
  });

  test("capture hides the window, then a failure is reported and the window comes back", async () => {
    const ASKED_AT_START = ["shell:shortcomings", "shell:tray_shown"];
    const o = await openPage("/", { replies: { capture_now: [{ err: "Ekran olinmadi" }, { ok: null }] } });
    const { page } = o;
    await page.getByRole("button", { name: "Ostrel ol" }).click();
    await expect.poll(() => status(o).textContent()).toBe("Xato: Ekran olinmadi");
    const keys = (await o.calls())
      .map((c) => c.key)
      .filter((k) => (k.startsWith("shell:") && !ASKED_AT_START.includes(k)) || k === "capture_now");
    expect(keys).toEqual(["shell:hide", "capture_now", "shell:show"]);

    // A capture that starts leaves the window hidden; the OCR card captures too.
    await page.getByRole("button", { name: /Matn ol \(OCR\)/ }).click();
    await expect.poll(() => o.calls("capture_now").then((c) => c.length)).toBe(2);
    expect(await status(o).textContent()).toBe("Olinyapti…");
    expect((await o.calls("shell:show")).length).toBe(1);
    await o.close();
  });

  test("the status leaves Olinyapti… when the page is shown again after the cycle", async () => {
    const o = await openPage("/");
    const { page } = o;
    const visibility = (state: string) =>
      page.evaluate((s) => {
        Object.defineProperty(document, "visibilityState", { configurable: true, get: () => s });
        document.dispatchEvent(new Event("visibilitychange"));
      }, state);
    // Ended by an output or a close: the window is shown again, the status is back.
    await page.getByRole("button", { name: "Ostrel ol" }).click();
    await expect.poll(() => o.calls("capture_now").then((c) => c.length)).toBe(1);
    await visibility("hidden");
    expect(await status(o).textContent()).toBe("Olinyapti…");
    await visibility("visible");
    await expect.poll(() => status(o).textContent()).toBe("Tayyor");
    // Ended by a cancel: its own text stays.
    await page.getByRole("button", { name: "Ostrel ol" }).click();
    await expect.poll(() => o.calls("capture_now").then((c) => c.length)).toBe(2);
    await visibility("hidden");
    await o.emit("ostrel://cancelled");
    await visibility("visible");
    await expect.poll(() => status(o).textContent()).toBe("Bekor qilindi");
    await o.close();
  });

  test("the status line says what the desktop cannot do, when the shell reports it", async () => {
    const lack = "Kompozitor zwlr_screencopy_manager_v1 protokolini bermaydi: ekranni olib bo'lmaydi.";
    const o = await openPage("/", { replies: { "shell:shortcomings": { ok: [lack] } } });
    await expect.poll(() => status(o).textContent()).toBe(lack);
    await o.close();
  });

  test("a shortcoming told after start shows once a hotkey report follows it", async () => {
    const lack = "Qisqa tugmalarni GlobalShortcuts portali orqali bog'lash bekor qilindi";
    const o = await openPage("/", { replies: { "shell:shortcomings": [{ ok: [] }, { ok: [lack] }] } });
    await expect.poll(() => o.calls("shell:shortcomings").then((c) => c.length)).toBe(1);
    await o.emit("ostrel://hotkey-status", STATUS_OK);
    await expect.poll(() => status(o).textContent()).toBe(lack);
    await o.close();
  });

  test("a chosen mode is sent and stays chosen when saving it fails", async () => {
    const o = await openPage("/", { replies: { set_capture_mode: { err: "yozib bo'lmadi" } } });
    const { page } = o;
    await page.getByRole("radio", { name: "Ixtiyoriy hudud" }).click();
    await expect.poll(() => status(o).textContent()).toBe("Rejim saqlanmadi: yozib bo'lmadi");
    expect(await page.getByRole("radio", { name: "Ixtiyoriy hudud" }).getAttribute("aria-checked")).toBe("true");
    expect((await o.calls("set_capture_mode")).map((c) => c.args)).toEqual([{ mode: "region" }]);
    await o.close();
  });

  test("the last-region button sets region mode before it captures", async () => {
    const o = await openPage("/");
    await o.page.getByRole("button", { name: "Oxirgi region" }).click();
    await expect.poll(() => o.calls("capture_now").then((c) => c.length)).toBe(1);
    const keys = (await o.calls()).map((c) => c.key);
    expect(keys.indexOf("set_capture_mode")).toBeLessThan(keys.indexOf("capture_now"));
    expect((await o.calls("set_capture_mode"))[0].args).toEqual({ mode: "region" });
    expect(await o.page.getByRole("radio", { name: "Ixtiyoriy hudud" }).getAttribute("aria-checked")).toBe("true");
    await o.close();
  });

  test("hotkey warning lists each failed hotkey and goes away when both work", async () => {
    const failed = {
      new_region: { accelerator: "PrintScreen", ok: false, error: "Band qilingan." },
      last_region: { accelerator: "Ctrl+PrintScreen", ok: false, error: "Ham band." },
    };
    const o = await openPage("/", { replies: { get_hotkey_status: { ok: failed } } });
    const { page } = o;
    const box = page.locator(".hotkey-warning");
    await expect.poll(() => box.locator("p").allTextContents()).toEqual([
      "«Yangi region» hotkey (PrintScreen) ishlamayapti. Band qilingan.",
      "«Oxirgi region» hotkey (Ctrl+PrintScreen) ishlamayapti. Ham band.",
    ]);
    expect(await box.locator("b").first().textContent()).toBe("«Yangi region» hotkey (PrintScreen) ishlamayapti.");

    await o.emit("ostrel://hotkey-status", { ...failed, new_region: STATUS_OK.new_region });
    await expect.poll(() => box.locator("p").count()).toBe(1);
    await o.emit("ostrel://hotkey-status", STATUS_OK);
    await expect.poll(() => box.count()).toBe(0);

    await o.emit("ostrel://hotkey-status", failed);
    await page.getByRole("button", { name: "Sozlamalarga o'tish" }).click();
    await expect.poll(() => page.evaluate(() => location.pathname + location.search)).toBe(
      "/settings?section=capture",
    );
    await o.close();
  });

  test("events set the status line and a cancel shows the window", async () => {
    const o = await openPage("/");
    await status(o).waitFor();
    const cases: [string, unknown, string][] = [
      ["ostrel://cancelled", null, "Bekor qilindi"],
      ["ostrel://last-region-fallback", "Monitor topilmadi", "Oxirgi region: Monitor topilmadi"],
      ["ostrel://last-region-fallback", "", "Oxirgi region: yangi tanlashga o'tildi"],
      ["ostrel://last-region-fallback", null, "Oxirgi region: yangi tanlashga o'tildi"],
    ];
    for (const [name, payload, text] of cases) {
      await o.emit(name, payload);
      await expect.poll(() => status(o).textContent()).toBe(text);
    }
    expect((await o.calls("shell:show")).length).toBe(1);
    await o.close();
  });

  test("quick cards open the history and settings pages", async () => {
    const o = await openPage("/");
    const { page } = o;
    await page.getByRole("button", { name: /Tarix/ }).click();
    await page.getByRole("heading", { name: "Tarix" }).waitFor();
    expect(await page.evaluate(() => location.pathname)).toBe("/history");
    await page.goBack();
    await page.getByRole("button", { name: /Sozlamalar/ }).click();
    await expect.poll(() => page.evaluate(() => location.pathname)).toBe("/settings");
    await o.close();
  });
});

import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { openPage, SETTINGS } from "./harness";

const footer = (page: Page) => page.locator(".settings-footer");
const slotField = (page: Page, label: string) => page.locator(".field").filter({ hasText: label });

describe("settings page", () => {
  test("shows the side bar and the general section with its controls and hints", async () => {
    const o = await openPage("/settings");
    const { page } = o;
    await expect.poll(() => page.getByRole("textbox", { name: "Saqlash papkasi", exact: true }).inputValue()).toBe(
      SETTINGS.save_dir,
    );
    expect(await page.locator(".sidebar").innerText()).toBe(
      "Sozlamalar\nUMUMIY\nUmumiy\nSuratga olish\nAsboblar\nULASH\nCloud-link\nYangilanish\nOrqaga",
    );
    expect(await page.getByRole("img", { name: "ostrel" }).count()).toBe(1);
    expect(await page.locator(".field-label").allTextContents()).toEqual([
      "Saqlash papkasi",
      "Saqlash papkasi — Ctrl+S",
      "Tema",
      "Aksent",
      "Toolbar o'lchami",
      "Saqlash muddati (retention)",
      "Tizim bilan ishga tushish",
    ]);
    const radios = (name: string) => page.getByRole("radiogroup", { name }).getByRole("radio").allTextContents();
    expect(await radios("Tema")).toEqual(["Yorug'", "To'q"]);
    expect(await radios("Aksent")).toEqual(["Molten", "Ember", "Lime"]);
    expect(await radios("Toolbar o'lchami")).toEqual(["S", "M", "L", "XL"]);
    expect(await radios("Saqlash muddati (retention)")).toEqual(["Hech qachon", "7 kun", "30 kun", "90 kun"]);
    expect(await page.locator(".hint").allTextContents()).toEqual([
      "Ilova tarixi: Nusxa (Ctrl+C) va tez-nusxa rejimida olingan rasmlar shu papkaga avtomatik yoziladi, «Tarix» ro'yxati shu papkani o'qiydi.",
      "Muharrirdagi Ctrl+S (yoki Saqlash tugmasi) rasmni AYNAN shu papkaga yozadi. Standart — Ish stoli. Bir xil nomli fayl bo'lsa ustiga yozilmaydi (-1, -2 qo'shiladi).",
      "Standart: M. (Eski o'lcham XL hisoblanadi).",
      "Standart «Hech qachon» — destruktiv emas, hech nima o'z-o'zidan o'chmaydi.",
    ]);
    expect(await page.locator(".switch-text").textContent()).toBe("Autostart o'chiq");
    await page.getByRole("switch", { name: "Tizim bilan ishga tushish" }).click();
    expect(await page.locator(".switch-text").textContent()).toBe("Autostart yoqilgan");
    await o.close();
  });

  test("the other sections show their texts", async () => {
    const o = await openPage("/settings");
    const { page } = o;
    await page.getByRole("button", { name: "Asboblar" }).click();
    expect(await page.locator(".panel-heading").textContent()).toBe("Toolbar asboblari");
    expect(await page.locator(".panel .hint").textContent()).toBe(
      "Ostrel muharririda ko'rinadigan asboblarni yoqing yoki o'chiring.",
    );
    expect(await page.locator(".switch-text").count()).toBe(12);

    await page.getByRole("button", { name: "Cloud-link" }).click();
    expect(await page.locator(".panel-heading").textContent()).toBe("Cloud-link (qisqa link ulashuvi)");
    expect(await page.locator("input[type=password]").getAttribute("placeholder")).toBe("Bearer token (OSTREL_TOKEN)");
    expect(await page.locator(".panel .hint").textContent()).toBe(
      "Muharrirdagi link tugmasi rasmni shu serverga yuklab, qisqa linkni clipboardga nusxalaydi. Bo'sh bo'lsa Upload ishlamaydi. Token faqat shu qurilmada saqlanadi.",
    );

    await page.getByRole("button", { name: "Yangilanish", exact: true }).click();
    expect(await page.locator(".panel-heading").textContent()).toBe("Yangilanish");
    expect(await page.getByRole("button", { name: "Yangilanishni tekshir" }).count()).toBe(1);
    await o.close();
  });

  test("each section opens at its top, whatever the one before was scrolled to", async () => {
    const o = await openPage("/settings", { width: 520, height: 480 });
    const { page } = o;
    const panel = page.locator(".panel");
    await page.locator(".switch-row").first().waitFor();
    for (const next of ["Suratga olish", "Asboblar", "Umumiy"]) {
      await panel.evaluate((p) => p.scrollTo(0, p.scrollHeight));
      expect(await panel.evaluate((p) => p.scrollTop)).toBeGreaterThan(100);
      await page.getByRole("button", { name: next, exact: true }).click();
      await expect.poll(() => page.locator(".side-item.active").textContent()).toBe(next);
      expect(await panel.evaluate((p) => p.scrollTop)).toBe(0);
    }
    await o.close();
  });

  test("the capture section opens from its address and shows slots, switches and warnings", async () => {
    const o = await openPage("/settings?section=capture", {
      replies: {
        get_settings: { ok: { ...SETTINGS, hotkey: "PrintScreen", hotkey_last_region: "" } },
        get_hotkey_status: {
          ok: {
            new_region: { accelerator: "PrintScreen", ok: false, error: "Boshqa dastur band qilgan." },
            last_region: { accelerator: "", ok: true, error: null },
          },
        },
      },
    });
    const { page } = o;
    const fresh = slotField(page, "Global hotkey — Yangi region");
    const last = slotField(page, "Global hotkey — Oxirgi region");
    await expect.poll(() => last.locator("input").inputValue()).toBe("(o'chiq)");
    expect(await fresh.locator("input").inputValue()).toBe("PrintScreen");
    expect(await fresh.locator(".danger-box").textContent()).toBe("Boshqa dastur band qilgan.");
    // Chromium here runs on Linux: the advice is about the Linux desktops.
    expect(await fresh.locator(".warning-box").textContent()).toMatch(/^Linux: yolg'iz PrintScreen'ni .* KDE'da Spectacle/);
    expect(await last.locator(".danger-box, .warning-box").count()).toBe(0);
    expect(await fresh.locator(".hint").textContent()).toBe(
      "Istalgan joyda (ilova fokusда bo'lmasa ham, tray'da turganда ham) — overlay ochib DOIM yangidan region tanlashga taklif qiladi. GNOME va KDE o'z screenshot yorlig'ini bo'shatsa, ular bilan to'qnashmaydi.",
    );
    expect(await page.locator(".switch-text").allTextContents()).toEqual([
      "Yoqilgan — asboblar darhol chiqadi",
      "O'chiq",
    ]);
    await page.getByRole("switch", { name: "Tez nusxa rejimi" }).click();
    await page.getByRole("switch", { name: "Oxirgi regionni darhol ochish" }).click();
    expect(await page.locator(".switch-text").allTextContents()).toEqual([
      "O'chiq — avval region ustiga bosish kerak",
      "Yoqilgan — muharrir ochilmaydi",
    ]);
    expect(await page.locator(".hint").last().textContent()).toBe(
      "Yoqilganda: region tanlagach rasm to'g'ridan-to'g'ri buferga nusxalanadi, annotatsiya muharriri OCHILMAYDI va ilova fonda (tray) qoladi — boshqa ishingizni davom etirasiz. Annotatsiya kerak bo'lsa — o'chirib qo'ying.",
    );
    // The danger box hides while a slot records.
    await fresh.getByRole("button", { name: "O'zgartirish" }).click();
    await expect.poll(() => fresh.locator(".danger-box").count()).toBe(0);
    await o.close();
  });

  test("records Ctrl+Shift+A, waiting through Ctrl alone, and registers it", async () => {
    const o = await openPage("/settings?section=capture");
    const { page } = o;
    const fresh = slotField(page, "Global hotkey — Yangi region");
    await expect.poll(() => fresh.locator("input").inputValue()).toBe("PrintScreen");
    const widths = () => fresh.locator(".hotkey-row > *").evaluateAll((els) => els.map((e) => e.getBoundingClientRect().width));
    const before = await widths();
    await fresh.getByRole("button", { name: "O'zgartirish" }).click();
    await expect.poll(() => fresh.locator(".slot-message").textContent()).toBe("Klavishalarni bosing…");
    expect(await fresh.getByRole("button", { name: "Bosing…" }).count()).toBe(1);
    expect(await widths()).toEqual(before); // the field and its buttons keep their widths
    await expect.poll(() => o.calls("suspend_hotkeys").then((c) => c.length)).toBe(1);

    await page.keyboard.down("Control");
    await page.keyboard.down("Shift");
    expect(await fresh.getByRole("button", { name: "Bosing…" }).count()).toBe(1);
    await page.keyboard.press("KeyA");
    await page.keyboard.up("Shift");
    await page.keyboard.up("Control");
    await expect.poll(() => fresh.locator(".slot-message").textContent()).toBe("Ro'yxatga olindi ✓ Ctrl+Shift+A");
    expect((await o.calls("set_hotkey")).map((c) => c.args)).toEqual([{ hotkey: "Ctrl+Shift+A" }]);
    expect(await fresh.locator("input").inputValue()).toBe("Ctrl+Shift+A");
    expect((await o.calls("resume_hotkeys")).length).toBe(1);
    await o.close();
  });

  test("PrintScreen arriving only as a release is recorded on the last-region slot", async () => {
    const o = await openPage("/settings?section=capture", {
      replies: { get_settings: { ok: { ...SETTINGS, hotkey: "F9" } } },
    });
    const { page } = o;
    const last = slotField(page, "Global hotkey — Oxirgi region");
    await last.getByRole("button", { name: "O'zgartirish" }).click();
    await expect.poll(() => o.calls("suspend_hotkeys").then((c) => c.length)).toBe(1);
    await page.evaluate(() =>
      window.dispatchEvent(new KeyboardEvent("keyup", { code: "PrintScreen", key: "PrintScreen", cancelable: true })),
    );
    await expect.poll(() => last.locator(".slot-message").textContent()).toBe("Ro'yxatga olindi ✓ PrintScreen");
    expect((await o.calls("set_hotkey_last_region")).map((c) => c.args)).toEqual([{ hotkey: "PrintScreen" }]);
    await o.close();
  });

  test("recording the other slot's text is refused and sends nothing; failures and clearing show their texts", async () => {
    const o = await openPage("/settings?section=capture", {
      replies: {
        get_settings: { ok: { ...SETTINGS, hotkey: "F9", hotkey_last_region: "F10" } },
        set_hotkey: [{ err: "Bu klavisha kombinatsiyasi 'Oxirgi region' hotkeyiga band" }, { ok: null }],
        set_hotkey_last_region: { err: "ruxsat yo'q" },
      },
    });
    const { page } = o;
    const fresh = slotField(page, "Global hotkey — Yangi region");
    const last = slotField(page, "Global hotkey — Oxirgi region");
    await expect.poll(() => fresh.locator("input").inputValue()).toBe("F9");

    await fresh.getByRole("button", { name: "O'zgartirish" }).click();
    await expect.poll(() => o.calls("suspend_hotkeys").then((c) => c.length)).toBe(1);
    await page.keyboard.press("F10");
    await expect.poll(() => fresh.locator(".slot-message").textContent()).toBe(
      "Bu kombinatsiya 'Oxirgi region' hotkeyiga band",
    );
    expect((await o.calls("set_hotkey")).length).toBe(0);

    await fresh.getByRole("button", { name: "O'zgartirish" }).click();
    await expect.poll(() => o.calls("suspend_hotkeys").then((c) => c.length)).toBe(2);
    await page.keyboard.press("F2");
    await expect.poll(() => fresh.locator(".slot-message").textContent()).toBe(
      "Bu klavisha kombinatsiyasi 'Oxirgi region' hotkeyiga band",
    );
    expect(await fresh.locator("input").inputValue()).toBe("F9");

    await fresh.getByRole("button", { name: "Tozalash" }).click();
    await expect.poll(() => fresh.locator(".slot-message").textContent()).toBe("Tozalandi — o'chiq");
    expect(await fresh.locator("input").inputValue()).toBe("(o'chiq)");
    await last.getByRole("button", { name: "Tozalash" }).click();
    await expect.poll(() => last.locator(".slot-message").textContent()).toBe("Tozalab bo'lmadi: ruxsat yo'q");
    expect((await o.calls("set_hotkey")).map((c) => c.args)).toEqual([{ hotkey: "F2" }, { hotkey: "" }]);
    await o.close();
  });

  test("Escape cancels a recording and leaving the page while recording resumes the hotkeys", async () => {
    const o = await openPage("/settings?section=capture");
    const { page } = o;
    const fresh = slotField(page, "Global hotkey — Yangi region");
    await fresh.getByRole("button", { name: "O'zgartirish" }).click();
    await expect.poll(() => o.calls("suspend_hotkeys").then((c) => c.length)).toBe(1);
    await page.keyboard.press("Escape");
    await expect.poll(() => fresh.locator(".slot-message").textContent()).toBe("Bekor qilindi");
    expect((await o.calls("resume_hotkeys")).length).toBe(1);

    await fresh.getByRole("button", { name: "O'zgartirish" }).click();
    await expect.poll(() => o.calls("suspend_hotkeys").then((c) => c.length)).toBe(2);
    await page.getByRole("button", { name: "Orqaga" }).click();
    await expect.poll(() => page.evaluate(() => location.pathname)).toBe("/");
    await expect.poll(() => o.calls("resume_hotkeys").then((c) => c.length)).toBe(2);
    await o.close();
  });

  test("save sends the whole record, shows Saqlandi and only then applies the theme", async () => {
    const o = await openPage("/settings");
    const { page } = o;
    await expect.poll(() => page.getByRole("button", { name: "Saqlash" }).isEnabled()).toBe(true);
    const checked = (name: string) => page.getByRole("radio", { name }).locator("svg").count();
    expect([await checked("Yorug'"), await checked("To'q")]).toEqual([0, 1]);
    await page.getByRole("radio", { name: "Yorug'" }).click();
    expect([await checked("Yorug'"), await checked("To'q")]).toEqual([1, 0]);
    await page.getByRole("radio", { name: "30 kun" }).click();
    await page.getByRole("radio", { name: "XL" }).click();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    // A tool switched off and on again leaves disabled_tools as it was.
    await page.getByRole("button", { name: "Asboblar" }).click();
    await page.getByRole("switch", { name: "Blur / xiralashtirish" }).click();
    expect(await page.getByRole("switch", { name: "Blur / xiralashtirish" }).getAttribute("aria-checked")).toBe("false");
    await page.getByRole("switch", { name: "Blur / xiralashtirish" }).click();
    await page.getByRole("switch", { name: "Qalam" }).click();

    await page.getByRole("button", { name: "Saqlash" }).click();
    await footer(page).getByText("Saqlandi").waitFor();
    const sent = (await o.calls("set_settings")).map((c) => c.args);
    expect(sent).toEqual([
      {
        settings: { ...SETTINGS, theme: "light", retention: "30", toolbar_size: "xl", disabled_tools: ["pen"] },
      },
    ]);
    expect(Object.keys((sent[0] as { settings: object }).settings)).toHaveLength(14);
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    await o.close();
  });

  test("a failed save shows its text and changes nothing", async () => {
    const o = await openPage("/settings", { replies: { set_settings: { err: "disk to'la" } } });
    const { page } = o;
    await expect.poll(() => page.getByRole("button", { name: "Saqlash" }).isEnabled()).toBe(true);
    await page.getByRole("radio", { name: "Yorug'" }).click();
    await page.getByRole("button", { name: "Saqlash" }).click();
    await expect.poll(() => footer(page).locator(".footer-error").textContent()).toBe("Saqlanmadi: disk to'la");
    expect(await footer(page).getByText("Saqlandi").count()).toBe(0);
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    await o.close();
  });

  test("when the settings cannot be read, saving stays off", async () => {
    const o = await openPage("/settings", { replies: { get_settings: { err: "fayl buzilgan" } } });
    const { page } = o;
    await expect.poll(() => footer(page).locator(".footer-error").textContent()).toBe(
      "Sozlamalarni o'qib bo'lmadi: fayl buzilgan",
    );
    expect(await page.getByRole("button", { name: "Saqlash" }).isDisabled()).toBe(true);
    await page.getByRole("button", { name: "Suratga olish" }).click();
    expect(await slotField(page, "Global hotkey — Yangi region").locator("input").inputValue()).toBe("PrintScreen");
    await o.close();
  });

  test("folders are chosen and opened through the shell", async () => {
    const o = await openPage("/settings", {
      replies: { "shell:choose_folder": [{ ok: "/home/u/Shots" }, { ok: null }], "shell:open": { err: "topilmadi" } },
    });
    const { page } = o;
    const save = slotField(page, "Saqlash papkasi").first();
    const exp = slotField(page, "Saqlash papkasi — Ctrl+S");
    await expect.poll(() => save.locator("input").inputValue()).toBe(SETTINGS.save_dir);
    await save.getByRole("button", { name: "Tanlash…" }).click();
    await expect.poll(() => save.locator("input").inputValue()).toBe("/home/u/Shots");
    await exp.getByRole("button", { name: "Tanlash…" }).click();
    await expect.poll(() => o.calls("shell:choose_folder").then((c) => c.length)).toBe(2);
    expect(await exp.locator("input").inputValue()).toBe("");

    await save.getByRole("button", { name: "Ochish" }).click();
    await expect.poll(() => o.calls("shell:open").then((c) => c.length)).toBe(1);
    expect(await footer(page).locator(".footer-error").count()).toBe(0);
    await exp.getByRole("button", { name: "Ochish" }).click();
    await expect.poll(() => footer(page).locator(".footer-error").textContent()).toBe("Papkani ochib bo'lmadi: topilmadi");
    await o.close();
  });

  test("the accent applies and is stored at once; lime turns text on the gradient dark", async () => {
    const o = await openPage("/settings");
    const { page } = o;
    const onMolten = () =>
      page.evaluate(() => getComputedStyle(document.querySelector(".save-button")!).color);
    await page.getByRole("radio", { name: "Lime" }).click();
    expect(await page.evaluate(() => [document.documentElement.dataset.accent, localStorage.getItem("ostrel-accent")])).toEqual(["lime", "lime"]);
    expect(await onMolten()).toBe("rgb(22, 36, 10)");
    await page.evaluate(() => (document.documentElement.dataset.theme = "light"));
    expect(await onMolten()).toBe("rgb(22, 36, 10)");
    await page.getByRole("radio", { name: "Molten" }).click();
    expect(await page.evaluate(() => document.documentElement.dataset.accent)).toBeUndefined();
    expect(await onMolten()).toBe("rgb(26, 15, 6)");
    expect(await o.calls("set_settings")).toEqual([]);
    await o.close();
  });

  test("the update button reports what the updater answers", async () => {
    const o = await openPage("/settings", {
      replies: { "shell:updater_check": [{ err: "manifest topilmadi" }, { ok: null }] },
    });
    const { page } = o;
    await page.getByRole("button", { name: "Yangilanish", exact: true }).click();
    const button = page.getByRole("button", { name: "Yangilanishni tekshir" });
    await button.click();
    await expect.poll(() => page.locator(".update-message").textContent()).toBe(
      "Yangilanishni tekshirib bo'lmadi: manifest topilmadi",
    );
    expect(await button.isEnabled()).toBe(true);
    await button.click();
    await expect.poll(() => page.locator(".update-message").textContent()).toBe(
      "Siz eng so'nggi versiyadasiz (yoki yangilanish yo'q).",
    );
    await o.close();
  });

  test("a found update is installed, then the program restarts; an install failure says why", async () => {
    const o = await openPage("/settings", {
      replies: {
        "shell:updater_check": { ok: { version: "1.6.0" } },
        "shell:updater_install": [{ err: "imzo boshqa kalit bilan qo'yilgan" }, { pending: true }],
        "shell:restart": { pending: true },
      },
    });
    const { page } = o;
    const message = () => page.locator(".update-message").textContent();
    await page.getByRole("button", { name: "Yangilanish", exact: true }).click();
    const button = page.getByRole("button", { name: "Yangilanishni tekshir" });
    await button.click();
    await expect.poll(message).toBe("Yangilanishni tekshirib bo'lmadi: imzo boshqa kalit bilan qo'yilgan");
    expect(await o.calls("shell:restart")).toEqual([]);
    await button.click();
    await expect.poll(message).toBe("Yangi versiya 1.6.0 topildi — yuklab o'rnatilmoqda…");
    expect(await button.isDisabled()).toBe(true);
    await o.release("shell:updater_install", { ok: null });
    await expect.poll(message).toBe("O'rnatildi — qayta ishga tushmoqda…");
    await expect.poll(async () => (await o.calls("shell:restart")).length).toBe(1);
    await o.close();
  });
});

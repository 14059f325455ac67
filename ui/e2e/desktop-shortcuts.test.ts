import { describe, expect, test } from "vitest";
import { openPage, SETTINGS, STATUS_OK } from "./harness";

const block = "GNOME qisqa tugmalari";

describe("the desktop's own shortcuts in the capture settings", () => {
  test("absent where the desktop offers none", async () => {
    const o = await openPage("/settings?section=capture");
    const { page } = o;
    await expect.poll(() => o.calls("shell:desktop_shortcuts").then((c) => c.length)).toBe(1);
    await expect.poll(() => page.locator(".field").filter({ hasText: "Global hotkey — Oxirgi region" }).count()).toBe(1);
    expect(await page.locator(".field").filter({ hasText: block }).count()).toBe(0);
    await o.close();
  });

  test("the portal's note shows under each hotkey; GNOME's offer comes with the report after a refusal", async () => {
    const note = (n: string) => ({ ...STATUS_OK.new_region, note: `GlobalShortcuts portali orqali: ${n}.` });
    const o = await openPage("/settings?section=capture", {
      replies: {
        get_hotkey_status: { ok: { new_region: note("Print"), last_region: note("LOGO+F10") } },
        "shell:desktop_shortcuts": [
          { ok: null },
          { ok: { bound: false, status: "GNOME qisqa tugmalarida Ostrel yo'q: tugmalar ishlamaydi." } },
        ],
      },
    });
    const { page } = o;
    const slot = (label: string) => page.locator(".field").filter({ hasText: label }).locator(".slot-message");
    await expect.poll(() => slot("Global hotkey — Yangi region").textContent()).toBe(
      "GlobalShortcuts portali orqali: Print.",
    );
    expect(await slot("Global hotkey — Oxirgi region").textContent()).toBe("GlobalShortcuts portali orqali: LOGO+F10.");
    expect(await page.locator(".field").filter({ hasText: block }).count()).toBe(0);

    await o.emit("ostrel://hotkey-status", STATUS_OK);
    await expect.poll(() => page.locator(".field").filter({ hasText: block }).locator("[role=status]").count()).toBe(1);
    expect(await slot("Global hotkey — Yangi region").count()).toBe(0);
    await o.close();
  });

  test("added with the page's chords on the user's click, then removed; the hotkey status is asked again", async () => {
    const o = await openPage("/settings?section=capture", {
      replies: {
        "shell:desktop_shortcuts": [
          { ok: { bound: false, status: "GNOME qisqa tugmalarida Ostrel yo'q: tugmalar ishlamaydi." } },
          { ok: { bound: true, status: "GNOME qisqa tugmalari ishlatilmoqda: <Control>Print → ostrel --last-region." } },
          { ok: { bound: false, status: "GNOME qisqa tugmalarida Ostrel yo'q: tugmalar ishlamaydi." } },
        ],
      },
    });
    const { page } = o;
    const field = page.locator(".field").filter({ hasText: block });
    await expect.poll(() => field.locator("[role=status]").textContent()).toBe(
      "GNOME qisqa tugmalarida Ostrel yo'q: tugmalar ishlamaydi.",
    );
    // Nothing is written until asked: the first call only reads.
    expect((await o.calls("shell:desktop_shortcuts"))[0].args).toEqual({});
    expect(await field.getByRole("button", { name: "GNOME qisqa tugmalaridan olib tashlash" }).count()).toBe(0);

    await field.getByRole("button", { name: "GNOME qisqa tugmalariga qo'shish" }).click();
    await expect.poll(() => field.locator("[role=status]").textContent()).toContain("<Control>Print");
    expect((await o.calls("shell:desktop_shortcuts"))[1].args).toEqual({
      bind: true,
      new_region: SETTINGS.hotkey,
      last_region: SETTINGS.hotkey_last_region,
    });
    await expect.poll(() => o.calls("resume_hotkeys").then((c) => c.length)).toBe(1);

    await field.getByRole("button", { name: "GNOME qisqa tugmalaridan olib tashlash" }).click();
    await expect.poll(() => o.calls("shell:desktop_shortcuts").then((c) => c.length)).toBe(3);
    expect((await o.calls("shell:desktop_shortcuts"))[2].args).toMatchObject({ bind: false });
    await expect.poll(() => field.getByRole("button", { name: "GNOME qisqa tugmalariga qo'shish" }).count()).toBe(1);
    await o.close();
  });
});

import { describe, expect, test } from "vitest";
import { openPage, pngDataUrl } from "./harness";

const MB = 1048576;
const item = (n: number, size: number) => ({
  path: `/p/ostrel-${n}.png`,
  name: `ostrel-${n}.png`,
  ts: 1700000000000 + n,
  width: 1920,
  height: 1080,
  size,
});
const A = item(1, 1.5 * MB);
const B = item(2, MB);
const PNG = pngDataUrl(32, 18, [255, 122, 46]);
const image = { ok: { data_url: PNG, width: 32, height: 18 } };

const readsOf = async (o: { calls: (k: string) => Promise<{ args: Record<string, unknown> }[]> }, path: string) =>
  (await o.calls("read_image")).filter((c) => c.args.path === path).length;

describe("history page", () => {
  test("shows placeholders while loading, then cards with thumbnails and size lines", async () => {
    const o = await openPage("/history", {
      replies: {
        list_history: { pending: true },
        read_image: [image, { err: "o'qilmadi" }],
      },
    });
    const { page } = o;
    await expect.poll(() => page.getByTestId("placeholder-card").count()).toBe(6);
    expect(await page.getByRole("heading", { level: 1 }).textContent()).toBe("Tarix");
    expect(await page.getByRole("button", { name: "Orqaga" }).count()).toBe(1);
    expect(await page.getByRole("button", { name: "Yangilash" }).count()).toBe(1);

    await o.release("list_history", { ok: [A, B] });
    const cards = page.locator("li.card");
    await expect.poll(() => cards.count()).toBe(2);
    expect(await page.locator(".card-size").allTextContents()).toEqual([
      "1920×1080 · 1.5 MB",
      "1920×1080 · 1024 KB",
    ]);
    expect(await page.locator(".card-date").first().textContent()).toBe(
      await page.evaluate((ts) => new Date(ts).toLocaleString(), A.ts),
    );
    // The first thumbnail arrives; the second read fails and keeps the stripes.
    await expect.poll(() => cards.nth(0).locator("img").getAttribute("src")).toBe(PNG);
    expect(await cards.nth(1).locator("img").count()).toBe(0);
    expect(await cards.nth(1).locator(".thumb.striped").count()).toBe(1);
    expect(
      await cards.nth(0).getByRole("button").evaluateAll((els) => els.slice(1).map((e) => e.getAttribute("title"))),
    ).toEqual(["Tahrirlash", "Nusxa", "Papkada ko'rsat", "O'chirish"]);
    await o.close();
  });

  test("empty folder shows the empty state, whose button goes to the main page", async () => {
    const o = await openPage("/history");
    const { page } = o;
    await page.getByText("Hali ostrel yo'q. Boshlash uchun ekrandan bir bo'lak oling.").waitFor();
    await page.getByRole("button", { name: "Ostrel ol" }).click();
    await expect.poll(() => page.evaluate(() => location.pathname)).toBe("/");
    await o.close();
  });

  test("card actions send their commands; delete reloads without fetching thumbnails again", async () => {
    const o = await openPage("/history", { replies: { list_history: { ok: [A, B] }, read_image: image } });
    const { page } = o;
    const first = page.locator("li.card").first();
    await expect.poll(() => first.locator("img").count()).toBe(1);

    await first.getByRole("button", { name: A.name }).click();
    await first.getByRole("button", { name: "Tahrirlash" }).click();
    expect((await o.calls("open_editor_window")).map((c) => c.args)).toEqual([{ path: A.path }, { path: A.path }]);

    await first.getByRole("button", { name: "Nusxa" }).click();
    await expect.poll(() => o.calls("copy_png").then((c) => c.map((x) => x.args))).toEqual([
      { pngB64: PNG.split(",")[1] },
    ]);

    await first.getByRole("button", { name: "Papkada ko'rsat" }).click();
    await expect.poll(() => o.calls("shell:reveal").then((c) => c.map((x) => x.args))).toEqual([{ path: A.path }]);

    const readsBefore = await readsOf(o, B.path);
    await o.reply("list_history", { ok: [B] });
    await first.getByRole("button", { name: "O'chirish" }).click();
    await expect.poll(() => page.locator("li.card").count()).toBe(1);
    expect((await o.calls("delete_history_item")).map((c) => c.args)).toEqual([{ path: A.path }]);
    expect((await o.calls("list_history")).length).toBe(2);
    expect(await readsOf(o, B.path)).toBe(readsBefore);
    expect(await page.locator("li.card img").count()).toBe(1);
    await o.close();
  });

  test("a history change elsewhere shows up without a manual reload", async () => {
    const o = await openPage("/history", { replies: { list_history: { ok: [B] }, read_image: image } });
    const { page } = o;
    await expect.poll(() => page.locator("li.card").count()).toBe(1);
    await o.reply("list_history", { ok: [A, B] });
    await o.emit("ostrel://history-changed");
    await expect.poll(() => page.locator("li.card").count()).toBe(2);
    await o.close();
  });

  test("a failed list keeps the placeholders and does not follow changes until a reload works", async () => {
    const o = await openPage("/history", { replies: { list_history: { err: "papka yo'q" } } });
    const { page } = o;
    await expect.poll(() => o.calls("list_history").then((c) => c.length)).toBe(1);
    await o.emit("ostrel://history-changed");
    expect((await o.calls("list_history")).length).toBe(1);
    expect(await page.getByTestId("placeholder-card").count()).toBe(6);

    await o.reply("list_history", { ok: [] });
    await page.getByRole("button", { name: "Yangilash" }).click();
    await page.getByText("Hali ostrel yo'q.", { exact: false }).waitFor();
    await o.close();
  });
});

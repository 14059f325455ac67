import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { MessageKind } from "../model/messages";
import { OUTPUTS, SAVE_DISMISS_MS, type OutputEnv, type OutputId } from "./outputs";

type Answer = { ok: unknown } | { err: string } | { wait: Promise<unknown> };
let sent: { cmd: string; args: Record<string, unknown> }[] = [];
let answers: Record<string, Answer> = {};

beforeEach(() => {
  sent = [];
  answers = {};
  vi.stubGlobal("window", {
    webkit: {
      messageHandlers: {
        core: {
          postMessage(m: { cmd: string; args: Record<string, unknown> }) {
            sent.push(m);
            const a = answers[m.cmd] ?? { ok: null };
            if ("wait" in a) return a.wait;
            return "err" in a ? Promise.reject(new Error(a.err)) : Promise.resolve(a.ok);
          },
        },
      },
    },
  });
});
afterEach(() => vi.unstubAllGlobals());

function env(variant: "overlay" | "window") {
  const log: string[] = [];
  const later: [() => void, number][] = [];
  const e: OutputEnv = {
    variant,
    displayW: 300.5,
    displayH: 200,
    image: "data:image/png;base64,PLAIN",
    exportPng: async () => {
      log.push("export");
      return "ANNOTATED";
    },
    show: (text: string, kind: MessageKind) => log.push(`${kind}: ${text}`),
    dismiss: () => log.push("dismiss"),
    close: () => log.push("close"),
    busy: { copy: false, save: false, pin: false, upload: false, ocr: false },
    setBusy: (w, on) => {
      e.busy = { ...e.busy, [w]: on };
      // Only the outputs that show their busy state are logged; the guard is tested on its own.
      if (w === "upload" || w === "ocr") log.push(`${w} ${on ? "busy" : "idle"}`);
    },
    later: (fn, ms) => later.push([fn, ms]),
  };
  return { e, log, later };
}

const run = (id: OutputId, e: OutputEnv) => OUTPUTS[id](e);

describe("outputs", () => {
  test("copy sends copy_png then save_to_history, then dismisses; a failure stays", async () => {
    const { e, log } = env("overlay");
    await run("copy", e);
    expect(sent).toEqual([
      { cmd: "copy_png", args: { pngB64: "ANNOTATED" } },
      { cmd: "save_to_history", args: { pngB64: "ANNOTATED" } },
    ]);
    expect(log).toEqual(["export", "dismiss"]);

    const failing = env("overlay");
    sent = [];
    answers.save_to_history = { err: "tarix: disk" };
    await run("copy", failing.e);
    expect(sent.map((s) => s.cmd)).toEqual(["copy_png", "save_to_history"]);
    expect(failing.log).toEqual(["export", "err: Xato: tarix: disk"]);
  });

  test.each([
    ["overlay", ["export", "ok: Saqlandi ✓ /d/ostrel-1.png"], [SAVE_DISMISS_MS]],
    ["window", ["export", "ok: Saqlandi ✓ /d/ostrel-1.png"], []],
  ] as const)("save in the %s variant", async (variant, messages, delays) => {
    answers.save_png_to_export_dir = { ok: "/d/ostrel-1.png" };
    const { e, log, later } = env(variant);
    await run("save", e);
    expect(log).toEqual(messages);
    expect(later.map(([, ms]) => ms)).toEqual(delays);
    later.forEach(([fn]) => fn());
    expect(log.at(-1)).toBe(variant === "overlay" ? "dismiss" : messages.at(-1));
  });

  test.each([
    ["overlay", ["export", "dismiss"]],
    ["window", ["export", "ok: Ekranga qadaldi"]],
  ] as const)("pin in the %s variant sends the display size", async (variant, expected) => {
    const { e, log } = env(variant);
    await run("pin", e);
    expect(sent).toEqual([{ cmd: "pin_image", args: { pngB64: "ANNOTATED", width: 300.5, height: 200 } }]);
    expect(log).toEqual(expected);
  });

  test("errors carry each output's prefix", async () => {
    answers = {
      save_png_to_export_dir: { err: "«/x» papkasi topilmadi" },
      pin_image: { err: "pin oyna: x" },
      upload_image: { err: "Server URL sozlanmagan (Sozlamalar → Cloud-link)" },
      ocr_region: { err: "ocr engine: y" },
    };
    const { e, log } = env("window");
    for (const id of ["save", "pin", "upload", "ocr"] as const) await run(id, e);
    expect(log.filter((l) => l.startsWith("err"))).toEqual([
      "err: Saqlanmadi: «/x» papkasi topilmadi",
      "err: Pin xato: pin oyna: x",
      "err: Upload xato: Server URL sozlanmagan (Sozlamalar → Cloud-link)",
      "err: OCR xato: ocr engine: y",
    ]);
  });

  test.each([
    ["copy", "copy_png"],
    ["save", "save_png_to_export_dir"],
    ["pin", "pin_image"],
    ["upload", "upload_image"],
    ["ocr", "ocr_region"],
  ] as const)("%s ignores a second press while the first runs", async (id, cmd) => {
    let answer!: (v: unknown) => void;
    answers[cmd] = { wait: new Promise((r) => (answer = r)) };
    const { e } = env("window");
    const first = run(id, e);
    await run(id, e);
    expect(e.busy[id]).toBe(true);
    answer(id === "upload" ? { url: "https://s.uz/a", slug: "a" } : "x");
    await first;
    expect(e.busy[id]).toBe(false);
    expect(sent.filter((s) => s.cmd === cmd).length).toBe(1);
    // Once it has finished, the next press runs again.
    answers[cmd] = { ok: id === "upload" ? { url: "https://s.uz/b", slug: "b" } : "y" };
    await run(id, e);
    expect(sent.filter((s) => s.cmd === cmd).length).toBe(2);
  });

  test("upload is busy until the answer", async () => {
    let answer!: (v: unknown) => void;
    answers.upload_image = { wait: new Promise((r) => (answer = r)) };
    const { e, log } = env("overlay");
    const first = run("upload", e);
    await Promise.resolve();
    expect(log).toEqual(["upload busy", "busy: Yuklanmoqda…", "export"]);
    answer({ url: "https://s.uz/a", slug: "a" });
    await first;
    expect(log.slice(3)).toEqual(["ok: Link nusxalandi ✓ https://s.uz/a", "upload idle"]);
  });

  test("recognition sends the image without annotations and reports what it found", async () => {
    const cases: [string, string][] = [
      ["  \n ", "err: Matn topilmadi"],
      ["Salom\n\n dunyo", "ok: Matn nusxalandi ✓ Salom dunyo"],
    ];
    for (const [found, message] of cases) {
      answers.ocr_region = { ok: found };
      const { e, log } = env("overlay");
      await run("ocr", e);
      expect(log).toEqual(["ocr busy", "busy: OCR: matn tanilyapti…", message, "ocr idle"]);
    }
    expect(sent.map((s) => s.args)).toEqual([{ pngB64: "PLAIN" }, { pngB64: "PLAIN" }]);
  });
});

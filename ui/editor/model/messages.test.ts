import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { toolbarScale } from "../catalog";
import { messageLine, NO_MESSAGE, ocrPreview, popupsOpenUp, type Message } from "./messages";

describe("message timeline", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test("each message stays its full 2600 ms, also after a busy message before it", () => {
    let shown: Message = NO_MESSAGE;
    const line = messageLine((m) => (shown = m));
    line.show("Yuklanmoqda…", "busy");
    vi.advanceTimersByTime(1000);
    line.show("Link nusxalandi ✓ https://x", "ok");
    vi.advanceTimersByTime(2599);
    expect(shown.text).toBe("Link nusxalandi ✓ https://x");
    vi.advanceTimersByTime(1);
    expect(shown).toEqual(NO_MESSAGE);
    line.show("Xato: a", "err");
    vi.advanceTimersByTime(2000);
    expect(shown.text).toBe("Xato: a");
    line.show("Xato: b", "err");
    line.dispose();
    vi.advanceTimersByTime(5000);
    expect(shown.text).toBe("Xato: b");
  });
});

describe("chrome rules", () => {
  test.each([
    ["s", 0.7],
    ["m", 0.8],
    ["l", 0.9],
    ["xl", 1],
    ["", 1],
    [undefined, 0.8],
  ])("toolbar size %s scales by %f", (size, scale) => {
    expect(toolbarScale(size)).toBe(scale);
  });

  test("pop-ups open upwards in the window and over an overlay toolbar that sits above", () => {
    expect(popupsOpenUp("window", true)).toBe(true);
    expect(popupsOpenUp("overlay", false)).toBe(true);
    expect(popupsOpenUp("overlay", true)).toBe(false);
  });

  test("recognised text collapses white space and keeps 60 characters", () => {
    const long = "ab  \n\t cd ".repeat(40);
    const shown = ocrPreview(long);
    expect(shown.length).toBe(60);
    expect(shown.startsWith("ab cd ab cd")).toBe(true);
    expect(ocrPreview("o‘zbek\n\nmatn")).toBe("o‘zbek matn");
  });
});

import { describe, expect, test } from "vitest";
import {
  clipToPage,
  cropOf,
  decide,
  isQuickCopyKey,
  isWindowPick,
  loupeAt,
  movedPastSlop,
  pickWindows,
  preselectionOf,
  rectOf,
  sizeTag,
  toolbarBelow,
  windowAt,
  type DecisionInput,
} from "./rules";

describe("crop", () => {
  test.each([
    // [selection, sx, sy, frame, crop]
    ["1.5-scale example", { left: 11, top: 21, w: 101, h: 51 }, 1.5, 1.5, [2880, 1620], [17, 32, 152, 77]],
    ["scale 1", { left: 10, top: 20, w: 300, h: 200 }, 1, 1, [1920, 1080], [10, 20, 300, 200]],
    ["whole page at 2", { left: 0, top: 0, w: 1920, h: 1080 }, 2, 2, [3840, 2160], [0, 0, 3840, 2160]],
    ["never below one pixel", { left: 5, top: 5, w: 0.2, h: 0.1 }, 1, 1, [100, 100], [5, 5, 1, 1]],
    // 1279.5 * 1.5 = 1919.25 -> 1919; width 0.5 * 1.5 = 0.75 -> 1, inside the frame.
    ["right edge", { left: 1279.5, top: 0, w: 0.5, h: 10 }, 1.5, 1.5, [1920, 1080], [1919, 0, 1, 15]],
    // 16.5 rounds up and the width would reach one pixel past the frame.
    ["rounding past the edge is kept inside", { left: 11, top: 0, w: 1269, h: 4 }, 1.5, 1.5, [1920, 1080], [17, 0, 1903, 6]],
    ["uneven axes", { left: 10, top: 10, w: 10, h: 10 }, 1.25, 1.75, [2400, 1890], [13, 18, 13, 18]],
  ] as const)("%s", (_name, sel, sx, sy, [pw, ph], [x, y, width, height]) => {
    expect(cropOf(sel, sx, sy, pw, ph)).toEqual({ x, y, width, height });
  });

  test("size tag shows the physical size", () => {
    expect(sizeTag({ left: 11, top: 21, w: 101, h: 51 }, 1.5, 1.5)).toBe("152 × 77");
    expect(sizeTag(rectOf({ x0: 300, y0: 200, x1: 100, y1: 50 }), 1, 1)).toBe("200 × 150");
  });
});

describe("preselection", () => {
  const region = { label: "overlay-1", x: 150, y: 75, width: 300, height: 150, phys_width: 2880, phys_height: 1620 };

  test("the own monitor's region at the same resolution becomes logical corners", () => {
    expect(preselectionOf(region, "overlay-1", 2880, 1620, 1.5, 1.5)).toEqual({ x0: 100, y0: 50, x1: 300, y1: 150 });
  });

  test.each([
    ["another monitor", { ...region, label: "overlay-0" }],
    ["another resolution", { ...region, phys_width: 1920 }],
    ["empty width", { ...region, width: 0 }],
    ["nothing stored", null],
  ] as const)("%s is not offered", (_name, r) => {
    expect(preselectionOf(r, "overlay-1", 2880, 1620, 1.5, 1.5)).toBeNull();
  });

  test("a press becomes a drag only past four pixels on either axis", () => {
    const press = { x: 100, y: 100 };
    expect(movedPastSlop(press, { x: 104, y: 96 })).toBe(false);
    expect(movedPastSlop(press, { x: 105, y: 100 })).toBe(true);
    expect(movedPastSlop(press, { x: 100, y: 95 })).toBe(true);
  });
});

describe("loupe placement", () => {
  test.each([
    [{ x: 100, y: 100 }, { x: 120, y: 120 }],
    // 1760 + 160 = 1920 is still inside; one more pixel flips it.
    [{ x: 1760, y: 920 }, { x: 1780, y: 940 }],
    [{ x: 1761, y: 921 }, { x: 1601, y: 761 }],
    [{ x: 1900, y: 10 }, { x: 1740, y: 30 }],
  ])("pointer %o puts the panel at %o", (p, at) => {
    expect(loupeAt(p, 1920, 1080)).toEqual(at);
  });
});

describe("window pick", () => {
  const list = [
    { x: 1900, y: -20, width: 400, height: 300, z: 3, title: "", app: "xterm" },
    { x: 2000, y: 100, width: 800, height: 600, z: 2, title: "Hujjat", app: "gedit" },
    { x: 100, y: 100, width: 500, height: 500, z: 1, title: "", app: "" },
    { x: 3840, y: 0, width: 300, height: 300, z: 0, title: "tashqarida", app: "" },
  ];

  test("monitor origin subtracted, titles fall back, windows off the monitor left out", () => {
    const got = pickWindows(list, 1920, 0, 1920, 1080);
    expect(got).toEqual([
      { left: -20, top: -20, w: 400, h: 300, title: "xterm" },
      { left: 80, top: 100, w: 800, h: 600, title: "Hujjat" },
    ]);
    expect(pickWindows(list, 0, 0, 1920, 1080).map((w) => w.title)).toEqual(["xterm", "Oyna"]);
  });

  test("at scale 2 the desktop's pixels become the page's logical ones", () => {
    // The right monitor at physical 1920: a page of 960 × 540.
    expect(pickWindows(list, 1920, 0, 960, 540, 2, 2)).toEqual([
      { left: -10, top: -10, w: 200, h: 150, title: "xterm" },
      { left: 40, top: 50, w: 400, h: 300, title: "Hujjat" },
    ]);
  });

  test("the first window in list order that holds the pointer, edges included", () => {
    const got = pickWindows(list, 1920, 0, 1920, 1080);
    expect(windowAt(got, { x: 100, y: 150 })?.title).toBe("xterm");
    expect(windowAt(got, { x: 880, y: 700 })?.title).toBe("Hujjat");
    expect(windowAt(got, { x: 881, y: 700 })).toBeNull();
  });

  test("a picked window is clipped to the page, and refused when under 3 pixels", () => {
    expect(clipToPage({ left: -20, top: -20, w: 400, h: 300 }, 1920, 1080)).toEqual({ left: 0, top: 0, w: 380, h: 280 });
    expect(clipToPage({ left: 1918, top: 0, w: 400, h: 300 }, 1920, 1080)).toBeNull();
    expect(clipToPage({ left: 1917, top: 0, w: 400, h: 300 }, 1920, 1080)).toEqual({ left: 1917, top: 0, w: 3, h: 300 });
  });

  test.each([
    ["window", false, false, true],
    ["window", true, false, false],
    ["window", false, true, false],
    ["region", false, false, false],
  ] as const)("mode %s bypass %s auto %s: pick %s", (mode, bypass, auto, pick) => {
    expect(isWindowPick(mode, bypass, auto)).toBe(pick);
  });
});

describe("automatic decision", () => {
  const base: DecisionInput = {
    autoCommit: false,
    hasPreselection: false,
    captureMode: "region",
    bypassFullscreenAuto: false,
    preselectAutoOpen: true,
    newSelection: false,
    windowPick: false,
  };
  test.each([
    ["last-region overlay with its region", { autoCommit: true, hasPreselection: true, captureMode: "fullscreen" }, { kind: "commit-preselect", autoCopy: true, closeOthers: true }],
    ["last-region overlay without a region", { autoCommit: true, captureMode: "fullscreen" }, { kind: "select" }],
    ["full screen", { captureMode: "fullscreen", hasPreselection: true }, { kind: "commit-fullscreen", autoCopy: false, closeOthers: true }],
    ["full screen from the hotkey", { captureMode: "fullscreen", bypassFullscreenAuto: true }, { kind: "select" }],
    ["preselection opens by itself", { hasPreselection: true }, { kind: "commit-preselect", autoCopy: false, closeOthers: false }],
    ["preselection with auto-open off", { hasPreselection: true, preselectAutoOpen: false }, { kind: "select" }],
    ["preselection after a fallback", { hasPreselection: true, newSelection: true }, { kind: "select" }],
    ["preselection in window mode", { hasPreselection: true, captureMode: "window", windowPick: true }, { kind: "select" }],
    ["region without preselection", {}, { kind: "select" }],
  ] as const)("%s", (_name, over, want) => {
    expect(decide({ ...base, ...over })).toEqual(want);
  });
});

describe("keys and toolbar", () => {
  const key = (over: object) => ({ key: "c", code: "KeyC", ctrlKey: false, metaKey: false, altKey: false, ...over });
  test.each([
    [{ ctrlKey: true }, true],
    [{ metaKey: true }, true],
    [{ ctrlKey: true, key: "с", code: "KeyC" }, true], // Cyrillic layout, C position
    [{ ctrlKey: true, key: "C", code: "KeyJ" }, true], // the typed letter elsewhere
    [{ ctrlKey: true, altKey: true }, false],
    [{}, false],
    [{ ctrlKey: true, key: "v", code: "KeyV" }, false],
  ])("%o copies: %s", (over, want) => {
    expect(isQuickCopyKey(key(over))).toBe(want);
  });

  test("toolbar goes below only with 130 pixels to spare", () => {
    expect(toolbarBelow({ left: 0, top: 100, w: 10, h: 849 }, 1080)).toBe(true);
    expect(toolbarBelow({ left: 0, top: 100, w: 10, h: 850 }, 1080)).toBe(false);
  });
});

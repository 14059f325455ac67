import { describe, expect, test } from "vitest";
import { SETTINGS_DEFAULTS } from "../../shell/settings-defaults";
import { fromLoaded, sectionFrom, toggleTool, TOOLS } from "./model";

describe("tool switches", () => {
  test("turning a switch off and on again leaves the list as it was", () => {
    const start = ["pen", "ocr"];
    const off = toggleTool(start, "blur", false);
    expect(off).toEqual(["pen", "ocr", "blur"]);
    expect(toggleTool(off, "blur", true)).toEqual(start);
  });

  test("off twice does not add the id twice; on for a shown tool changes nothing", () => {
    expect(toggleTool(["blur"], "blur", false)).toEqual(["blur"]);
    expect(toggleTool([], "pen", true)).toEqual([]);
  });

  test("the twelve tools keep their order", () => {
    expect(TOOLS.map(([id]) => id)).toEqual([
      "select", "pen", "line", "arrow", "rect", "ellipse", "highlighter", "text", "blur", "ocr", "pin", "upload",
    ]);
  });
});

describe("loading", () => {
  test("missing optional fields get their defaults; unknown ones are left out", () => {
    const s = fromLoaded({ save_dir: "/x", retention: "7", hotkey: "F1", autostart: true, theme: "light", extra: 1 } as never);
    expect(s).toEqual({ ...SETTINGS_DEFAULTS, save_dir: "/x", retention: "7", hotkey: "F1", autostart: true, theme: "light" });
  });

  test.each([
    ["?section=capture", "capture"],
    ["?section=tools", "general"],
    ["", "general"],
  ])("address %j opens section %s", (search, section) => {
    expect(sectionFrom(search)).toBe(section);
  });
});

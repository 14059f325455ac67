import { expect, test } from "vitest";
import { sizeLine, sizeText } from "./size";

test.each([
  [1.5 * 1048576, "1.5 MB"],
  [1048576, "1024 KB"],
  [1048577, "1.0 MB"],
  [500, "0 KB"],
  [512, "1 KB"],
  [1535, "1 KB"],
  [0, "0 KB"],
])("%d bytes read %s", (size, text) => {
  expect(sizeText(size)).toBe(text);
});

test("the size line joins pixels and file size", () => {
  expect(sizeLine({ width: 1920, height: 1080, size: 2048 })).toBe("1920×1080 · 2 KB");
});

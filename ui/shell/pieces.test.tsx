// @vitest-environment happy-dom
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, test } from "vitest";
import { Pieces, type Piece } from "./pieces";
import { HINTS } from "../pages/settings/model";

/** The text a reader sees of the rendered pieces. */
function shown(pieces: readonly Piece[]): string {
  const div = document.createElement("div");
  div.innerHTML = renderToStaticMarkup(<Pieces pieces={pieces} />);
  return div.textContent ?? "";
}

describe("joining hint pieces", () => {
  test.each([
    [["a", "b"], "a b"],
    [["a", ".b"], "a.b"],
    [["a", ", b"], "a, b"],
    [["a", ": b"], "a: b"],
    [["a (", "b", ")"], "a (b)"],
    [["x", "(y"], "x (y"],
  ])("%j gives %j", (pieces, text) => {
    expect(shown(pieces)).toBe(text);
  });

  test("the hints read as whole sentences", () => {
    expect(shown(HINTS.exportDir)).toBe(
      "Muharrirdagi Ctrl+S (yoki Saqlash tugmasi) rasmni AYNAN shu papkaga yozadi. Standart — Ish stoli. Bir xil nomli fayl bo'lsa ustiga yozilmaydi (-1, -2 qo'shiladi).",
    );
    expect(shown(HINTS.toolbarSize)).toBe("Standart: M. (Eski o'lcham XL hisoblanadi).");
    expect(shown(HINTS.saveDir)).toMatch(/^Ilova tarixi: Nusxa \(Ctrl\+C\)/);
    expect(shown(HINTS.quickCopy)).toContain("davom etirasiz. Annotatsiya");
  });

  test("the Cyrillic letters of the hotkey hints are kept", () => {
    const text = shown(HINTS.hotkeyNew) + shown(HINTS.hotkeyLast);
    expect(text).toContain("fokus\u0434\u0430 bo'lmasa");
    expect(text.match(/turgan\u0434\u0430/g)).toHaveLength(2);
  });
});

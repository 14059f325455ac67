import { describe, expect, test } from "vitest";
import { joinPieces } from "./pieces";
import { HINTS } from "../pages/settings/model";

describe("joining hint pieces", () => {
  test.each([
    [["a", "b"], "a b"],
    [["a", ".b"], "a.b"],
    [["a", ", b"], "a, b"],
    [["a", ": b"], "a: b"],
    [["a (", "b", ")"], "a (b)"],
    [["x", "(y"], "x (y"],
  ])("%j gives %j", (pieces, text) => {
    expect(joinPieces(pieces)).toBe(text);
  });

  test("the hints read as whole sentences", () => {
    expect(joinPieces(HINTS.exportDir)).toBe(
      "Muharrirdagi Ctrl+S (yoki Saqlash tugmasi) rasmni AYNAN shu papkaga yozadi. Standart — Ish stoli. Bir xil nomli fayl bo'lsa ustiga yozilmaydi (-1, -2 qo'shiladi).",
    );
    expect(joinPieces(HINTS.toolbarSize)).toBe("Standart: M. (Eski o'lcham XL hisoblanadi).");
    expect(joinPieces(HINTS.saveDir)).toMatch(/^Ilova tarixi: Nusxa \(Ctrl\+C\)/);
    expect(joinPieces(HINTS.quickCopy)).toContain("davom etirasiz. Annotatsiya");
  });

  test("the Cyrillic letters of the hotkey hints are kept", () => {
    const text = joinPieces(HINTS.hotkeyNew) + joinPieces(HINTS.hotkeyLast);
    expect(text).toContain("fokus\u0434\u0430 bo'lmasa");
    expect(text.match(/turgan\u0434\u0430/g)).toHaveLength(2);
  });
});

// @vitest-environment happy-dom
import { expect, test } from "vitest";
import { describeElement, focusLine } from "./focus";

test("focus-log lines: fixed pairs, then extras, white space as underscores", () => {
  const el = document.createElement("div");
  el.id = "surface";
  el.className = "ov-surface big";
  const ctx = { label: "overlay-1", hasFocus: true, active: el, phase: "select" };
  expect(focusLine(ctx, "overlay-open", [["os", true], ["dom", true], ["claim", true]])).toBe(
    "label=overlay-1 step=overlay-open hasFocus=true active=div#surface.ov-surface.big phase=select os=true dom=true claim=true",
  );
  expect(
    focusLine({ ...ctx, hasFocus: false, active: null }, "overlay-mount:os-xato", [["xato", "oyna  yo'q\n bor"]]),
  ).toBe("label=overlay-1 step=overlay-mount:os-xato hasFocus=false active=(null) phase=select xato=oyna_yo'q_bor");
  expect(describeElement(document.createElement("BODY"))).toBe("body");
});

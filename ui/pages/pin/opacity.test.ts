import { expect, test } from "vitest";
import { nextOpacity, percent } from "./opacity";

test("four steps of the cycle come back to full opacity", () => {
  const seen = [1];
  for (let i = 0; i < 4; i++) seen.push(nextOpacity(seen[seen.length - 1]));
  expect(seen.map(percent)).toEqual(["100%", "80%", "60%", "40%", "100%"]);
});

// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { applyTheme, chooseAccent, followTheme, setPageTheme } from "./theme";

const root = document.documentElement;
let settings: () => Promise<unknown>;
const post = vi.fn((msg: { cmd?: string }) =>
  msg.cmd === "get_settings" ? settings() : Promise.resolve(null),
);

beforeEach(() => {
  window.webkit = { messageHandlers: { core: { postMessage: post } } };
  localStorage.clear();
  delete root.dataset.theme;
  delete root.dataset.accent;
  post.mockClear();
});
afterEach(() => {
  delete window.webkit;
});

const theme = (value: string) => () => Promise.resolve({ theme: value });

describe("applyTheme", () => {
  test.each([
    ["light", theme("light"), "light"],
    ["dark", theme("dark"), "dark"],
    ["an unknown value", theme("blue"), "dark"],
    ["a failing get_settings", () => Promise.reject(new Error("yo'q")), "dark"],
  ])("with %s gives the %s set", async (_, answer, expected) => {
    settings = answer;
    root.dataset.theme = expected === "dark" ? "light" : "dark";
    await applyTheme();
    expect(root.dataset.theme).toBe(expected);
  });

  test.each([
    ["ember", "ember"],
    ["lime", "lime"],
    ["molten", undefined],
    ["neon", undefined],
  ])("stored accent %s sets marker %s", async (stored, marker) => {
    settings = theme("dark");
    root.dataset.accent = "lime";
    localStorage.setItem("ostrel-accent", stored);
    await applyTheme();
    expect(root.dataset.accent).toBe(marker);
  });

  test("an unreadable storage leaves the accent as it is", async () => {
    settings = theme("light");
    root.dataset.accent = "ember";
    const get = vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
      throw new Error("denied");
    });
    await applyTheme();
    get.mockRestore();
    expect(root.dataset.accent).toBe("ember");
    expect(root.dataset.theme).toBe("light");
  });

  test("an answer that arrives after a newer decision does not undo it", async () => {
    let answer!: (v: unknown) => void;
    settings = () => new Promise((done) => (answer = done));
    const pending = applyTheme();
    setPageTheme("light");
    answer({ theme: "dark" });
    await pending;
    expect(root.dataset.theme).toBe("light");
  });
});

describe("followTheme", () => {
  test("re-applies on every theme change until torn down", async () => {
    settings = theme("dark");
    const stop = followTheme();
    await vi.waitFor(() => expect(root.dataset.theme).toBe("dark"));
    settings = theme("light");
    window.__ostrelEvent!("ostrel://theme-changed", null);
    await vi.waitFor(() => expect(root.dataset.theme).toBe("light"));

    stop();
    const calls = post.mock.calls.length;
    settings = theme("dark");
    window.__ostrelEvent!("ostrel://theme-changed", null);
    expect(post.mock.calls.length).toBe(calls);
    expect(root.dataset.theme).toBe("light");
  });
});

describe("chooseAccent", () => {
  test("sets or removes the marker and stores the choice", () => {
    chooseAccent("lime");
    expect([root.dataset.accent, localStorage.getItem("ostrel-accent")]).toEqual(["lime", "lime"]);
    chooseAccent("molten");
    expect([root.dataset.accent, localStorage.getItem("ostrel-accent")]).toEqual([undefined, "molten"]);
  });
});

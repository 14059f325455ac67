// @vitest-environment happy-dom
import { afterEach, describe, expect, test, vi } from "vitest";
import { invoke, listen, ownLabel, shell, unparked, unwrapReply } from "./bridge";

function fakeCore(reply: (msg: unknown) => Promise<unknown>) {
  const postMessage = vi.fn(reply);
  window.webkit = { messageHandlers: { core: { postMessage } } };
  return postMessage;
}

afterEach(() => {
  delete window.webkit;
  delete window.__OSTREL__;
});

describe("invoke and shell", () => {
  test("send the command or operation with its arguments and the page's token", async () => {
    window.__OSTREL__ = { label: "main", token: "t0k" };
    const post = fakeCore(async () => ["s", "/p/ostrel-1.png"]);
    await expect(invoke("save_to_history", { pngB64: "AAA" })).resolves.toBe("/p/ostrel-1.png");
    await invoke("capture_now");
    await shell("set_size", { width: 10, height: 20 });
    expect(post.mock.calls.map((c) => c[0])).toEqual([
      { cmd: "save_to_history", args: { pngB64: "AAA" }, token: "t0k" },
      { cmd: "capture_now", args: {}, token: "t0k" },
      { shell: "set_size", args: { width: 10, height: 20 }, token: "t0k" },
    ]);
  });

  test("replies in JSON text keep the core's key order; strings and other values pass as they are", async () => {
    fakeCore(async () => ["j", '{"save_dir":"a","retention":"b","zz":[{"b":1,"a":2}]}']);
    const settings = await invoke("get_settings");
    expect(Object.keys(settings)).toEqual(["save_dir", "retention", "zz"]);
    expect(unwrapReply(["j", "null"])).toBe(null);
    expect(unwrapReply(["s", '{"not":"parsed"}'])).toBe('{"not":"parsed"}');
    expect(unwrapReply(undefined)).toBe(null);
    expect(unwrapReply({ width: 3 })).toEqual({ width: 3 });
    expect(unwrapReply(["x", "y"])).toEqual(["x", "y"]);
  });

  test.each([
    ["an Error", new Error("Bu klavisha kombinatsiyasi 'Oxirgi region' hotkeyiga band")],
    ["a plain text", "Bu klavisha kombinatsiyasi 'Oxirgi region' hotkeyiga band"],
  ])("reject with the core's text unchanged when it fails with %s", async (_, failure) => {
    fakeCore(() => Promise.reject(failure));
    await expect(invoke("set_hotkey", { hotkey: "A" })).rejects.toBe(
      "Bu klavisha kombinatsiyasi 'Oxirgi region' hotkeyiga band",
    );
  });

  test("reject with a text when no core is there", async () => {
    await expect(invoke("get_settings")).rejects.toEqual(expect.any(String));
  });

  test("the window label comes from the page's globals", () => {
    expect(ownLabel()).toBe("");
    window.__OSTREL__ = { label: "pin-17" };
    expect(ownLabel()).toBe("pin-17");
  });
});

describe("listen", () => {
  test("several listeners get each event until each unlistens", () => {
    const seen: string[] = [];
    const handler = (p: unknown) => seen.push(`a:${p}`);
    const offA = listen("ostrel://captured", handler);
    const offA2 = listen("ostrel://captured", handler);
    const offB = listen("ostrel://captured", (p) => seen.push(`b:${p}`));
    listen("ostrel://cancelled", () => seen.push("other"));

    window.__ostrelEvent!("ostrel://captured", "1");
    offA();
    window.__ostrelEvent!("ostrel://captured", "2");
    offB();
    offA2();
    window.__ostrelEvent!("ostrel://captured", "3");
    window.__ostrelEvent!("ostrel://unknown", null);
    expect(seen).toEqual(["a:1", "a:1", "b:1", "a:2", "b:2"]);
  });

  test("a failing handler does not stop the others", () => {
    const seen: number[] = [];
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const off1 = listen("ostrel://history-changed", () => {
      throw new Error("x");
    });
    const off2 = listen("ostrel://history-changed", () => seen.push(1));
    window.__ostrelEvent!("ostrel://history-changed", null);
    expect(seen).toEqual([1]);
    off1();
    off2();
    errors.mockRestore();
  });
});

describe("parking", () => {
  test("a page started parked waits for the shell's unpark, under its new label", async () => {
    window.__OSTREL__ = { label: "", parked: true };
    let waited: boolean | null = null;
    void unparked().then((w) => (waited = w));
    await Promise.resolve();
    expect(waited).toBeNull();
    // What the shell runs when it takes the window.
    window.__OSTREL__ = { label: "overlay-1" };
    window.__ostrelEvent!("ostrel://unpark", null);
    await Promise.resolve();
    expect(waited).toBe(true);
    expect(ownLabel()).toBe("overlay-1");
  });

  test("a page that was not parked (or was unparked before it asked) goes on at once", async () => {
    window.__OSTREL__ = { label: "overlay-0" };
    await expect(unparked()).resolves.toBe(false);
  });
});

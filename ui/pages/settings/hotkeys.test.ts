// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { classifyKey, conflictMessage, HotkeyRecorder, keyCode, printScreenWarning, type Slot } from "./hotkeys";

const NO_MODS = { metaKey: false, ctrlKey: false, altKey: false, shiftKey: false };
const down = (code: string, key = "", mods: Partial<typeof NO_MODS> = {}) => ({
  type: "keydown",
  code,
  key,
  ...NO_MODS,
  ...mods,
});

describe("classifyKey", () => {
  test.each([
    ["a letter", down("KeyA", "a"), { kind: "accept", accelerator: "A" }],
    ["modifiers in order", down("KeyA", "A", { shiftKey: true, ctrlKey: true, altKey: true, metaKey: true }), { kind: "accept", accelerator: "Cmd+Ctrl+Alt+Shift+A" }],
    ["a digit", down("Digit7", "7", { ctrlKey: true }), { kind: "accept", accelerator: "Ctrl+7" }],
    ["a named key", down("NumpadAdd", "+"), { kind: "accept", accelerator: "NumpadAdd" }],
    ["F24", down("F24"), { kind: "accept", accelerator: "F24" }],
    ["PrintScreen on release", { ...down("PrintScreen", "PrintScreen"), type: "keyup" }, { kind: "accept", accelerator: "PrintScreen" }],
    ["another release", { ...down("KeyA", "a"), type: "keyup" }, { kind: "ignore" }],
    ["Escape as code", down("Escape"), { kind: "cancel" }],
    ["Escape as key", down("", "Escape"), { kind: "cancel" }],
    ["Escape released", { ...down("Escape", "Escape"), type: "keyup" }, { kind: "ignore" }],
    ["Control alone", down("ControlLeft", "Control", { ctrlKey: true }), { kind: "wait" }],
    ["Shift alone", down("ShiftRight", "Shift", { shiftKey: true }), { kind: "wait" }],
    ["Alt alone", down("AltLeft", "Alt"), { kind: "wait" }],
    ["Meta alone", down("MetaLeft", "Meta"), { kind: "wait" }],
    ["OS key", down("OSLeft", "OS"), { kind: "wait" }],
    ["no code at all", down("", "Dead"), { kind: "wait" }],
    ["an unsupported code", down("IntlBackslash", "<"), { kind: "unsupported", code: "IntlBackslash" }],
    ["F25", down("F25"), { kind: "unsupported", code: "F25" }],
    ["a letter without code", down("", "q", { ctrlKey: true }), { kind: "accept", accelerator: "Ctrl+Q" }],
  ])("%s", (_, event, outcome) => {
    expect(classifyKey(event)).toEqual(outcome);
  });

  test.each([
    [{ code: "", key: "Print" }, "PrintScreen"],
    [{ code: "", key: "PrintScreen" }, "PrintScreen"],
    [{ code: "", key: "z" }, "KeyZ"],
    [{ code: "", key: "5" }, "Digit5"],
    [{ code: "", key: "Enter" }, ""],
    [{ key: "x" }, "KeyX"],
  ])("key code of %j is %j", (e, code) => {
    expect(keyCode(e)).toBe(code);
  });
});

describe("messages", () => {
  test("the other slot's text is refused with the matching message", () => {
    expect(conflictMessage("new", "Ctrl+PrintScreen", "Ctrl+PrintScreen")).toBe(
      "Bu kombinatsiya 'Oxirgi region' hotkeyiga band",
    );
    expect(conflictMessage("last", "PrintScreen", "PrintScreen")).toBe("Bu kombinatsiya 'Yangi region' hotkeyiga band");
    expect(conflictMessage("new", "Ctrl+A", "Ctrl+B")).toBeNull();
  });

  test.each([
    ["other", "PrintScreen", /^Windows 11: yolg'iz PrintScreen/],
    ["other", "Ctrl+PrintScreen", /^PrintScreen boshqa screenshot dasturlari/],
    ["linux", "PrintScreen", /^Linux: yolg'iz PrintScreen'ni .* GNOME'da «Screenshot» .* KDE'da Spectacle .* o'chiring/],
    ["linux", "Ctrl+PrintScreen", /^PrintScreen'li kombinatsiyalarni .* Yorliqlar bo'limini tekshiring\.$/],
    ["linux", "Ctrl+A", null],
    ["other", "Ctrl+A", null],
  ] as const)("on %s the PrintScreen warning for %s", (desktop, hotkey, text) => {
    const got = printScreenWarning(hotkey, desktop);
    if (text) expect(got).toMatch(text);
    else expect(got).toBeNull();
  });
});

describe("HotkeyRecorder", () => {
  let log: string[];
  let recorder: HotkeyRecorder;
  const hooks = () => ({
    suspend: vi.fn(async () => log.push("suspend")),
    resume: vi.fn(async () => log.push("resume")),
    onSlot: (s: Slot | null) => log.push(`slot:${s}`),
    onMessage: (s: Slot, t: string) => log.push(`${s}:${t}`),
    onAccept: (s: Slot, a: string) => log.push(`accept ${s} ${a}`),
  });
  const press = (type: "keydown" | "keyup", init: KeyboardEventInit) => {
    const e = new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init });
    document.body.dispatchEvent(e);
    return e;
  };

  beforeEach(() => {
    vi.useFakeTimers();
    log = [];
    recorder = new HotkeyRecorder(window, hooks());
  });
  afterEach(() => {
    recorder.stop();
    vi.useRealTimers();
  });

  test("records Ctrl+Shift+A after Ctrl alone kept it waiting, suppressing the events", async () => {
    await recorder.start("new");
    const page = vi.fn();
    document.body.addEventListener("keydown", page);
    const ctrl = press("keydown", { code: "ControlLeft", key: "Control", ctrlKey: true });
    expect(recorder.recording).toBe("new");
    const a = press("keydown", { code: "KeyA", key: "A", ctrlKey: true, shiftKey: true });
    document.body.removeEventListener("keydown", page);
    expect([ctrl.defaultPrevented, a.defaultPrevented, page.mock.calls.length]).toEqual([true, true, 0]);
    expect(log).toEqual([
      "slot:new",
      "new:Klavishalarni bosing…",
      "suspend",
      "slot:null",
      "resume",
      "accept new Ctrl+Shift+A",
    ]);
    expect(recorder.recording).toBeNull();
  });

  test("PrintScreen counts on release; other releases pass through untouched", async () => {
    await recorder.start("last");
    const up = press("keyup", { code: "KeyB", key: "b" });
    expect(up.defaultPrevented).toBe(false);
    press("keyup", { code: "PrintScreen", key: "PrintScreen" });
    expect(log.at(-1)).toBe("accept last PrintScreen");
  });

  test.each([
    ["Escape", { code: "Escape", key: "Escape" }, "Bekor qilindi"],
    [
      "an unsupported key",
      { code: "IntlRo", key: "ro" },
      "«IntlRo» klavishasini global hotkey sifatida ishlatib bo'lmaydi — boshqa kombinatsiya tanlang.",
    ],
  ])("%s ends the recording with its message", async (_, init, message) => {
    await recorder.start("new");
    press("keydown", init);
    expect(log.slice(-3)).toEqual(["slot:null", "resume", `new:${message}`]);
    // Listeners are gone: a later key is not taken.
    expect(press("keydown", { code: "KeyA", key: "a" }).defaultPrevented).toBe(false);
  });

  test("no key within 15 s ends the recording and resumes the hotkeys", async () => {
    await recorder.start("new");
    vi.advanceTimersByTime(14999);
    expect(recorder.recording).toBe("new");
    vi.advanceTimersByTime(1);
    expect(log.slice(-3)).toEqual(["slot:null", "resume", "new:Vaqt tugadi — bekor qilindi"]);
  });

  test("starting the other slot moves the recording and its timer", async () => {
    await recorder.start("new");
    vi.advanceTimersByTime(10000);
    await recorder.start("last");
    vi.advanceTimersByTime(10000);
    expect(recorder.recording).toBe("last");
    press("keydown", { code: "F5", key: "F5" });
    expect(log.at(-1)).toBe("accept last F5");
    expect(log.filter((l) => l === "resume")).toHaveLength(1);
  });

  test("stopping (page torn down) resumes once; a failing resume is ignored", async () => {
    const h = hooks();
    h.resume.mockRejectedValue("x");
    recorder = new HotkeyRecorder(window, h);
    await recorder.start("new");
    recorder.stop();
    recorder.stop();
    expect(h.resume).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(20000);
    expect(log.some((l) => l.includes("Vaqt tugadi"))).toBe(false);
  });

  test("a failing suspend still records", async () => {
    const h = hooks();
    h.suspend.mockRejectedValue("no");
    recorder = new HotkeyRecorder(window, h);
    await recorder.start("new");
    press("keydown", { code: "KeyK", key: "k", altKey: true });
    expect(log.at(-1)).toBe("accept new Alt+K");
  });
});

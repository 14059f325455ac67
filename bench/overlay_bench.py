"""First paint of the overlay; started by bench/overlay_bench.sh inside its session.

A run: `xdotool key Print`, then the probe watches one pixel of a picture on
each monitor until it shows that pixel under the overlay's 45 % dim; then
Escape and the screen back to normal. The time includes starting xdotool.
With --trace the program runs with OSTREL_TRACE and the median time of each
of its marks (core and pages) after the key press is printed too.
"""
import argparse
import collections
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "platform"))
import harness as dt  # noqa: E402

AIMS = {(1920, 1080, 1): 130, (3840, 2160, 1): 200, (7680, 2160, 2): 260}


def pattern_pixel(x, y):  # tests/platform/pattern.h
    return [(x * 7 + y) & 255, (x + y * 3) & 255, ((x ^ y) * 5) & 255]


def overlays(app):
    return [w for w in app.call("driver.windows") if w["label"].startswith("overlay-")]


MARKS = []  # per run: {mark: ms after the key press}


def marks_since(app, since, until):
    """The program's trace marks between two wall-clock times (ms), as {what: ms after since}."""
    found = {}
    for at, what in re.findall(r"trace (\d+\.\d+) (.+)", app.stderr()):
        at = float(at)
        if since <= at <= until and what not in found:
            found[what] = at - since
    return found


# Seconds between runs; 0.3 s is less than the warm page's refill, so the
# default measures a page loaded during the cycle (OVERLAY_BENCH_PAUSE=2: a warm one).
PAUSE = float(os.environ.get("OVERLAY_BENCH_PAUSE", "0.3"))


def one_run(app, p, spots, dimmed, shown, in_tray):
    wall0 = time.time() * 1000
    t0 = time.monotonic()
    subprocess.run(["xdotool", "key", "Print"], check=True)
    t1 = p.ok("wait_pixels", spots=[dict(s, rgb=dimmed) for s in spots], timeout_ms=60000)
    ms = (t1 - t0) * 1000
    if dt.ARGS.trace:
        time.sleep(0.5)
        marks = marks_since(app, wall0, time.time() * 1000)
        marks["painted (seen by the probe)"] = ms
        MARKS.append(marks)
    dt.wait_for("every overlay's page shown",
                lambda: len([w for w in overlays(app) if w["visible"] and not w["covered"]]) == len(spots))
    if in_tray:
        app.call("dismiss_to_background")  # as a quick copy ends: Escape would bring the main window back
    else:
        subprocess.run(["xdotool", "key", "Escape"], check=True)
    dt.wait_for("the overlays closed", lambda: not overlays(app))
    p.ok("wait_pixels", spots=[dict(s, rgb=shown) for s in spots], timeout_ms=60000)
    time.sleep(PAUSE)
    return ms


# A drag across the overlay page. First one pointer move per frame: the time
# from the move to the end of the render it causes (the page's own work; the
# engine lays out and paints after). Then moves as fast as frames come: how
# many frames a second the engine draws while the selection changes.
MOVES = r"""
const surface = document.querySelector(".ov-surface");
const at = (type, x, y) => surface.dispatchEvent(new MouseEvent(type, {clientX: x, clientY: y, bubbles: true, buttons: 1}));
const frame = () => new Promise(r => requestAnimationFrame(() => r()));
// The render a move schedules runs as its own task: a task posted after it ends after it.
const rendered = () => new Promise(r => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0); });
at("mousedown", 100, 100);
const times = [];
for (let k = 0; k < 60; k++) {
  // Just after a frame has been painted, so no paint falls inside the measure.
  await frame();
  await new Promise(r => setTimeout(r, 0));
  const t = performance.now();
  at("mousemove", 140 + k * 7 % 1400, 120 + k * 3 % 700);
  await rendered();
  times.push(performance.now() - t);
}
let frames = 0;
const t0 = performance.now();
for (let k = 0; performance.now() - t0 < 3000; k++) {
  await frame();
  frames++;
  at("mousemove", 140 + k * 7 % 1400, 120 + k * 3 % 700);
}
const fps = frames / ((performance.now() - t0) / 1000);
at("mouseup", 140, 120);
times.sort((a, b) => a - b);
return {median: times[times.length >> 1], p95: times[Math.floor(times.length * 0.95)], n: times.length, fps};
"""


def pointer_moves(app, monitors):
    subprocess.run(["xdotool", "key", "Print"], check=True)
    dt.wait_for("every overlay's page shown",
                lambda: len([w for w in overlays(app) if w["visible"] and not w["covered"]]) == monitors)
    time.sleep(0.5)
    result = app.call("driver.eval", label="overlay-0", js=MOVES)
    app.call("cancel_capture")
    dt.wait_for("the overlays closed", lambda: not overlays(app))
    return result


# From a region's commit (the mouse released) to the editor over it ready: its
# surface made and the image drawn. None until both have happened.
COMMIT_TO_EDITOR = r"""
const c = performance.getEntriesByName("ostrel:region-committed").at(-1);
const r = performance.getEntriesByName("ostrel:surface-ready").at(-1);
return c && r && r.startTime > c.startTime ? r.startTime + r.duration - c.startTime : null;
"""


# In the editor over the region: a rectangle drawn with moves as fast as frames
# come, and then the same rectangle dragged; frames drawn a second for each.
EDITOR_FPS = r"""
const stage = document.querySelector(".konvajs-content");
const box = stage.getBoundingClientRect();
const at = (type, x, y) => {
  const init = {clientX: box.left + x, clientY: box.top + y, bubbles: true, cancelable: true, button: 0,
                buttons: type.endsWith("up") ? 0 : 1, pointerId: 1, isPrimary: true, pointerType: "mouse"};
  stage.dispatchEvent(new PointerEvent("pointer" + type, init));
  stage.dispatchEvent(new MouseEvent("mouse" + type, init));
};
const key = (k) => window.dispatchEvent(new KeyboardEvent("keydown", {key: k, code: "Key" + k.toUpperCase(), bubbles: true, cancelable: true}));
const frame = () => new Promise(r => requestAnimationFrame(() => r()));
const rate = async (x0, y0, step) => {
  at("down", x0, y0);
  let frames = 0;
  const t0 = performance.now();
  for (let k = 1; performance.now() - t0 < 3000; k++) { await frame(); frames++; at("move", ...step(k)); }
  const fps = frames / ((performance.now() - t0) / 1000);
  at("up", ...step(0));
  return fps;
};
key("r");
// A rectangle whose corner wanders within 400 x 300 px, then dragged by its left edge.
const drawing = await rate(200, 200, (k) => [400 + (k * 9) % 400, 300 + (k * 5) % 300]);
await frame();
key("v");
await frame();
const dragging = await rate(200, 250, (k) => [200 + (k * 9) % 1500, 250 + (k * 5) % 900]);
return {drawing, dragging};
"""


def editor_rates(app):
    """In the editor just committed: frames a second while drawing and while dragging."""
    return app.call("driver.eval", label="overlay-0", js=EDITOR_FPS)


def commit_to_editor(app, monitors, width, height, runs):
    """A region of almost the whole first monitor, dragged with the real pointer and
    released. A page waiting between captures fetches the editor's code after a
    moment: the first run comes after such a wait, and it is the page's first editor."""
    settings = app.call("get_settings")
    settings["preselect_auto_open"] = False  # else the last region opens the editor by itself
    app.call("set_settings", settings=settings)
    time.sleep(3)
    times = []
    for _ in range(runs):
        subprocess.run(["xdotool", "key", "Print"], check=True)
        dt.wait_for("every overlay's page shown",
                    lambda: len([w for w in overlays(app) if w["visible"] and not w["covered"]]) == monitors)
        time.sleep(0.5)
        app.call("driver.eval", label="overlay-0", js="performance.clearMarks(); performance.clearMeasures(); return 1")
        subprocess.run(["xdotool", "mousemove", "10", "10", "mousedown", "1", "mousemove", str(width // 2),
                        str(height // 2), "mousemove", str(width - 10), str(height - 10), "mouseup", "1"], check=True)
        times.append(dt.wait_for("the editor ready",
                                 lambda: app.call("driver.eval", label="overlay-0", js=COMMIT_TO_EDITOR)))
        if len(times) == runs:
            rates = editor_rates(app)
        app.call("cancel_capture")
        dt.wait_for("the overlays closed", lambda: not overlays(app))
        time.sleep(PAUSE)
    return times, rates


def report(name, times, aim=None):
    goal = f"(aim <= {aim} ms)" if aim else ""
    print(f"{name:<46} median {statistics.median(times):7.1f} ms  worst {max(times):7.1f} ms  n={len(times)} {goal}",
          flush=True)


def report_marks():
    if not MARKS:
        return
    runs = collections.defaultdict(list)
    for marks in MARKS:
        for what, ms in marks.items():
            runs[what].append(ms)
    for what, times in sorted(runs.items(), key=lambda kv: statistics.median(kv[1])):
        print(f"    {statistics.median(times):7.1f} ms  {what} (n={len(times)})", flush=True)
    MARKS.clear()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--work", required=True)
    ap.add_argument("--screen", required=True)
    ap.add_argument("--monitors", type=int, default=1)
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--trace", action="store_true")
    dt.ARGS = ap.parse_args()
    dt.ARGS.ostrel = os.path.abspath(f"{dt.ARGS.build}/ostrel")
    dt.ARGS.probe = os.path.abspath(f"{dt.ARGS.build}/tests/platform/platform_probe")
    w, h = map(int, dt.ARGS.screen.split("x"))
    n = dt.ARGS.monitors
    mw = w // n
    if n == 2:
        dt.sh("xrandr", "--setmonitor", "LEFT", f"{mw}/1016x{h}/572+0+0", "none")
        dt.sh("xrandr", "--setmonitor", "*RIGHT", f"{mw}/1016x{h}/572+{mw}+0", "screen")
    p = dt.Probe("bench")
    home, env = dt.new_home("bench")
    if dt.ARGS.trace:
        env["OSTREL_TRACE"] = "1"
    app = dt.Ostrel("bench", env=env, home=home)
    try:
        spots = []
        for i in range(n):
            p.ok("draw_pattern", x=i * mw + 200, y=300, w=64, h=64, lower=True)
            spots.append({"x": i * mw + 230, "y": 320})
        shown = pattern_pixel(30, 20)
        dimmed = [round(v * 0.55) for v in shown]
        settings = app.call("get_settings")
        settings["capture_mode"] = "region"
        app.call("set_settings", settings=settings)
        dt.sh("xdotool", "mousemove", str(w - 1), str(h - 1))

        main_xid = int(app.main_window())
        times = [one_run(app, p, spots, dimmed, shown, False) for _ in range(dt.ARGS.runs + 1)]
        label = f"{n} x {mw}x{h}"
        MARKS.pop(0) if MARKS else None
        report(f"main window open (hidden by the cycle), {label}", times[1:], None)
        report_marks()
        p.ok("wm_delete", xid=main_xid)
        dt.wait_for("main in the tray", lambda: not [x for x in app.call("driver.windows")
                                                     if x["label"] == "main" and x["visible"]])
        times = [one_run(app, p, spots, dimmed, shown, True) for _ in range(dt.ARGS.runs)]
        report(f"in the tray, {label}", times, AIMS.get((w, h, n)))
        report_marks()
        move = pointer_moves(app, len(spots))
        print(f"{'  drag on overlay-0: script time per move':<46} median {move['median']:7.2f} ms  "
              f"95th {move['p95']:7.2f} ms  n={move['n']} (aim <= 8 ms)", flush=True)
        print(f"{'    frames drawn a second while it drags':<46} {move['fps']:7.1f} /s", flush=True)
        ready, rates = commit_to_editor(app, len(spots), mw, h, min(dt.ARGS.runs, 10) + 1)
        report(f"  region of {mw - 20}x{h - 20}: commit to editor ready, first", ready[:1])
        report("    and the runs after it", ready[1:], 150)
        print(f"{'  editor over it: frames a second drawing':<46} {rates['drawing']:7.1f} /s, "
              f"dragging {rates['dragging']:5.1f} /s", flush=True)
    finally:
        app.stop()
        p.stop()


if __name__ == "__main__":
    main()

"""First paint of the overlay on a headless sway; started by
bench/wayland_overlay_bench.sh inside its session.

A run: `wtype -k Print`, then pixel_watch reads one pixel of each output
through screencopy until it shows the background under the overlay's 45 %
dim; then Escape and the screen back to normal. The time includes starting
wtype and the watcher's last copy, which are measured apart and printed (not
subtracted). With OSTREL_TRACE set, the median time of each of the
program's marks after the key is printed too.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "platform"))
sys.path.insert(0, os.path.join(here, "..", "tests", "wayland"))
import harness  # noqa: E402
import wayland_tests as wt  # noqa: E402
from overlay_bench import MARKS, marks_since, report_marks  # noqa: E402

SIZES = [((1920, 1080), 1), ((3840, 2160), 1), ((3840, 2160), 2)]
if os.environ.get("WAYLAND_BENCH_SIZES"):  # e.g. "3840x2160:1 3840x2160:2" (an output's size, how many)
    SIZES = [((int(w), int(h)), int(n)) for w, h, n in
             (re.split("[x:]", c) for c in os.environ["WAYLAND_BENCH_SIZES"].split())]
SPOT = (700, 500)  # output-relative, clear of the cursor and the hint


class Watcher:
    def __init__(self, sway):
        self.proc = subprocess.Popen([f"{wt.ARGS.build}/tests/wayland/pixel_watch"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, env=sway.env, text=True)

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def read(self, output):
        return [int(v) for v in self.ask(f"read {output} {SPOT[0]} {SPOT[1]}").split()]

    def wait(self, output, rgb):
        answer = self.ask(f"wait {output} {SPOT[0]} {SPOT[1]} {rgb[0]} {rgb[1]} {rgb[2]} 60000")
        harness.check(answer == "ok", f"output {output}: {answer}")

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


def median_ms(fn, n=15):
    times = []
    for _ in range(n):
        t0 = time.monotonic()
        fn()
        times.append((time.monotonic() - t0) * 1000)
    return statistics.median(times)


def bench(size, outputs, runs):
    sway = wt.Sway(f"bench-{size[0]}x{size[1]}x{outputs}", outputs=outputs, size=size)
    app = wt.start_ostrel(sway, f"bench-{size[0]}-{outputs}")
    watch = Watcher(sway)
    try:
        app.call("dismiss_to_background")
        # In the tray, as a user of a bar with one has it: no tray runs here,
        # so the window is put away by hand before each run (a shown one costs
        # each capture the wait for it to leave the screen).
        wt.set_settings(app, capture_mode="region", quick_copy=True, preselect_auto_open=False)
        sway.park()
        # A first cycle shows what each output looks like under the overlay.
        sway.key("-k", "Print")
        wt.wait_overlays_shown(app, outputs)
        time.sleep(1.5)
        dimmed = [watch.read(o) for o in range(outputs)]
        sway.key("-k", "Escape")
        wt.wait_overlays_gone(app)
        time.sleep(1.0)
        shown = [watch.read(o) for o in range(outputs)]
        times = []
        for _ in range(runs):
            app.call("driver.hide", label="main")  # Escape's cancel shows it again
            time.sleep(0.2)
            wall0 = time.time() * 1000
            t0 = time.monotonic()
            sway.key("-k", "Print")
            for o in range(outputs):
                watch.wait(o, dimmed[o])
            times.append((time.monotonic() - t0) * 1000)
            if os.environ.get("OSTREL_TRACE"):
                time.sleep(0.5)
                marks = marks_since(app, wall0, time.time() * 1000)
                marks["painted (seen by the watcher)"] = times[-1]
                MARKS.append(marks)
            wt.wait_overlays_shown(app, outputs)
            sway.key("-k", "Escape")
            wt.wait_overlays_gone(app)
            for o in range(outputs):
                watch.wait(o, shown[o])
            time.sleep(0.3)
        key_cost = median_ms(lambda: sway.key("-k", "F20"))
        read_cost = median_ms(lambda: [watch.read(o) for o in range(outputs)])
        name = f"{size[0]}x{size[1]}" + (f" x{outputs}" if outputs > 1 else "")
        print(f"PrintScreen -> overlay painted, {name:<16} median {statistics.median(times):7.1f} ms  "
              f"worst {max(times):7.1f} ms  n={len(times)}  (wtype key {key_cost:.1f} ms, "
              f"one look at every output {read_cost:.1f} ms, both included)", flush=True)
        report_marks()
    finally:
        watch.stop()
        app.stop()
        sway.stop()


def bench_args():
    """The runner's arguments, also as the harness's and the tests' ARGS."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--runs", type=int, default=15)
    args = ap.parse_args()
    args.ostrel = os.path.abspath(f"{args.build}/ostrel")
    args.probe = os.path.abspath(f"{args.build}/tests/platform/platform_probe")
    args.pick = ""
    harness.ARGS = wt.ARGS = args
    return args


def main():
    args = bench_args()
    for size, outputs in SIZES:
        try:
            bench(size, outputs, args.runs)
        except Exception as e:  # one size failing still leaves the others
            print(f"{size} x{outputs}: {e}", flush=True)


if __name__ == "__main__":
    main()

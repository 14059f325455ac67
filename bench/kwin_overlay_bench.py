"""On a headless KWin; started by bench/kwin_overlay_bench.sh inside its
session.

A grab: `kwin_shot OUTPUT COUNT`, each call of ScreenShot2 as the program
makes it. A run: Print through fake input, then `kwin_shot watch` reads one
pixel through ScreenShot2 until it shows the background under the overlay's
45 % dim; then Escape and the screen back to normal. The time includes the
last look, which is measured apart and printed (not subtracted).
"""
import os
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "platform"))
sys.path.insert(0, os.path.join(here, "..", "tests", "wayland"))
import harness  # noqa: E402
import kwin_tests as kt  # noqa: E402
import wayland_tests as wt  # noqa: E402
from wayland_overlay_bench import bench_args  # noqa: E402

# KWin fades a new window in: with its animations as they come, and at the
# "instant" speed a user may choose.
SIZES = [((1920, 1080), True), ((1920, 1080), False), ((3840, 2160), True), ((3840, 2160), False)]
SPOT = (700, 500)  # clear of the cursor and the hint


class Watcher:
    def __init__(self, kwin):
        self.proc = subprocess.Popen([kwin.shot, "watch"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=kwin.env, text=True)

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def read(self):
        return [int(v) for v in self.ask(f"read {SPOT[0]} {SPOT[1]}").split()]

    def wait(self, rgb):
        answer = self.ask(f"wait {SPOT[0]} {SPOT[1]} {rgb[0]} {rgb[1]} {rgb[2]} 60000")
        harness.check(answer == "ok", answer)

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


def bench(size, runs, animations):
    kwin = kt.KWin(f"bench-{size[0]}x{size[1]}-{animations}", outputs=1, size=size, animations=animations)
    app = kt.start_ostrel(kwin, f"bench-{size[0]}")
    watch = Watcher(kwin)
    try:
        r = subprocess.run([kwin.shot, kwin.outputs[0], str(runs)], env=kwin.env, capture_output=True, text=True,
                           check=True)
        grabs = [float(v) for v in r.stdout.split()]
        print(f"ScreenShot2 grab of one output, {size[0]}x{size[1]}: median {statistics.median(grabs):7.1f} ms  "
              f"worst {max(grabs):7.1f} ms  n={len(grabs)}", flush=True)
        app.call("dismiss_to_background")
        wt.set_settings(app, capture_mode="region", quick_copy=True, preselect_auto_open=False)
        kwin.park()
        # A first cycle shows what the output looks like under the overlay.
        kwin.key("Print")
        wt.wait_overlays_shown(app, 1)
        time.sleep(1.5)
        dimmed = watch.read()
        kwin.key("Escape")
        wt.wait_overlays_gone(app)
        time.sleep(1.0)
        shown = watch.read()
        times = []
        for _ in range(runs):
            app.call("driver.hide", label="main")  # Escape's cancel shows it again
            time.sleep(0.2)
            t0 = time.monotonic()
            kwin.key("Print")
            watch.wait(dimmed)
            times.append((time.monotonic() - t0) * 1000)
            wt.wait_overlays_shown(app, 1)
            kwin.key("Escape")
            wt.wait_overlays_gone(app)
            watch.wait(shown)
            time.sleep(0.3)
        looks = []
        for _ in range(runs):
            t0 = time.monotonic()
            watch.read()
            looks.append((time.monotonic() - t0) * 1000)
        print(f"PrintScreen -> overlay painted, {size[0]}x{size[1]}, animations {'on' if animations else 'off'}: median {statistics.median(times):7.1f} ms  "
              f"worst {max(times):7.1f} ms  n={len(times)}  (one look at the pixel {statistics.median(looks):.1f} ms, "
              f"included)", flush=True)
    finally:
        watch.stop()
        app.stop()
        kwin.stop()


def main():
    args = bench_args()
    kt.ARGS = args
    for size, animations in SIZES:
        try:
            bench(size, args.runs, animations)
        except Exception as e:  # one size failing still leaves the others
            print(f"{size}: {e}", flush=True)


if __name__ == "__main__":
    main()

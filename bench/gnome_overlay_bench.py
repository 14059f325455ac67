"""The overlay on a headless GNOME; started by bench/gnome_overlay_bench.sh
inside its session.

A run: `ostrel --capture region` (forwarded to the running program), then
the time Ostrel's trace gives for the overlay's first drawing of its frame;
then the capture cancelled. The portal's part is the time from Ostrel's
request to the portal's answer, from the same trace. Starting the second
`ostrel` process is included (it is what a GNOME shortcut runs).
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
os.environ["OSTREL_TRACE"] = "1"
import harness  # noqa: E402
import gnome_tests as gt  # noqa: E402


def marks(app, what):
    """The trace's times (epoch ms) of a mark starting with `what`."""
    return [float(t) for t in re.findall(r"^trace ([0-9.]+) " + re.escape(what), app.stderr(), re.M)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--size", default="1920x1080")
    args = ap.parse_args()
    args.ostrel = os.path.abspath(f"{args.build}/ostrel")
    args.probe = os.path.abspath(f"{args.build}/tests/platform/platform_probe")
    args.pick = ""
    harness.ARGS = gt.ARGS = args
    size = tuple(int(v) for v in args.size.split("x"))
    gt.GNOME = gt.Gnome(size=size)
    app = None
    try:
        gt.GNOME.permit("yes")
        app = gt.start_ostrel("bench")
        gt.set_settings(app, capture_mode="region", quick_copy=False, preselect_auto_open=False)
        gt.put_main_away(app)
        totals, portal = [], []
        for n in range(args.runs + 1):  # the first warms the pages and the portal
            drawn = len(marks(app, "cover drawn overlay-0"))
            asked, answered = len(marks(app, "portal screenshot asked")), len(marks(app, "portal screenshot answered"))
            t0 = time.time() * 1000
            subprocess.run([args.ostrel, "--capture", "region"], env=app.env, check=True, timeout=60)
            harness.wait_for("the overlay drawn", lambda: len(marks(app, "cover drawn overlay-0")) > drawn, timeout=60)
            if n:
                totals.append(marks(app, "cover drawn overlay-0")[drawn] - t0)
                portal.append(marks(app, "portal screenshot answered")[answered] -
                              marks(app, "portal screenshot asked")[asked])
            gt.wait_overlays_shown(app, 1)
            app.call("cancel_capture")
            gt.wait_overlays_gone(app)
            # In the tray, as it waits between captures (no tray runs here): a
            # shown main window would cost each capture the wait for it to go.
            time.sleep(0.3)
            if [w for w in app.call("driver.windows") if w["label"] == "main"][0]["visible"]:
                gt.put_main_away(app)
            time.sleep(0.3)
        print(f"ostrel --capture region -> overlay drawn, {args.size:<10} median {statistics.median(totals):7.1f} ms  "
              f"worst {max(totals):7.1f} ms  n={len(totals)}  (of which the portal's answer: median "
              f"{statistics.median(portal):.1f} ms, worst {max(portal):.1f} ms)", flush=True)
    except Exception as e:
        print(f"{args.size}: {e}", flush=True)
    finally:
        if app:
            app.stop()
        gt.GNOME.stop()


if __name__ == "__main__":
    main()

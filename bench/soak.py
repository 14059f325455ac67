"""Soak: capture cycles in the real program (`ostrel --driver` on the
virtual display), alternating capture -> cancel and capture -> finish.
Reports the program's resident memory (and its web process's), open file
descriptors, threads and the display's X windows at the start, every 100
cycles and at the end; the aim is flat figures after warm-up.
Started by bench/soak.sh inside its session.
"""
import argparse
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "platform"))
import harness as dt  # noqa: E402


def status_field(pid, key):
    with open(f"/proc/{pid}/status") as f:
        m = re.search(rf"^{key}:\s+(\d+)", f.read(), re.M)
    return int(m.group(1)) if m else 0


def children(pid):
    out = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split()
    return [int(p) for p in out]


def web_process_rss_kb(pid):
    total = 0
    for child in children(pid):
        try:
            with open(f"/proc/{child}/cmdline", "rb") as f:
                if b"WebKitWebProcess" in f.read():
                    total += status_field(child, "VmRSS")
        except OSError:
            pass
    return total


def x_windows():
    out = dt.sh("xwininfo", "-root", "-tree")
    return sum(1 for line in out.splitlines() if re.match(r"\s+0x[0-9a-f]+ ", line))


def figures(app):
    pid = app.proc.pid
    return {"rss_mb": status_field(pid, "VmRSS") / 1024, "web_rss_mb": web_process_rss_kb(pid) / 1024,
            "fds": len(os.listdir(f"/proc/{pid}/fd")), "threads": status_field(pid, "Threads"),
            "x_windows": x_windows()}


def overlays(app):
    return [w for w in app.call("driver.windows") if w["label"].startswith("overlay-")]


PAGE_SHOWS = None  # whether the overlay page shows its window (a stand-in page may not)


def cycle(app, n):
    global PAGE_SHOWS
    # Asked for at once after the last cycle: it waits for the last worker.
    app.call("debug_trigger_new_region_capture")
    dt.wait_for("the overlay", lambda: overlays(app))
    # The overlay page takes over from the shell's cover once its frame is drawn.
    def page_shown():
        return all(w["visible"] and not w.get("covered") for w in overlays(app))
    end = time.monotonic() + (10 if PAGE_SHOWS is not False else 0)
    while time.monotonic() < end and not page_shown():
        time.sleep(0.02)
    if PAGE_SHOWS is None:
        PAGE_SHOWS = page_shown()
        print(f"the overlay page {'shows' if PAGE_SHOWS else 'does not show'} its window", flush=True)
    if n % 2:
        app.call("cancel_capture")
    else:
        app.call("finish_overlay", label="overlay-0")
    dt.wait_for("the overlays closed", lambda: not overlays(app))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--work", required=True)
    ap.add_argument("--cycles", type=int, default=int(os.environ.get("SOAK_CYCLES", "1000")))
    dt.ARGS = ap.parse_args()
    dt.ARGS.ostrel = os.path.abspath(f"{dt.ARGS.build}/ostrel")
    dt.ARGS.probe = os.path.abspath(f"{dt.ARGS.build}/tests/platform/platform_probe")
    # Something on screen: a uniform frame counts as a failed grab.
    pattern = dt.Probe("soak-pattern")
    pattern.ok("draw_pattern", x=200, y=150, w=400, h=300)
    app = dt.Ostrel("soak")
    try:
        app.main_window()
        print(f"{'cycle':>6} {'rss MB':>8} {'web MB':>8} {'fds':>5} {'threads':>8} {'X wins':>7} {'s/cycle':>8}",
              flush=True)
        t0 = time.monotonic()
        last = (t0, 0)

        def line(n):
            nonlocal last
            f = figures(app)
            now = time.monotonic()
            per = (now - last[0]) / (n - last[1]) if n else 0
            last = (now, n)
            print(f"{n:>6} {f['rss_mb']:>8.1f} {f['web_rss_mb']:>8.1f} {f['fds']:>5} {f['threads']:>8} "
                  f"{f['x_windows']:>7} {per:>8.2f}", flush=True)

        line(0)
        for n in range(1, dt.ARGS.cycles + 1):
            cycle(app, n)
            if n % 100 == 0 or n == dt.ARGS.cycles:
                line(n)
        print(f"soak: {dt.ARGS.cycles} cycles in {time.monotonic() - t0:.0f} s", flush=True)
    finally:
        app.stop()
        pattern.stop()


if __name__ == "__main__":
    main()

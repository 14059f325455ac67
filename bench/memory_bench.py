"""What Ostrel weighs between captures; started by bench/memory_bench.sh
inside its session (one per desktop size), then once more with --table.

Memory is the proportional set size (Pss, /proc/<pid>/smaps_rollup) summed
over the program and every process under it (WebKit's web and network
processes); the X server's Pss beside it, since pixmaps the program keeps
live there; and, beside it, what the tree holds privately, which does not move
with what else runs. Each session adds its figures to a JSON lines file; --table
prints them against the aims.
"""
import argparse
import base64
import json
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "platform"))
import harness as dt  # noqa: E402

MB = 1024  # kB
SETTLE = 10  # seconds after a cycle before the figures are read, as a user's next look would be


# ---------------------------------------------------------------- figures

def rollup_kb(pid, fields=("Pss:",)):
    """The sum of those smaps_rollup fields of a process, in kB."""
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.split(" ", 1)[0] in fields:
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def pss_kb(pid):
    return rollup_kb(pid)


# What the tree holds of its own: unlike Pss it does not change with how many
# other processes (another WebKit program, say) share its libraries.
PRIVATE = ("Private_Clean:", "Private_Dirty:")


def descendants(pid):
    """pid and every process under it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    tree, todo = [], [pid]
    while todo:
        p = todo.pop()
        tree.append(p)
        todo.extend(c for c, parent in parents.items() if parent == p)
    return tree


def kind(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            cmd = f.read()
    except OSError:
        return "other"
    for name, key in ((b"WebKitWebProcess", "web"), (b"WebKitNetworkProcess", "network")):
        if name in cmd:
            return key
    return "program"


def tree_pss(pid):
    """{program, web, network, total} in kB."""
    parts = {"program": 0, "web": 0, "network": 0}
    private = 0
    for p in descendants(pid):
        k = kind(p) if p != pid else "program"
        parts[k if k in parts else "program"] += pss_kb(p)
        private += rollup_kb(p, PRIVATE)
    parts["total"] = sum(parts.values())
    parts["private"] = private
    return parts


def settled(app, seconds=SETTLE):
    time.sleep(seconds)
    return tree_pss(app.proc.pid)


class Peak:
    """The tree's figures at its highest total while it runs, read every few
    tens of milliseconds, and each process's own highest (`highest`)."""

    def __init__(self, pid):
        self.pid, self.peak, self.highest, self.running = pid, {"total": 0}, {}, True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            now = tree_pss(self.pid)
            if now["total"] > self.peak["total"]:
                self.peak = now
            self.highest = {k: max(v, self.highest.get(k, 0)) for k, v in now.items()}
            time.sleep(0.02)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak


# ---------------------------------------------------------------- driving

def overlays(app):
    return [w for w in app.call("driver.windows") if w["label"].startswith("overlay-")]


def capture_and_escape(app, monitors, hold=0.0):
    """PrintScreen, every overlay's page on screen, then Escape and the overlays gone."""
    subprocess.run(["xdotool", "key", "Print"], check=True)
    dt.wait_for("every overlay's page shown",
                lambda: len([w for w in overlays(app) if w["visible"] and not w["covered"]]) == monitors, 60)
    time.sleep(hold)
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    dt.wait_for("the overlays closed", lambda: not overlays(app), 60)


def full_hd_png(work):
    """A full-HD screen of text (tests/ocr/fixtures.py, under Debian's Python, which has Pillow)."""
    folder = os.path.join(work, "ocr")
    fixtures = os.path.join(os.path.dirname(__file__), "..", "tests", "ocr", "fixtures.py")
    subprocess.run(["/usr/bin/python3", "-c", f"import sys; sys.path.insert(0, {os.path.dirname(fixtures)!r}); "
                    f"import fixtures; fixtures.write({folder!r}, ['full-hd-32-lines'])"], check=True)
    with open(os.path.join(folder, "full-hd-32-lines.png"), "rb") as f:
        return base64.b64encode(f.read()).decode()


def to_tray(app, probe):
    probe.ok("wm_delete", xid=int(app.main_window()))
    dt.wait_for("the main window in the tray",
                lambda: not [w for w in app.call("driver.windows") if w["label"] == "main" and w["visible"]])


def session(args, out):
    w, h = map(int, args.screen.split("x"))
    n = args.monitors
    mw = w // n
    if n == 2:
        dt.sh("xrandr", "--setmonitor", "LEFT", f"{mw}/1016x{h}/572+0+0", "none")
        dt.sh("xrandr", "--setmonitor", "*RIGHT", f"{mw}/1016x{h}/572+{mw}+0", "screen")
    frame_kb = mw * h * 4 // 1024
    xserver = int(os.environ["VD_XVFB_PID"])
    # The server's framebuffer is touched whole once (as the first overlay
    # would), so its growth below is what the program leaves there.
    dt.sh("xsetroot", "-solid", "#3b4252", check=False)
    probe = dt.Probe("memory")
    for i in range(n):  # something on each monitor to capture
        probe.ok("draw_pattern", x=i * mw + 200, y=300, w=400, h=300, lower=True)
    home, env = dt.new_home("memory")
    app = dt.Ostrel("memory", env=env, home=home)
    label = f"{n} x {mw}x{h}"

    def row(what, figures, aim_kb, note=""):
        out.write(json.dumps({"what": what, "screen": label, "kb": figures, "aim_kb": aim_kb, "note": note}) + "\n")
        out.flush()
        print(f"memory_bench: {label}: {what}: {figures['total'] / MB:.1f} MB", flush=True)

    def x_row(what, since_kb, captures):
        grown = pss_kb(xserver) - since_kb
        out.write(json.dumps({"what": what, "screen": label, "kb": {"total": grown}, "aim_kb": n * frame_kb,
                              "note": f"{captures} captures, {n} monitor(s)"}) + "\n")
        out.flush()

    try:
        app.painted("main")
        to_tray(app, probe)
        idle = settled(app)
        x_idle = pss_kb(xserver)
        row("idle after start, main window in the tray", idle, 150 * MB)
        if n == 1:
            for _ in range(10):
                capture_and_escape(app, n)
            row("10 s after ten captures (Escape each)", settled(app), idle["total"] + 20 * MB, "idle + 20 MB")
            x_row("X server growth across the captures", x_idle, 10)
            png = full_hd_png(args.work)
            r = app.reply(app.send({"cmd": "ocr_region", "args": {"pngB64": png}}), timeout=300)
            dt.check("ok" in r, f"ocr_region: {r.get('err')}")
            row("10 s after one full-HD OCR", settled(app), idle["total"] + 30 * MB, "idle + 30 MB")
        else:
            peak = Peak(app.proc.pid)
            for _ in range(3):
                capture_and_escape(app, n, hold=1.0)
                time.sleep(1.0)
            at_peak = peak.stop()
            row("peak during a capture", at_peak, 450 * MB,
                f"each at its own peak: program {peak.highest['program'] / MB:.0f}, web {peak.highest['web'] / MB:.0f}")
            row("10 s after three captures (Escape each)", settled(app), idle["total"] + 20 * MB, "idle + 20 MB")
            x_row("X server growth across the captures", x_idle, 3)
    finally:
        app.stop()
        probe.stop()


# ---------------------------------------------------------------- the table

def table(path):
    rows = []
    with open(path) as f:
        rows = [json.loads(line) for line in f if line.strip()]
    print(f"{'memory (Pss, program + web + network)':<46} {'desktop':<14} {'MB':>8} {'aim MB':>8}       "
          f"{'program':>8} {'web':>6} {'network':>8} {'private':>8}")
    for r in rows:
        kb, aim = r["kb"], r["aim_kb"]
        verdict = "ok" if kb["total"] <= aim else "OVER"
        parts = ("" if "web" not in kb else
                 f"{kb['program'] / MB:8.1f} {kb['web'] / MB:6.1f} {kb['network'] / MB:8.1f}"
                 f" {kb.get('private', 0) / MB:8.1f}")
        print(f"{r['what']:<46} {r['screen']:<14} {kb['total'] / MB:8.1f} {aim / MB:8.1f} {verdict:<4}  {parts}"
              f"{'  (' + r['note'] + ')' if r['note'] else ''}", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--work")
    ap.add_argument("--screen")
    ap.add_argument("--monitors", type=int, default=1)
    ap.add_argument("--results")
    ap.add_argument("--table")
    args = ap.parse_args()
    if args.table:
        table(args.table)
        return
    dt.ARGS = args
    args.ostrel = os.path.abspath(f"{args.build}/ostrel")
    args.probe = os.path.abspath(f"{args.build}/tests/platform/platform_probe")
    with open(args.results, "a") as out:
        session(args, out)


if __name__ == "__main__":
    main()

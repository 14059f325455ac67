"""The command line in the real program: `ostrel --capture`, `--last-region`,
`--delay` handed to the running program (or started with it), `--help` and
refused arguments. Registered into desktop_tests.py's list."""
import subprocess

import harness
from harness import *  # noqa: F401,F403
from overlay_tests import (LEFT, RIGHT, clear_clipboard, drag, main_shown, overlays, screen, set_settings,
                           wait_clipboard_image, wait_overlays_gone, wait_overlays_shown)

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


def launch(app, *args):
    """`ostrel ARGS` beside the running program; its exit code, stdout and stderr."""
    r = subprocess.run([harness.ARGS.ostrel, *args], env=app.env, capture_output=True, timeout=WAIT)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


def handed_over(app, *args):
    code, out, err = launch(app, *args)
    check(code == 0 and not out, f"ostrel {' '.join(args)}: exit {code}, {out!r}, {err!r}")


def page_text(app, label):
    return app.call("driver.eval", label=label, js="return document.body.innerText")


@test
def command_line_captures_reach_the_running_program_and_bad_ones_exit_2():
    two_monitors()
    p = Probe("cli-patterns")
    app = Ostrel("cli")
    try:
        p.ok("draw_pattern", x=100, y=80, w=300, h=200, lower=True)
        app.main_window()
        # The setting says full screen; each request's own mode wins for its cycle.
        set_settings(app, capture_mode="fullscreen", quick_copy=True, preselect_auto_open=False)

        code, out, err = launch(app, "--help")
        check(code == 0 and not err, f"--help: {code} {err!r}")
        for flag in ("--capture [region|window|fullscreen]", "--last-region", "--delay SONIYA", "Foydalanish"):
            check(flag in out, f"--help lacks {flag!r}:\n{out}")

        for args in (["--bogus"], ["--capture", "area"], ["--capture", "--delay", "soon"], ["--delay", "2"],
                     ["--capture", "--last-region"], ["picture.png"]):
            code, out, err = launch(app, *args)
            check(code == 2 and not out and err.startswith("ostrel: ") and err.count("\n") == 1,
                  f"{args}: exit {code}, {out!r}, {err!r}")
        check(not overlays(app) and main_shown(app), "a refused launch reached the program")

        # region: both monitors frozen for a selection, the main window out of the way.
        handed_over(app, "--capture", "region")
        wait_overlays_shown(app, 2)
        check(not main_shown(app), "the main window stays hidden during the capture")
        check(app.call("get_overlay_state", label="overlay-0")["capture_mode"] == "region", "the mode reaches the page")
        clear_clipboard()
        drag(120, 100, 320, 220)
        wait_overlays_gone(app)
        w, h, got = wait_clipboard_image()
        check((w, h) == (200, 120), f"the region chosen: {w}x{h}")
        check(app.call("get_last_region")["label"] == "overlay-0", "remembered")

        # --last-region (after a delay): the remembered region again, copied without input.
        clear_clipboard()
        handed_over(app, "--last-region", "--delay", "0.5")
        check(wait_clipboard_image() == (w, h, got), "the last region, captured again")
        for o in overlays(app):
            app.call("close_overlay", label=o["label"])
        wait_overlays_gone(app)

        # window: the overlays pick windows; Escape gives back the windows the
        # cycle hid as they were (the main one shown here, not minimised).
        app.call("show_main")
        wait_for("the main window shown", lambda: main_shown(app))
        handed_over(app, "--capture=window")
        wait_overlays_shown(app, 2)
        wait_for("the window-pick hint", lambda: "Oyna ustiga boring" in page_text(app, "overlay-0"))
        sh("xdotool", "key", "Escape")
        wait_overlays_gone(app)
        wait_for("the main window back", lambda: main_shown(app))

        # fullscreen: the primary monitor's frame straight in the editor window.
        handed_over(app, "--capture", "fullscreen")
        wait_for("the editor window", lambda: [w for w in app.call("driver.windows")
                                               if w["label"] == "editor" and w["visible"]])
        check(not overlays(app), "a full-screen capture opens no overlay")
    finally:
        app.stop()
        p.stop()
        one_screen()


@test
def command_line_capture_starts_the_program_when_none_runs():
    app = Ostrel("cli-first", args=["--capture", "region"])
    try:
        wait_overlays_shown(app, 1)
        check(app.call("get_overlay_state", label="overlay-0")["capture_mode"] == "region", "the mode asked for")
        sh("xdotool", "key", "Escape")
        wait_overlays_gone(app)
        wait_for("the main window after the cycle", lambda: main_shown(app))
    finally:
        app.stop()

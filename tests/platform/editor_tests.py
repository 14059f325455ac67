"""The annotation editor in the real program: drawn on inside an overlay after a
capture and in the editor window, its outputs checked on the clipboard and on disk.
Registered into desktop_tests.py's list."""
import base64
import os
import re
import time

from harness import *  # noqa: F401,F403
from overlay_tests import (RIGHT, clear_clipboard, focus_log, overlay_xid, screen, set_settings,
                           wait_clipboard_image, wait_overlays_gone, wait_overlays_ready, wait_overlays_shown)

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


RED = bytes([255, 82, 71, 255])


def press_drag(x0, y0, x1, y1, window=None):
    """A slow drag, in screen coordinates or relative to a window."""
    at = ["--window", window] if window else []
    sh("xdotool", "mousemove", *at, str(x0), str(y0))
    time.sleep(0.2)
    sh("xdotool", "mousedown", "1")
    for i in (1, 2, 3):
        time.sleep(0.05)
        sh("xdotool", "mousemove", *at, str(x0 + (x1 - x0) * i // 3), str(y0 + (y1 - y0) * i // 3))
    time.sleep(0.05)
    sh("xdotool", "mouseup", "1")


@test
def capture_then_a_rectangle_and_ctrl_c_puts_the_annotated_region_on_the_clipboard():
    two_monitors()
    p = Probe("editor-patterns")
    app = Ostrel("overlay-editor")
    try:
        # A flat black monitor would be refused as blank.
        p.ok("draw_pattern", x=100, y=80, w=300, h=200, lower=True)
        p.ok("draw_pattern", x=1920 + 100, y=100, w=400, h=300, lower=True)
        app.main_window()
        set_settings(app, capture_mode="region", quick_copy=False, preselect_auto_open=False)
        save_dir = app.call("get_settings")["save_dir"]
        sh("xdotool", "mousemove", "1900", "1000")
        before = screen(p, *RIGHT)
        clear_clipboard()
        since = len(focus_log(app))
        sh("xdotool", "key", "Print")
        wait_overlays_shown(app, 2)
        wait_overlays_ready(app, ["overlay-0", "overlay-1"], since)
        i = (300 * 1920 + 380) * 4  # clear of the loupe
        wait_for("the overlay showing its frame under the dim",
                 lambda: all(abs(a - round(b * 0.55)) <= 2
                             for a, b in zip(screen(p, 1920 + 380, 300, 1, 1)[:3], before[i:i + 3])))
        # The region (2020, 100)-(2420, 400) turns into the editor; its toolbar goes below.
        press_drag(1920 + 100, 100, 1920 + 500, 400)
        wait_overlays_shown(app, 1)

        # The editor loads after the commit; its toolbar then covers the black desktop below the region.
        wait_for("the editor's toolbar", lambda: screen(p, 1920 + 130, 431, 1, 1)[:3] != b"\0\0\0", timeout=60)
        wait_for("the editor's surface ready for the pointer", lambda: app.call(
            "driver.eval", label="overlay-1",
            js="return performance.getEntriesByName('ostrel:surface-ready').length > 0"), timeout=60)
        press_drag(1920 + 150, 150, 1920 + 300, 250)
        wait_for("the rectangle on the screen", lambda: screen(p, 1920 + 150, 200, 1, 1) == RED)
        sh("xdotool", "windowfocus", "--sync", overlay_xid(app, "overlay-1"), check=False)
        sh("xdotool", "key", "ctrl+c")
        wait_overlays_gone(app)
        w, h, got = wait_clipboard_image()
        check((w, h) == (400, 300), f"clipboard {w}x{h}")
        at = lambda x, y: got[(y * w + x) * 4:(y * w + x) * 4 + 4]
        src = lambda x, y: before[((100 + y) * 1920 + 100 + x) * 4:((100 + y) * 1920 + 100 + x) * 4 + 4]
        # The 4 px stroke centred on the rectangle's edges; elsewhere the frozen screen itself.
        check(at(50, 100) == RED and at(200, 150) == RED and at(100, 50) == RED, (at(50, 100), at(200, 150)))
        for x, y in ((10, 10), (47, 100), (53, 100), (120, 120), (390, 290)):
            check(at(x, y) == src(x, y), f"pixel {x},{y}: {at(x, y)} vs the screen {src(x, y)}")
        saved = wait_for("the history copy", lambda: [f for f in os.listdir(save_dir) if f.startswith("ostrel-")])
        with open(f"{save_dir}/{saved[0]}", "rb") as f:
            check(png_rgba(f.read()) == (w, h, got), "the history copy is the clipboard's image")
    finally:
        app.stop()
        p.stop()
        one_screen()


def open_blue_image_in_the_editor_window(app):
    """A flat 1920 x 1080 image in the editor window (1000 x 720, the surface at half
    size at (20, 90)); answers the window, once the surface shows it."""
    w, h = 1920, 1080
    blue = bytes([40, 120, 220, 255]) * w
    path = app.call("save_to_history", pngB64=base64.b64encode(png_encode(w, h, blue * h)).decode())
    app.call("open_editor_window", path=path)

    def editor_window():
        found = sh("xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid), "--name", "Muharrir",
                   check=False).split()
        return next((w for w in found if xwininfo(w)["width"] == 1000), None)
    win = wait_for("the editor window", editor_window)
    # A fresh web process may take seconds here; the surface's middle turns blue when it is ready.
    wait_for("the editor's surface", lambda: editor_pixel(app, 500, 380) == bytes([40, 120, 220]), timeout=60)
    return win


def editor_pixel(app, x, y):
    """The RGB the editor window shows at (x, y) of its page."""
    shot = f"{app.home}/shot.png"
    app.call("driver.screenshot", label="editor", path=shot)
    with open(shot, "rb") as f:
        sw, _, spx = png_rgba(f.read())
    i = (y * sw + x) * 4
    return spx[i:i + 3]


def editor_eval(app, js):
    return app.call("driver.eval", label="editor", js=js)


def exported_files(export):
    return sorted(os.listdir(export)) if os.path.isdir(export) else []


@test
def history_item_drawn_on_in_the_editor_window_and_saved():
    app = Ostrel("editor-window")
    try:
        export = f"{app.home}/export"
        set_settings(app, export_dir=export)
        w, h = 1920, 1080
        win = open_blue_image_in_the_editor_window(app)
        # The rectangle tool is chosen at start: drag from (100, 100) to (300, 200) on the surface.
        press_drag(120, 190, 320, 290, window=win)
        sh("xdotool", "windowactivate", "--sync", win, check=False)
        sh("xdotool", "key", "ctrl+s")
        saved = wait_for("the exported file", lambda: os.path.isdir(export) and os.listdir(export))
        check(len(saved) == 1 and re.fullmatch(r"ostrel-\d+\.png", saved[0]), saved)
        with open(f"{export}/{saved[0]}", "rb") as f:
            ew, eh, px = png_rgba(f.read())
        at = lambda x, y: tuple(px[(y * ew + x) * 4:(y * ew + x) * 4 + 4])
        check((ew, eh) == (w, h), f"exported at {ew} x {eh}")
        # The 4 px stroke is 8 physical pixels centred on x = 200.
        check(at(198, 300) == (255, 82, 71, 255) and at(400, 202) == (255, 82, 71, 255), (at(198, 300), at(400, 202)))
        check(at(193, 300) == (40, 120, 220, 255) and at(400, 300) == (40, 120, 220, 255), at(400, 300))
        # The window variant stays open after a save.
        check(sh("xdotool", "search", "--onlyvisible", "--name", "Muharrir", check=False).strip(), "still open")
    finally:
        app.stop()


@test
def the_editor_window_refits_on_resize_and_exports_unchanged():
    app = Ostrel("editor-refit")
    try:
        export = f"{app.home}/export"
        set_settings(app, export_dir=export)
        win = open_blue_image_in_the_editor_window(app)
        press_drag(120, 190, 320, 290, window=win)
        sh("xdotool", "windowsize", "--sync", win, "700", "720", check=False)
        # 1920 x 1080 into 700 - 40 px: 660 x 371, the whole image in the window.
        wait_for("the surface refitted", lambda: editor_eval(
            app, "return document.querySelector('.ed-surface').getBoundingClientRect().width") == 660)
        box = editor_eval(app, "const r = document.querySelector('.ed-surface').getBoundingClientRect();"
                               "return [r.left, r.top, r.right, r.bottom, innerWidth]")
        check(box[0] >= 0 and box[2] <= box[4], f"the surface within the window: {box}")
        # The rectangle's left edge (surface x = 100) shows at 100 x 660 / 960 on the smaller surface.
        left, top = round(box[0]), round(box[1])
        wait_for("the rectangle at its new place", lambda: any(
            editor_pixel(app, left + x, top + round(150 * 660 / 960))[0] > 200 for x in (68, 69, 70)))
        sh("xdotool", "windowactivate", "--sync", win, check=False)
        sh("xdotool", "key", "ctrl+s")
        saved = wait_for("the exported file", lambda: exported_files(export))
        with open(f"{export}/{saved[0]}", "rb") as f:
            ew, eh, px = png_rgba(f.read())
        at = lambda x, y: tuple(px[(y * ew + x) * 4:(y * ew + x) * 4 + 4])
        check((ew, eh) == (1920, 1080), f"exported at {ew} x {eh}")
        check(at(198, 300) == (255, 82, 71, 255) and at(400, 300) == (40, 120, 220, 255), (at(198, 300), at(400, 300)))
    finally:
        app.stop()


@test
def an_editor_window_reloaded_onto_a_missing_file_keeps_no_old_image():
    app = Ostrel("editor-gone")
    try:
        win = open_blue_image_in_the_editor_window(app)
        press_drag(120, 190, 320, 290, window=win)
        app.call("open_editor_window", path=f"{app.home}/gone.png")
        wait_for("the load's error", lambda: str(editor_eval(
            app, "return document.querySelector('[role=alert]')?.textContent ?? ''")).startswith(
            "Rasmni ochib bo'lmadi: o'qish: "))
        check(editor_eval(app, "return document.querySelectorAll('.ed-root').length") == 0, "no editor left")
        check(editor_pixel(app, 500, 380) != bytes([40, 120, 220]), "the old image is gone from the screen")
    finally:
        app.stop()

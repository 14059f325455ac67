"""Platform tests on a virtual desktop; started by tests/platform/run.sh.
The processes and tools they use live in harness.py.
"""
import argparse
import base64
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import traceback
import zlib

import harness
import command_line_tests
import editor_tests
import overlay_tests
import session_tests
from harness import *  # noqa: F401,F403 - the tests read as plain calls


# ---------------------------------------------------------------- tests

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


@test
def main_window_opens_centred_with_its_size_limits():
    app = Ostrel("main-window")
    try:
        win = app.main_window()
        info = xwininfo(win)
        rw, rh = root_size()
        check((info["width"], info["height"]) == (720, 620), f"size {info}")
        # The frame (client area plus the window manager's borders) is centred.
        left, right, top, bottom = wait_for("frame extents", lambda: frame_extents(win))
        fw, fh = 720 + left + right, 620 + top + bottom
        wait_for("centred", lambda: abs(xwininfo(win)["x"] - left + fw / 2 - rw / 2) <= 1
                 and abs(xwininfo(win)["y"] - top + fh / 2 - rh / 2) <= 1)
        hints = sh("xprop", "-id", win, "WM_NORMAL_HINTS", "WM_NAME", "_NET_WM_STATE")
        check("minimum size: 520 by 480" in hints, hints)
        check('WM_NAME(STRING) = "Ostrel"' in hints or '"Ostrel"' in hints, hints)
        check("ABOVE" not in hints and "SKIP_TASKBAR" not in hints, hints)
        wait_for("focus on the main window", lambda: active_window() == int(win))
        # The window manager keeps it at the minimum. Wait for the shrink to be
        # applied, not just for a size at or above it (the old size is one):
        # a shrink landing after the resize below would undo it.
        sh("xdotool", "windowsize", win, "300", "200")
        wait_for("the shrink held at the minimum", lambda: (xwininfo(win)["width"], xwininfo(win)["height"]) == (520, 480))
        # resize_main centres the window with its new size, the minimum clamping smaller ones.
        for (w, h), want in [((900, 700), (900, 700)), ((400, 300), (520, 480))]:
            app.call("resize_main", width=w, height=h)
            wait_for(f"{w}x{h} applied", lambda: (xwininfo(win)["width"], xwininfo(win)["height"]) == want)
            fw, fh = want[0] + left + right, want[1] + top + bottom
            wait_for(f"{w}x{h} centred", lambda: abs(xwininfo(win)["x"] - left + fw / 2 - rw / 2) <= 1
                     and abs(xwininfo(win)["y"] - top + fh / 2 - rh / 2) <= 1)
    finally:
        app.stop()


@test
def driver_screenshot_shows_the_client_area_only():
    app = Ostrel("driver-shot")
    helper = Probe("shot-helper")
    try:
        win = app.main_window()
        shot, screen = app.painted(), f"{app.home}/screen.png"
        info = xwininfo(win)

        def both():
            app.call("driver.screenshot", label="main", path=shot)
            helper.ok("screenshot", file=screen, x=info["x"], y=info["y"], w=info["width"], h=info["height"])
            with open(shot, "rb") as f, open(screen, "rb") as g:
                return f.read(), g.read()
        got, want = both()
        check(struct.unpack(">II", got[16:24]) == (720, 620), f"size {struct.unpack('>II', got[16:24])}")
        # The same encoder on both sides: equal pixels give equal files. The
        # screen may show the page a frame behind its own snapshot, so look again.
        wait_for("the shot to be what the screen shows inside the window", lambda: len(set(both())) == 1)
    finally:
        helper.stop()
        app.stop()


@test
def second_launch_hands_over_and_brings_the_main_window_back():
    app = Ostrel("second-launch")
    helper = Probe("closer")
    try:
        win = app.main_window()

        def close_button():  # the main window only hides on close
            helper.ok("wm_delete", xid=int(win))
            wait_for("hidden", lambda: not xwininfo(win)["viewable"])
            check(app.proc.poll() is None, "closing the main window ended the program")

        def minimise():
            sh("xdotool", "windowminimize", win)
            wait_for("minimised", lambda: "Iconic" in wm_state(win))

        for put_away in (close_button, minimise):
            put_away()
            t0 = time.monotonic()
            r = subprocess.run([ARGS.ostrel], env=app.env, capture_output=True, timeout=WAIT)
            check(r.returncode == 0, f"second launch exit {r.returncode}: {r.stderr.decode()}")
            check(time.monotonic() - t0 < 10, "second launch did not end at once")
            wait_for(f"back after {put_away.__name__}",
                     lambda: xwininfo(win)["viewable"] and "Normal" in wm_state(win))
            wait_for("focused", lambda: active_window() == int(win))
        check(app.proc.poll() is None, "the first instance ended")
    finally:
        helper.stop()
        app.stop()


@test
def print_key_reaches_the_new_region_hotkey_and_suspend_releases_it():
    app = Ostrel("hotkey")
    other = None
    try:
        app.main_window()
        status = app.call("get_hotkey_status")
        check(status["new_region"]["ok"] and status["last_region"]["ok"], status)
        sh("xdotool", "key", "Print")
        app.wait_stderr("hotkey (yangi region) bosildi: Pressed")
        app.wait_stderr("hotkey (yangi region) bosildi: Released")
        # Suspended, the key is free for another program; resumed, it is taken.
        app.call("suspend_hotkeys")
        other = Probe("holder")
        check("ok" in other.op("hotkey_register", accel="PrintScreen"), "Print not released by suspend")
        app.call("resume_hotkeys")
        status = app.call("get_hotkey_status")
        check(not status["new_region"]["ok"] and "PrintScreen'ni odatda" in status["new_region"]["error"], status)
        check(status["last_region"]["ok"], status)
        sh("xdotool", "key", "ctrl+Print")
        app.wait_stderr("hotkey (oxirgi region) bosildi: Pressed")
        other.stop()
        other = None
        app.call("resume_hotkeys")
        check(app.call("get_hotkey_status")["new_region"]["ok"], "not registered again")
    finally:
        if other:
            other.stop()
        app.stop()


@test
def hotkey_failures_carry_the_phrases_the_core_classifies():
    a, b = Probe("hk-a"), Probe("hk-b")
    try:
        check("ok" in a.op("hotkey_register", accel="PrintScreen"), "first grab")
        cases = [  # (accelerator, phrase in the failure text or None for success)
            ("PrintScreen", "already registered"),        # held by the other client
            ("Ctrl+PrintScreen", None),
            ("Ctrl+PrintScreen", "already registered"),   # twice by ourselves
            ("Nope", "couldn't recognize"),
            ("  PrintScreen  ", "couldn't recognize"),
            ("F24", "unsupported"),                      # no key for it in Xvfb's map
            ("Ctrl+Alt+Shift+KeyQ", None),
        ]
        for accel, phrase in cases:
            r = b.op("hotkey_register", accel=accel)
            if phrase is None:
                check("ok" in r, f"{accel!r}: {r}")
            else:
                check(phrase in r.get("err", ""), f"{accel!r}: {r}")
        b.ok("hotkey_unregister_all")
        check("ok" in a.op("hotkey_unregister_all"), "unregister")
        # Another program holds only the NumLock variant (Mod2): the attempt
        # fails and gives back the variants it had taken.
        c = Probe("hk-c")
        try:
            c.ok("raw_grab", mods=0x10)
            check("already registered" in b.op("hotkey_register", accel="PrintScreen").get("err", ""), "partial")
            for mods in (0, 0x02):  # none, Lock: taken before Mod2 failed
                check("ok" in a.op("raw_grab", mods=mods), f"variant {mods} left behind")
        finally:
            c.stop()
        a.stop()
        a = Probe("hk-a2")
        check("ok" in b.op("hotkey_register", accel="PrintScreen"), "free again after unregister_all")
        sh("xdotool", "key", "Print")
        b.wait_event("hotkey", 2)
        # With NumLock and CapsLock on the grab must still match.
        sh("xdotool", "key", "Num_Lock", "Caps_Lock", "Print", "Num_Lock", "Caps_Lock")
        b.wait_event("hotkey", 4)
        check([e["state"] for e in b.events] == ["Pressed", "Released"] * 2, b.events)
    finally:
        a.stop()
        b.stop()


@test
def xrandr_monitors_are_listed_in_order_with_primary_and_scale():
    rw, rh = root_size()
    check((rw, rh) == (3840, 1080), "the desktop is 3840x1080")
    p = Probe("monitors-unset")
    try:  # no primary chosen: the monitor at the origin stands in
        check([m["primary"] for m in p.ok("monitors")] == [True], "one monitor, taken as primary")
    finally:
        p.stop()
    sh("xrandr", "--setmonitor", "*RIGHT", "1920/508x1080/286+1920+0", "screen")
    sh("xrandr", "--setmonitor", "LEFT", "1920/508x1080/286+0+0", "none")
    p = Probe("monitors")
    try:
        mons = p.ok("monitors")
        check([(m["name"], m["x"], m["y"], m["width"], m["height"], m["primary"]) for m in mons]
              == [("LEFT", 0, 0, 1920, 1080, False), ("RIGHT", 1920, 0, 1920, 1080, True)], mons)
        check(all(m["scale"] == 1.0 for m in mons), mons)
        # The scale is GDK's, physical over logical pixels: Xft.dpi scales GTK's
        # text, not its windows.
        subprocess.run(["xrdb", "-merge"], input=b"Xft.dpi: 144\n", check=True, timeout=WAIT)
        check(all(m["scale"] == 1.0 for m in p.ok("monitors")), "Xft.dpi 144 leaves windows at scale 1")
        p.stop()
        p = Probe("monitors-gdk-scale", extra_env={"GDK_SCALE": "2"})
        check([m["scale"] for m in p.ok("monitors")] == [2.0, 2.0], "GDK_SCALE=2 is scale 2")
    finally:
        p.stop()
        sh("xprop", "-root", "-remove", "RESOURCE_MANAGER", check=False)
        one_screen()


@test
def capture_opens_hidden_overlays_on_both_monitors_and_cancel_restores():
    two_monitors()
    patterns = [(0, 100, 80, 300, 200), (1, 1920 + 640, 400, 256, 160)]  # (monitor, x, y, w, h)
    p = Probe("capture-patterns")
    app = Ostrel("capture")
    try:
        for _, x, y, w, h in patterns:
            p.ok("draw_pattern", x=x, y=y, w=w, h=h)
        main = app.main_window()
        app.call("debug_trigger_new_region_capture")

        def overlays():
            ws = [w for w in app.call("driver.windows") if w["label"].startswith("overlay-")]
            return ws if len(ws) == 2 else None
        ws = wait_for("two overlay windows", overlays)
        for w in ws:
            check(w["visible"], f"{w['label']} shows at once, its frame drawn by the shell")

        def placed():  # the window manager places a shown window in its own time
            ws = overlays()
            return ws if ws and [(w["x"], w["y"], w["width"], w["height"]) for w in ws] == \
                [(0, 0, 1920, 1080), (1920, 0, 1920, 1080)] else None
        ws = wait_for("each overlay over its monitor", placed)
        for w in ws:
            check(w["page"] == "/overlay" and w["title"] == "Ostrel", w)
            check(w["always_on_top"] and w["skip_taskbar"], w)
            check(not (w["decorations"] or w["resizable"] or w["shadow"]), w)
        check(not [w for w in app.call("driver.windows") if w["label"] == "main" and w["visible"]],
              "the main window is hidden during the capture")

        # The state answers once the frame files are written (after the overlays open).
        state = app.call("get_overlay_state", label="overlay-1")
        check((state["mon_x"], state["phys_width"], state["bypass_fullscreen_auto"]) == (1920, 1920, True), state)
        folder = f"{app.env['XDG_DATA_HOME']}/com.maralvetisko.ostrel"
        for monitor, x, y, w, h in patterns:
            with open(f"{folder}/ostrel-cap-{monitor}.png", "rb") as f:
                fw, fh, rgba = png_rgba(f.read())
            check((fw, fh) == (1920, 1080), (fw, fh))
            x0 = x - 1920 * monitor
            wrong = 0
            for py in range(h):
                for px in range(w):
                    i = ((y + py) * fw + x0 + px) * 4
                    r, g, b = (px * 7 + py) & 255, (px + py * 3) & 255, ((px ^ py) * 5) & 255
                    wrong += rgba[i:i + 4] != bytes([r, g, b, 255])
            check(wrong == 0, f"frame {monitor}: {wrong} pixels differ from the screen")

        app.call("cancel_capture")
        check(not [w for w in app.call("driver.windows") if w["label"].startswith("overlay-")], "overlays closed")
        wait_for("the main window back", lambda: sh("xdotool", "search", "--onlyvisible", "--pid",
                                                    str(app.proc.pid), "--name", "^Ostrel$", check=False).strip())
        check(app.wait_event("ostrel://cancelled"), "cancelled announced")
    finally:
        app.stop()
        p.stop()
        one_screen()


@test
def main_page_capture_button_reaches_the_core_and_opens_the_editor():
    p = Probe("main-page-pattern")
    app = Ostrel("main-page")
    try:
        p.ok("draw_pattern", x=0, y=0, w=400, h=300)  # a flat black desktop would be refused as blank
        main = app.main_window()
        # The page asked the core for the hotkey report when it started.
        wait_for("the page's first commands", lambda: "hotkey" in app.stderr())
        app.painted()
        # "Ostrel ol" sits in the wide button under the mode switch.
        sh("xdotool", "mousemove", "--window", main, "200", "265", "click", "1")
        try:
            editor = wait_for("the editor window", lambda: sh(
                "xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.proc.pid), "--name", "Muharrir",
                check=False).strip(), timeout=20)
        except AssertionError as e:
            raise AssertionError(f"{e}; stderr:\n{app.stderr()[-3000:]}")
        check(editor, "the full-screen capture opened the editor")
        shown = sh("xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid), "--name", "^Ostrel$",
                   check=False).split()
        check(main not in shown, f"the main window hid for the capture: {shown} {app.call('driver.windows')}")
        folder = f"{app.env['XDG_DATA_HOME']}/com.maralvetisko.ostrel"
        check(os.path.exists(f"{folder}/ostrel-cap-0.png"), "the frame was written")
    finally:
        app.stop()
        p.stop()


@test
def grabs_return_the_screen_pixel_exact():
    cases = [  # (environment, monitor, where the pattern is drawn)
        ({}, {"x": 0, "y": 0, "width": 3840, "height": 1080}, (37, 21, 301, 203)),
        ({}, {"x": 1920, "y": 0, "width": 1920, "height": 1080}, (1920 + 500, 300, 256, 256)),
        ({"OSTREL_NO_SHM": "1"}, {"x": 1920, "y": 0, "width": 1920, "height": 1080}, (1920 + 7, 5, 64, 48)),
    ]
    for env, mon, (x, y, w, h) in cases:
        p = Probe("grab", extra_env=env)
        try:
            p.ok("draw_pattern", x=x, y=y, w=w, h=h)
            r = p.ok("grab_check", monitor=mon, x=x, y=y, w=w, h=h)
            check((r["width"], r["height"]) == (mon["width"], mon["height"]), r)
            check(r["wrong"] == 0 and r["alpha_wrong"] == 0, f"{env} {mon}: {r}")
        finally:
            p.stop()


@test
def grab_errors_stay_with_the_grab_while_gdk_traps_its_own():
    # A worker's grabs meet X errors on their own connection while the main
    # thread traps its own through GDK: each side sees exactly its own errors,
    # and the process-wide handler is never swapped from the worker.
    p = Probe("traps")
    try:
        mon = p.ok("monitors")[0]
        r = p.ok("grabs_under_gdk_traps", monitor=mon, rounds=20)
        check(r["good"] == 20, r)
        check(len(r["off"]) == 20 and all("BadMatch" in e for e in r["off"]), r)
        check(r["traps"] > 0 and r["trapped_right"] == r["traps"], r)
        check(r["handler_kept"], r)
        check("XSetErrorHandler" not in p.stderr(), p.stderr()[-2000:])
    finally:
        p.stop()


@test
def top_windows_report_stacking_frames_pid_title_and_minimised():
    p = Probe("top")
    try:
        p.ok("window_create", label="a", title="Birinchi oyna ✓", x=100, y=100, width=400, height=300)
        p.ok("window_create", label="b", title="Ikkinchi", x=300, y=200, width=200, height=150)
        xa = p.ok("window_xid", label="a")
        wait_for("both mapped", lambda: xwininfo(xa)["viewable"] and len(p.ok("top_windows")) >= 2)
        left, right, top, bottom = frame_extents(xa)
        mine = {w["title"]: w for w in p.ok("top_windows") if w["pid"] == p.proc.pid}
        a, b = mine["Birinchi oyna ✓"], mine["Ikkinchi"]
        check(a["z"] < b["z"], f"stacking {a['z']} {b['z']}")
        check(a["app"] == "Platform_probe", a)
        info = xwininfo(xa)
        check((a["x"], a["y"]) == (info["x"] - left, info["y"] - top), f"{a} vs {info}")
        check((a["width"], a["height"]) == (400 + left + right, 300 + top + bottom), a)
        check(not a["minimized"], a)
        sh("xdotool", "windowminimize", str(xa))
        wait_for("minimised in the list",
                 lambda: [w for w in p.ok("top_windows") if w["title"] == "Birinchi oyna ✓"][0]["minimized"])
    finally:
        p.stop()


@test
def focus_window_activates_and_reports_what_happened():
    p = Probe("focus")
    try:
        p.ok("window_create", label="a", title="A", x=50, y=50)
        p.ok("window_create", label="b", title="B", x=500, y=50)
        xa, xb = p.ok("window_xid", label="a"), p.ok("window_xid", label="b")
        wait_for("b active", lambda: active_window() == xb)
        r = p.ok("focus_window", label="a")
        check(r == {"fg_was_self": False, "set_foreground_ok": True, "webview_error": None}, r)
        wait_for("a active", lambda: active_window() == xa)
        check(p.ok("focus_window", label="a")["fg_was_self"], "already in front")
        p.ok("window_create", label="hidden", title="H", visible=False)
        r = p.op("focus_window", label="hidden")
        check("not realised" in r.get("err", ""), r)
    finally:
        p.stop()


@test
def bridge_carries_commands_errors_and_shell_operations():
    p = Probe("bridge")
    try:
        p.ok("window_create", label="w", title="W", x=10, y=10, width=500, height=400, blank=True)
        call = lambda js: p.ok("eval", label="w", js=js)
        post = POST
        # A new view shows about:blank, complete, before its own page starts.
        wait_for("the page", lambda: call("return document.readyState === 'complete' && !!window.__OSTREL__"))
        check(call("return window.__OSTREL__.label") == "w", "label")
        # Without the token a message from the page itself is refused.
        raw = call("try { await window.webkit.messageHandlers.core.postMessage({cmd: 'echo', args: {}});"
                   " return 'answered'; } catch (e) { return e.message; }")
        check(raw == "messages are accepted from app pages only", raw)
        check(call(f"return await {post}({{cmd: 'echo', args: {{a: [1, 'ü']}}}})") == {"a": [1, "ü"]}, "echo")
        check(call(f"return await {post}({{cmd: 'later', args: {{b: 2}}}})") == {"b": 2}, "reply from a worker")
        # Objects keep the core's key order (WebKit's own channel would not).
        order = call(f"return Object.keys(await {post}({{cmd: 'ordered', args: {{}}}}))")
        check(order == ["save_dir", "retention", "hotkey", "hotkey_last_region", "autostart", "theme", "zz"], order)
        big = call(f"const s = await {post}({{cmd: 'big', args: {{size: 3000000}}}}); return [s.length, s.slice(0, 22)]")
        check(big == [3000022, "data:image/png;base64,"], big)
        rejected = call(f"try {{ await {post}({{cmd: 'fail', args: {{text: 'Saqlab bo‘lmadi: disk'}}}}); }}"
                        " catch (e) { return e.message; }")
        check(rejected == "Saqlab bo‘lmadi: disk", rejected)
        for msg, phrase in [("{shell: 'fly'}", "unknown shell operation"), ("{nope: 1}", "a message must be"),
                            ("{shell: 'updater_check'}", "yangilanish serveri sozlanmagan"),
                            ("{shell: 'set_size', args: {width: 'x'}}", "'width' argumenti son bo'lishi kerak")]:
            err = call(f"try {{ await {post}({msg}); }} catch (e) {{ return e.message; }}")
            check(phrase in (err or ""), f"{msg}: {err}")
        call(f"return await {post}({{shell: 'set_size', args: {{width: 640, height: 360}}}})")
        xw = p.ok("window_xid", label="w")
        wait_for("resized", lambda: (xwininfo(xw)["width"], xwininfo(xw)["height"]) == (640, 360))
        # Navigation away from the program's pages is refused.
        call("location.href = 'https://example.invalid/'; return 1")
        time.sleep(0.5)
        check(call("return location.protocol") == "app:", "navigated away")
        call(f"return await {post}({{shell: 'hide'}})")
        wait_for("hidden", lambda: not xwininfo(xw)["viewable"])
        # A page may close its own window; the program goes on while others remain.
        p.ok("window_create", label="other", title="O", x=600, y=10)
        call(f"{post}({{shell: 'close'}}); return 1")
        wait_for("closed", lambda: "err" in p.op("window_state", label="w"))
        check(p.ok("window_state", label="other")["visible"], "the other window")
    finally:
        p.stop()


@test
def clipboard_offers_png_bmp_and_text_while_running():
    w, h = 61, 37
    rgba = pattern_rgba(w, h)
    app = Ostrel("clipboard")
    try:
        import base64
        app.call("copy_png", pngB64=base64.b64encode(png_encode(w, h, rgba)).decode())
        targets = sh("xclip", "-selection", "clipboard", "-t", "TARGETS", "-o").split()
        check("image/png" in targets and "image/bmp" in targets, targets)
        pw, ph, back = png_rgba(sh("xclip", "-selection", "clipboard", "-t", "image/png", "-o", binary=True))
        check((pw, ph) == (w, h) and back == rgba, "PNG pixels differ")
        bmp = sh("xclip", "-selection", "clipboard", "-t", "image/bmp", "-o", binary=True)
        check(bmp[:2] == b"BM" and struct.unpack("<I", bmp[2:6])[0] == len(bmp), "BMP file header")
        off = struct.unpack("<I", bmp[10:14])[0]
        size, bw, bh, planes, bpp, compression = struct.unpack("<IiiHHI", bmp[14:34])
        masks = struct.unpack("<IIII", bmp[54:70])
        cstype = bmp[70:74]
        check((size, bw, bh, planes, bpp, compression) == (124, w, h, 1, 32, 3), (size, bw, bh, bpp, compression))
        check(masks == (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000), masks)
        check(cstype in (b"BGRs", b"sRGB"), cstype)
        rows = [bmp[off + (h - 1 - y) * w * 4: off + (h - y) * w * 4] for y in range(h)]  # bottom-up
        bgra = b"".join(rows)
        back = b"".join(bytes([bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]]) for i in range(0, len(bgra), 4))
        check(back == rgba, "BMP pixels differ")
    finally:
        app.stop()
    p = Probe("clip-text")
    try:
        text = "Salom, dunyo — ✓ ўзбек"
        p.ok("clipboard_text", text=text)
        for target in ("UTF8_STRING", "text/plain;charset=utf-8"):
            got = sh("xclip", "-selection", "clipboard", "-t", target, "-o", binary=True).decode()
            check(got == text, f"{target}: {got!r}")
    finally:
        p.stop()


@test
def ocr_region_reads_the_text_onto_the_clipboard_without_blocking():
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ocr"))
    import fixtures
    app = Ostrel("ocr")
    try:
        folder = os.path.join(app.home, "ocr")
        sh("/usr/bin/python3", fixtures.__file__, folder)  # Debian's Python has Pillow
        png = os.path.join(folder, "dialog-dark.png")
        with open(os.path.join(folder, "dialog-dark.txt"), encoding="utf-8") as f:
            truth = f.read().splitlines()
        with open(png, "rb") as f:
            b64 = base64.b64encode(f.read()).decode()
        ocr = app.send({"cmd": "ocr_region", "args": {"pngB64": b64}})
        # The main loop serves windows and commands while the text is read.
        other = app.send({"cmd": "driver.windows", "args": {}})
        app.reply(other)
        with app.cond:
            check(ocr not in app.replies, "ocr_region answered before a command sent after it")
        text = app.reply(ocr, timeout=120).get("ok")
        check(isinstance(text, str) and fixtures.line_accuracy(truth, text) >= 0.9, f"read {text!r}")
        got = sh("xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-o", binary=True).decode()
        check(got == text, f"clipboard {got!r}")

        # Uploads waiting on a server that never answers (more of them than
        # there are network workers) do not hold up an OCR: it is answered
        # long before their 30 s time limit.
        server = TestServer(app.home)
        try:
            s = app.call("get_settings")
            s.update(server_url=f"http://127.0.0.1:{server.port}/hang", server_token="tok-silent")
            app.call("set_settings", settings=s)
            blank = base64.b64encode(png_encode(8, 8, bytes([255]) * 8 * 8 * 4)).decode()
            uploads = [app.send({"cmd": "upload_image", "args": {"pngB64": blank}}) for _ in range(20)]
            check(app.reply(app.send({"cmd": "ocr_region", "args": {"pngB64": blank}})).get("ok") == "", "blank OCR")
            with app.cond:
                answered = [u for u in uploads if u in app.replies]
            check(not answered, f"uploads answered before the OCR: {[app.replies[u] for u in answered][:1]}")
        finally:
            server.stop()
    finally:
        app.stop()


@test
def editor_recognise_text_button_copies_the_text():
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ocr"))
    import fixtures
    app = Ostrel("ocr-editor")
    try:
        folder = os.path.join(app.home, "ocr")
        sh("/usr/bin/python3", fixtures.__file__, folder)
        with open(os.path.join(folder, "dialog-light.txt"), encoding="utf-8") as f:
            truth = f.read().splitlines()
        # With the tools, pin and link hidden, the toolbar holds the colour and
        # size triggers, the history buttons, recognise text, copy, save, close.
        settings = app.call("get_settings")
        settings["disabled_tools"] = ["select", "pen", "line", "arrow", "rect", "ellipse", "highlighter", "text",
                                      "blur", "pin", "upload"]
        app.call("set_settings", settings=settings)
        app.call("open_editor_window", path=os.path.join(folder, "dialog-light.png"))
        def editor_window():
            found = sh("xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid), "--name", "Muharrir",
                       check=False).split()
            return max(found, key=lambda w: xwininfo(w)["width"] * xwininfo(w)["height"]) if found else None
        editor = wait_for("the editor window", editor_window, timeout=20)
        shot = os.path.join(folder, "editor.png")

        def painted():  # the page has shown the image and its toolbar
            app.call("driver.screenshot", label="editor", path=shot)
            with open(shot, "rb") as f:
                w, h, rgba = png_rgba(f.read())
            body = rgba[w * 4 * 40:]  # below the title bar
            return len(set(body[i:i + 3] for i in range(0, len(body), 4 * 97))) > 20
        try:
            wait_for("the editor page", painted, timeout=60)
        except AssertionError as e:
            raise AssertionError(f"{e}; {app.stderr()[-3000:]}")
        # The toolbar sits centred 18 px above the bottom at scale 0.8; the
        # recognise-text button is just right of its centre.
        info = xwininfo(editor)
        x, y = info["x"] + info["width"] // 2 + 15, info["y"] + info["height"] - 39
        sh("xdotool", "mousemove", str(x - 2), str(y - 2))
        sh("xdotool", "mousemove", str(x), str(y))
        time.sleep(0.3)
        sh("xdotool", "click", "1")

        def copied():
            got = sh("xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-o", binary=True, check=False)
            text = got.decode(errors="replace")
            return text if fixtures.line_accuracy(truth, text) >= 0.9 else None
        wait_for("the recognised text on the clipboard", copied, timeout=120)
    finally:
        app.stop()


def bus_name_of(pid):
    gd = ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
          "--method"]
    for name in re.findall(r"'(:[0-9.]+)'", sh(*gd, "org.freedesktop.DBus.ListNames")):
        out = sh(*gd, "org.freedesktop.DBus.GetConnectionUnixProcessID", name, check=False)
        if re.search(rf"\b{pid}\b", out):
            return name
    return None


@test
def tray_menu_is_exported_and_its_items_act():
    app = Ostrel("tray")
    try:
        win = app.main_window()
        name = wait_for("the tray on the bus", lambda: bus_name_of(app.proc.pid))
        menu = ["gdbus", "call", "--session", "--dest", name, "--object-path",
                "/org/ayatana/NotificationItem/com_maralvetisko_ostrel/Menu", "--method"]
        layout = sh(*menu, "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
        items = {label: int(i) for i, _, label in re.findall(r"\((\d+), \{[^}]*'label': <(['\"])(.*?)\2>", layout)}
        check(list(items) == ["Oynani ko'rsatish", "Ostrel ol", "Chiqish"], layout)
        item = sh("gdbus", "introspect", "--session", "--dest", name, "--object-path",
                  "/org/ayatana/NotificationItem/com_maralvetisko_ostrel", "--only-properties")
        check("Status = 'Active'" in item, item)
        sh("xdotool", "windowminimize", win)
        wait_for("minimised", lambda: "Iconic" in wm_state(win))
        click = lambda label, check=True: sh(*menu, "com.canonical.dbusmenu.Event", "--", str(items[label]),
                                             "clicked", "<0>", "0", check=check)
        click("Oynani ko'rsatish")
        wait_for("shown again", lambda: "Normal" in wm_state(win))
        click("Chiqish", check=False)  # the program may be gone before it answers
        check(app.proc.wait(timeout=WAIT) == 0, "quit ends with 0")
    finally:
        app.stop()


def settings_file(app):
    return f"{app.env['XDG_CONFIG_HOME']}/com.maralvetisko.ostrel/settings.json"


@test
def token_lives_in_the_secret_service_across_a_restart():
    app = Ostrel("token")
    try:
        s = app.call("get_settings")
        s["server_token"] = "tok-9f3a-maxfiy"
        app.call("set_settings", settings=s)
        with open(settings_file(app)) as f:
            text = f.read()
        check("tok-9f3a-maxfiy" not in text and '"server_token": ""' in text, text)
        stored = sh("secret-tool", "lookup", "app", "ostrel").strip()
        check(stored == "tok-9f3a-maxfiy", f"secret-tool: {stored!r}")
        pid = app.proc.pid
        app.send({"cmd": "relaunch_app", "args": {}})  # no reply: the process image is replaced
        app.wait_event("ostrel://hotkey-status", 2)
        check(app.proc.pid == pid and app.proc.poll() is None, "restarted in place")
        check(app.call("get_settings")["server_token"] == "tok-9f3a-maxfiy", "token after restart")
        s["server_token"] = ""
        app.call("set_settings", settings=s)
        check(sh("secret-tool", "lookup", "app", "ostrel", check=False).strip() == "", "emptied token removed")
    finally:
        app.stop()


@test
def autostart_entry_follows_the_setting():
    app = Ostrel("autostart")
    entry = f"{app.env['XDG_CONFIG_HOME']}/autostart/com.maralvetisko.ostrel.desktop"
    try:
        s = app.call("get_settings")
        for on in (True, False, True):
            s["autostart"] = on
            app.call("set_settings", settings=s)
            check(os.path.exists(entry) == on, f"autostart {on}")
        with open(entry) as f:
            lines = f.read().splitlines()
        exec_lines = [l for l in lines if l.startswith("Exec=")]
        check(exec_lines == ["Exec=" + os.path.realpath(ARGS.ostrel)], exec_lines)
        check("Type=Application" in lines, lines)
    finally:
        app.stop()


def websocket_first_message(port, path="/websockify"):
    """Opens a WebSocket on 127.0.0.1 and returns the first binary message's payload."""
    import socket
    key = base64.b64encode(os.urandom(16)).decode()
    with socket.create_connection(("127.0.0.1", port), timeout=WAIT) as c:
        c.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                   f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                   "Sec-WebSocket-Protocol: binary\r\n\r\n").encode())
        data = b""
        while b"\r\n\r\n" not in data:
            data += c.recv(4096)
        head, data = data.split(b"\r\n\r\n", 1)
        check(head.startswith(b"HTTP/1.1 101"), head)
        while len(data) < 2 or len(data) < 2 + (data[1] & 0x7F):
            data += c.recv(4096)
        return data[2:2 + (data[1] & 0x7F)]


def close_by_title_button_and_alt_f4(display):
    env = dict(os.environ, DISPLAY=display)
    x = lambda *a: subprocess.run(a, env=env, capture_output=True, text=True, timeout=WAIT).stdout  # noqa: E731
    find = lambda title: x("xdotool", "search", "--onlyvisible", "--name", f"^{title}$").split()  # noqa: E731
    term = wait_for("the terminal", lambda: find("Terminal"))[0]
    geo = dict(re.findall(r"(Absolute upper-left [XY]|Width):\s+(-?\d+)", x("xwininfo", "-id", term)))
    _, right, top, _ = map(int, re.findall(r"\d+", x("xprop", "-id", term, "_NET_FRAME_EXTENTS"))[-4:])
    # The close button is the title bar's last, 11 pixels in from the frame's right edge.
    cx = int(geo["Absolute upper-left X"]) + int(geo["Width"]) + right - 11
    cy = int(geo["Absolute upper-left Y"]) - top + top // 2
    x("xdotool", "windowactivate", "--sync", term)
    x("xdotool", "mousemove", str(cx), str(cy), "click", "1")
    wait_for("the terminal closed by its title bar's button", lambda: not find("Terminal"))
    sample = wait_for("the sample window", lambda: find("Namuna oyna"))[0]
    x("xdotool", "windowactivate", "--sync", sample)
    x("xdotool", "key", "alt+F4")
    wait_for("the sample window closed by Alt+F4", lambda: not find("Namuna oyna"))


@test
def make_run_without_a_display_serves_the_desktop_to_a_browser_and_ends_on_ctrl_c():
    import urllib.request
    base, env = new_home("make-run")
    for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    env.update(OSTREL_BIN=ARGS.ostrel, OSTREL_RUN_HOME=f"{base}/run-home", OSTREL_SCREEN="1024x768x24")
    os.makedirs(env["HOME"], exist_ok=True)
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "../.."))
    run = subprocess.Popen(["bash", "scripts/run"], cwd=root, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    lines = []
    try:
        def ready():
            line = run.stdout.readline().decode()
            lines.append(line)
            check(line or run.poll() is None, f"scripts/run ended early: {lines}")
            return "Ctrl+C ends it" in line
        wait_for("scripts/run to be ready", ready, timeout=120)
        check(not [l for l in lines if l.lstrip().startswith("{")], f"protocol lines printed: {lines}")
        url = [re.search(r"http://127\.0\.0\.1:(\d+)/vnc\.html\S*password=(\w+)", l) for l in lines]
        port = int([m for m in url if m][0].group(1))
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/vnc.html", timeout=WAIT) as r:
            check(r.status == 200 and b"noVNC" in r.read(), "noVNC is not served")
        check(websocket_first_message(port).startswith(b"RFB 003."), "no VNC server behind the page")
        shot = [l.split(": ", 2)[2].strip() for l in lines if "main window screenshot:" in l][0]
        with open(shot, "rb") as f:
            check(len(set(zlib.decompress(png_idat(f.read()))[::61])) > 8, "the main window screenshot is flat")
        check(any(f"{base}/run-home/.local/share/com.maralvetisko.ostrel/ostrel-cap-0.png" in l for l in lines), lines)
        # Its window manager acts as a usual one: a title bar's close button and Alt+F4 close windows.
        display = [l.split("virtual display ")[1].strip() for l in lines if "virtual display " in l][0]
        close_by_title_button_and_alt_f4(display)
        run.send_signal(signal.SIGINT)  # what Ctrl+C in the terminal sends it
        check(run.wait(timeout=60) == 0, f"Ctrl+C ended with {run.returncode}")
        check("ostrel: ended" in run.stdout.read().decode(), "no closing line")
        check(os.listdir(env["HOME"]) == [], f"the real home was written: {os.listdir(env['HOME'])}")
        import socket
        try:
            socket.create_connection(("127.0.0.1", port), timeout=5).close()
            raise AssertionError("the desktop is still served after the run")
        except ConnectionRefusedError:
            pass
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()


# ---------------------------------------------------------------- network

class TestServer:
    """tests/servers/http_server.py on 127.0.0.1; ends with the test."""

    def __init__(self, folder, *options):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servers", "http_server.py")
        self.proc = subprocess.Popen(["python3", script, "--log", f"{folder}/requests.jsonl", "--lifetime", "120",
                                      *options], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        ready = json.loads(self.proc.stdout.readline())
        self.port, self.ca = ready["port"], ready["ca"]

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def page_eval(app, js, label="main"):
    r = app.reply(app.send({"cmd": "driver.eval", "args": {"label": label, "js": js}}))
    check("ok" in r, f"driver.eval: {r.get('err')}")
    return r["ok"]


def click_element(app, win, find, label="main"):
    """A real pointer click on the middle of the element the JS expression
    find yields, once it yields one."""
    # Only once the element is what a click there would hit (laid out, not
    # covered by a message or a pop-up).
    point = wait_for(f"the element {find}", lambda: page_eval(app, f"""
        const e = {find};
        if (!e) return null;
        const r = e.getBoundingClientRect();
        const x = r.x + r.width / 2, y = r.y + r.height / 2;
        return e.contains(document.elementFromPoint(x, y)) ? [x, y] : null;""", label))
    sh("xdotool", "mousemove", "--window", win, str(int(point[0])), str(int(point[1])), "click", "1")


def click_page_button(app, win, text):
    click_element(app, win, '[...document.querySelectorAll("button")].find((e) => e.textContent.trim() === %s)'
                  % json.dumps(text))


@test
def editor_cloud_link_button_uploads_and_shows_the_link():
    base, _ = new_home("editor-upload-server")
    server = TestServer(base)
    app = Ostrel("editor-upload")
    try:
        w, h = 64, 48
        image = f"{base}/shot.png"
        with open(image, "wb") as f:
            f.write(png_encode(w, h, pattern_rgba(w, h)))
        s = app.call("get_settings")
        app.main_window()  # up first: a main window mapped late would cover the editor's buttons
        app.call("open_editor_window", path=image)
        # Every message the editor shows, kept: one stays up only 2.6 s, less
        # than a look at the page may take on a loaded machine.
        shown = lambda: page_eval(app, "return (window.__messages ?? []).join('\\n')", label="editor")
        size = wait_for("the editor page", lambda: page_eval(app, "return [innerWidth, innerHeight]", label="editor"))

        def editor_window():  # the client window, not the window manager's frame around it
            for w in sh("xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid), "--name", "Muharrir",
                        check=False).split():
                if [xwininfo(w)["width"], xwininfo(w)["height"]] == size:
                    return w
        win = wait_for("the editor window", editor_window)
        sh("xdotool", "windowactivate", "--sync", win, check=False)
        page_eval(app, """window.__messages = [];
            new MutationObserver(() => {
              const m = document.querySelector(".ed-message-text");
              if (m && window.__messages.at(-1) !== m.textContent) window.__messages.push(m.textContent);
            }).observe(document.body, {subtree: true, childList: true, characterData: true});
            return 1""", label="editor")
        for route, want in [("unauth", 'Upload xato: server 401 Unauthorized: {"error":"bad token"}'),
                            ("ok///", "Link nusxalandi ✓ https://s.test/Ab3")]:
            s.update(server_url=f"http://127.0.0.1:{server.port}/{route}", server_token="tok-editor")
            app.call("set_settings", settings=s)
            # The message line moves the toolbar while it shows: click once it is gone.
            click_element(app, win, """document.querySelector('.ed-message') ? null
                : document.querySelector('button[aria-label^="Cloud-link"]:not(:disabled)')""", "editor")
            try:
                wait_for(f"the editor to show {want!r}", lambda: want in shown())
            except AssertionError as e:
                log = f"{base}/requests.jsonl"
                seen = open(log).read() if os.path.exists(log) else "no request"
                raise AssertionError(f"{e}; messages {shown()!r}; server saw {seen[:500]}; stderr:\n"
                                     f"{app.stderr()[-2000:]}")
        check(sh("xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-o") == "https://s.test/Ab3", "clipboard")
        with open(f"{base}/requests.jsonl") as f:
            seen = [json.loads(l) for l in f]
        check([r["path"] for r in seen] == ["/unauth/upload", "/ok/upload"], seen)
        body = base64.b64decode(seen[1]["body"])
        check(b'filename="ostrel.png"' in body and b"\x89PNG\r\n" in body, body[:300])
    finally:
        app.stop()
        server.stop()


@test
def settings_page_update_installs_the_signed_program_and_restarts_into_it():
    base, env = new_home("update")
    www, prefix = f"{base}/www/ostrel", f"{base}/prefix/bin"
    os.makedirs(www)
    os.makedirs(prefix)
    for key in ("key", "other"):
        sh("minisign", "-G", "-W", "-p", f"{base}/{key}.pub", "-s", f"{base}/{key}.sec")
    program = f"{prefix}/ostrel"
    shutil.copy2(ARGS.ostrel, program)
    with open(ARGS.ostrel, "rb") as f:
        original = f.read()
    marker = f"{base}/new-program-ran"
    with open(f"{www}/new", "w") as f:
        f.write(f'#!/bin/sh\necho "$@" > {marker}\n')

    def sign(key, version):
        sh("minisign", "-S", "-s", f"{base}/{key}.sec", "-m", f"{www}/new", "-x", f"{base}/sig",
           "-t", f"version:{version} platform:linux-x86_64 file:new")
        with open(f"{base}/sig", "rb") as f:
            return base64.b64encode(f.read()).decode()

    def publish(version, signature):
        with open(f"{www}/latest.json", "w") as f:
            json.dump({"version": version, "notes": "", "pub_date": "2026-12-15T00:00:00Z", "platforms": {
                "linux-x86_64": {"url": f"https://127.0.0.1:{server.port}/ostrel/new", "signature": signature}}}, f)

    server = TestServer(base, "--tls", f"{base}/tls", "--files", f"{base}/www")
    with open(f"{base}/key.pub", "rb") as f:
        env.update(OSTREL_UPDATE_HOST=f"127.0.0.1:{server.port}", OSTREL_CA_BUNDLE=server.ca,
                   OSTREL_UPDATE_PUBKEY=base64.b64encode(f.read()).decode())
    app = Lines([program, "--driver"], env, f"{base}/stderr.log")
    try:
        app.wait_event("ostrel://hotkey-status")
        win = wait_for("the main window", lambda: sh("xdotool", "search", "--onlyvisible", "--pid",
                                                     str(app.proc.pid), "--name", "^Ostrel$", check=False).split())[0]
        page_eval(app, "location.assign('app://ostrel/settings'); return 1")
        click_page_button(app, win, "Yangilanish")
        message = lambda: page_eval(app, "return document.querySelector('.update-message')?.textContent ?? null")
        for version, signature, want in [
                ("1.5.3", sign("key", "1.5.3"), "Siz eng so'nggi versiyadasiz (yoki yangilanish yo'q)."),
                ("9.9.9", sign("other", "9.9.9"), "Yangilanishni tekshirib bo'lmadi: yangilanish imzosi tekshiruvdan "
                                                  "o'tmadi: imzo boshqa kalit bilan qo'yilgan"),
                # An old build signed with the release key, offered as a new one.
                ("9.9.9", sign("key", "1.4.0"), "Yangilanishni tekshirib bo'lmadi: yangilanish imzosi tekshiruvdan "
                                                "o'tmadi: imzo boshqa versiya uchun")]:
            publish(version, signature)
            click_page_button(app, win, "Yangilanishni tekshir")
            wait_for(f"the update message {want!r}", lambda: (message() or "").startswith(want))
            with open(program, "rb") as f:
                check(f.read() == original, "the program was left as it was")
        publish("9.9.9", sign("key", "9.9.9"))
        click_page_button(app, win, "Yangilanishni tekshir")
        # The page asks for the restart once installed: the new program runs
        # in place of the old one, with the same arguments.
        ran = wait_for("the new program", lambda: os.path.exists(marker) and open(marker).read())
        check(ran == "--driver\n", ran)
        check(app.proc.wait(timeout=WAIT) == 0, "the new program ended")
        with open(program) as f:
            check(f.read().startswith("#!/bin/sh"), "installed in place")
        check(os.stat(program).st_mode & 0o777 == 0o755, oct(os.stat(program).st_mode))
        check(sorted(os.listdir(prefix)) == ["ostrel"], os.listdir(prefix))
    finally:
        app.stop()
        server.stop()


# ---------------------------------------------------------------- runner

from hardening_tests import HARDENING  # noqa: E402
from own_files_tests import OWN_FILES  # noqa: E402
TESTS += HARDENING
TESTS += OWN_FILES
TESTS += overlay_tests.TESTS
TESTS += editor_tests.TESTS
TESTS += command_line_tests.TESTS
TESTS += session_tests.TESTS


def main():
    global ARGS
    ARGS = harness.parse_args()
    sys.exit(harness.run_tests(TESTS, "platform"))


if __name__ == "__main__":
    main()

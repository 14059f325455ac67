"""Platform tests on a virtual desktop; started by tests/platform/run.sh.
The processes and tools they use live in harness.py.
"""
import argparse
import base64
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import traceback

import harness
import overlay_tests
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
        # The window manager keeps it at or above the minimum.
        sh("xdotool", "windowsize", win, "300", "200")
        wait_for("the refused shrink to settle", lambda: xwininfo(win)["width"] >= 520)
        info = xwininfo(win)
        check(info["width"] >= 520 and info["height"] >= 480, f"shrunk below the minimum: {info}")
    finally:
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
            r = subprocess.run([ARGS.ostrel, "--some", "argument"], env=app.env, capture_output=True, timeout=WAIT)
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
        subprocess.run(["xrdb", "-merge"], input=b"Xft.dpi: 144\n", check=True, timeout=WAIT)
        check(all(m["scale"] == 1.5 for m in p.ok("monitors")), "Xft.dpi 144 is scale 1.5")
    finally:
        p.stop()
        sh("xprop", "-root", "-remove", "RESOURCE_MANAGER", check=False)
        sh("xrandr", "--delmonitor", "LEFT", check=False)
        sh("xrandr", "--delmonitor", "RIGHT", check=False)


@test
def capture_opens_hidden_overlays_on_both_monitors_and_cancel_restores():
    sh("xrandr", "--setmonitor", "LEFT", "1920/508x1080/286+0+0", "none")
    sh("xrandr", "--setmonitor", "*RIGHT", "1920/508x1080/286+1920+0", "screen")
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
        for w, (x, width) in zip(ws, [(0, 1920), (1920, 1920)]):
            check(not w["visible"], f"{w['label']} waits for its page to show it")
            check((w["x"], w["y"], w["width"], w["height"]) == (x, 0, width, 1080), w)
            check(w["page"] == "/overlay" and w["title"] == "Ostrel", w)
            check(w["always_on_top"] and w["skip_taskbar"], w)
            check(not (w["decorations"] or w["resizable"] or w["shadow"]), w)
        check(not sh("xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid), "--name", "^Ostrel$",
                     check=False).split(), "the main window is hidden during the capture")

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
        sh("xrandr", "--delmonitor", "LEFT", check=False)
        sh("xrandr", "--delmonitor", "RIGHT", check=False)


@test
def main_page_capture_button_reaches_the_core_and_opens_the_editor():
    p = Probe("main-page-pattern")
    app = Ostrel("main-page")
    try:
        p.ok("draw_pattern", x=0, y=0, w=400, h=300)  # a flat black desktop would be refused as blank
        main = app.main_window()
        # The page asked the core for the hotkey report when it started.
        wait_for("the page's first commands", lambda: "hotkey" in app.stderr())
        time.sleep(1.5)  # the page paints
        # "Ostrel ol" sits in the wide button under the mode switch.
        sh("xdotool", "mousemove", "--window", main, "200", "265", "click", "1")
        try:
            editor = wait_for("the editor window", lambda: sh(
                "xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid), "--name", "Muharrir",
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
        post = "window.webkit.messageHandlers.core.postMessage"
        wait_for("the page", lambda: call("return document.readyState") == "complete")
        check(call("return window.__OSTREL__.label") == "w", "label")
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
                            ("{shell: 'set_size', args: {width: 'x'}}", "must be a number")]:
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


# ---------------------------------------------------------------- runner

TESTS += overlay_tests.TESTS


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--work", required=True)
    ap.add_argument("-k", dest="pick", default="")
    ARGS = ap.parse_args()
    ARGS.ostrel = os.path.abspath(f"{ARGS.build}/ostrel")
    ARGS.probe = os.path.abspath(f"{ARGS.build}/tests/platform/platform_probe")
    harness.ARGS = ARGS
    passed = failed = 0
    for fn in TESTS:
        if ARGS.pick not in fn.__name__:
            continue
        t0 = time.monotonic()
        try:
            fn()
            passed += 1
            print(f"ok    {fn.__name__} ({time.monotonic() - t0:.1f}s)", flush=True)
        except Exception:
            failed += 1
            print(f"FAIL  {fn.__name__}\n{traceback.format_exc()}", flush=True)
    print(f"platform: {passed} passed, {failed} failed", flush=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()

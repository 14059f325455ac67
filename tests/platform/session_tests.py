"""The program's place in the desktop session: hotkeys pressed and released
in any order, the way back to the main window with and without a tray, pins.
Registered into desktop_tests.py's list."""
import subprocess
import time

from harness import *  # noqa: F401,F403

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


@test
def hotkeys_fire_every_time_whatever_order_the_keys_are_let_go():
    p = Probe("hotkey-order")
    try:
        for accel in ("PrintScreen", "Ctrl+PrintScreen"):
            check("ok" in p.op("hotkey_register", accel=accel), accel)
        # xdotool's key steps for one press, and the hotkey they make.
        orders = [
            ("Ctrl let go first", ["keydown", "ctrl", "keydown", "Print", "keyup", "ctrl", "keyup", "Print"],
             "Ctrl+PrintScreen"),
            ("PrintScreen let go first", ["keydown", "ctrl", "keydown", "Print", "keyup", "Print", "keyup", "ctrl"],
             "Ctrl+PrintScreen"),
            ("PrintScreen alone", ["keydown", "Print", "keyup", "Print"], "PrintScreen"),
        ]
        seen = []
        for _ in range(3):
            for name, steps, accel in orders:
                sh("xdotool", *steps)
                seen += [(accel, "Pressed"), (accel, "Released")]
                p.wait_event("hotkey", len(seen))
                got = [(e["accel"], e["state"]) for e in p.events if e["event"] == "hotkey"]
                check(got == seen, f"after {name}: {got[-6:]}, wanted {seen[-6:]}")
    finally:
        p.stop()


NO_TRAY = "Tizim tray'i (bildirishnoma sohasi) topilmadi"


def xembed_tray(home):
    """tint2 as a bare XEmbed system tray (no taskbar, no strut)."""
    rc = f"{home}/tint2rc"
    with open(rc, "w") as f:
        f.write("panel_items = S\npanel_size = 120 30\npanel_position = bottom right horizontal\n"
                "strut_policy = none\npanel_layer = bottom\nsystray_icon_size = 22\n")
    return subprocess.Popen(["tint2", "-c", rc], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main_text(app):
    return app.call("driver.eval", label="main", js="return document.body.innerText")


@test
def without_a_tray_the_main_window_is_minimised_not_hidden_and_the_page_says_so():
    from overlay_tests import drag, set_settings, wait_overlays_gone, wait_overlays_shown
    for tray in (None, "XEmbed", "StatusNotifier"):
        helper = Probe("tray-helper")
        panel = None
        base, env = new_home("tray")
        try:
            if tray == "XEmbed":
                panel = xembed_tray(base)
            elif tray == "StatusNotifier":
                helper.ok("serve_status_notifier_watcher")
            app = Ostrel("tray", env=env, home=base)
            try:
                # An XEmbed tray's icon is a small window of the program's, titled like the main one.
                win = wait_for("the main window", lambda: [w_ for w_ in sh(
                    "xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid), "--name", "^Ostrel$",
                    check=False).split() if xwininfo(w_)["width"] >= 520][:1])[0]
                shown = tray is not None
                wait_for(f"{tray}: the tray seen", lambda: app.call("driver.tray") == {"shown": shown})
                if tray == "StatusNotifier":
                    wait_for("the icon registered with the watcher", lambda: helper.ok("tray_items"))
                wait_for(f"{tray}: the main page shown", lambda: "Ostrel ol" in main_text(app))
                if shown:
                    check(NO_TRAY not in main_text(app), f"{tray}: the status says {main_text(app)!r}")
                else:
                    wait_for("the status saying the tray is missing", lambda: NO_TRAY in main_text(app))

                def put_away(how):
                    if shown:  # hidden, as ever: the tray brings it back
                        wait_for(f"{tray}: hidden after {how}", lambda: not xwininfo(win)["viewable"]
                                 and "Iconic" not in wm_state(win))
                    else:  # minimised: the taskbar (or a second launch) brings it back
                        wait_for(f"{tray}: minimised after {how}", lambda: "Iconic" in wm_state(win))
                        clients = sh("xprop", "-root", "_NET_CLIENT_LIST")
                        check(hex(int(win))[2:] in clients, f"not among the desktop's windows: {clients}")
                    app.call("show_main")
                    wait_for("back", lambda: xwininfo(win)["viewable"] and "Normal" in wm_state(win))

                helper.ok("wm_delete", xid=int(win))
                put_away("its close button")
                # A cycle that ends with an output leaves the windows it hid as they were put away.
                set_settings(app, capture_mode="region", quick_copy=True, preselect_auto_open=False)
                app.call("capture_now")
                wait_overlays_shown(app, 1)
                drag(100, 100, 300, 200)
                wait_overlays_gone(app)
                put_away("a quick copy")
                check(main_text(app).count(NO_TRAY) == (0 if shown else 1), main_text(app))
            finally:
                app.stop()
        finally:
            helper.stop()
            if panel:
                panel.terminate()
                panel.wait()


@test
def a_new_pin_opens_over_its_region_and_takes_the_keys():
    """At the region's place and size, with the keys; also where WebKit zooms
    the pages by a font DPI of 144 (a page pixel is 1.5 screen pixels)."""
    from overlay_tests import set_settings
    p = Probe("pin-patterns")
    try:
        p.ok("draw_pattern", x=0, y=0, w=900, h=700, lower=True)
        for dpi in (None, 144):
            if dpi:
                subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n".encode(), check=True, timeout=WAIT)
            app = Ostrel("pin")
            try:
                app.main_window()
                set_settings(app, capture_mode="region", quick_copy=False, preselect_auto_open=False)
                # Corners on the 1.5 grid, so the page can hit them exactly.
                for region in ((231, 171, 330, 189), (639, 420, 159, 120)):
                    open_pin_and_close_it(app, region)
            finally:
                app.stop()
                if dpi:
                    sh("xprop", "-root", "-remove", "RESOURCE_MANAGER", check=False)
    finally:
        p.stop()


def open_pin_and_close_it(app, region):
    from overlay_tests import drag, wait_overlays_gone, wait_overlays_shown
    x, y, w, h = region
    app.call("capture_now")
    wait_overlays_shown(app, 1)
    drag(x, y, x + w, y + h)
    wait_for("the editor's surface ready", lambda: app.call(
        "driver.eval", label="overlay-0",
        js="return performance.getEntriesByName('ostrel:surface-ready').length > 0"), timeout=60)
    # A real click on the Pin button (the overlay covers the screen from 0, 0),
    # in screen pixels: page pixels times the page's zoom.
    at = wait_for("the Pin button", lambda: app.call("driver.eval", label="overlay-0", js="""
        const e = document.querySelector("[aria-label='Ekranga qada (Pin)']");
        if (!e) return null;
        const r = e.getBoundingClientRect();
        const x = r.x + r.width / 2, y = r.y + r.height / 2, zoom = outerWidth / innerWidth;
        return e.contains(document.elementFromPoint(x, y)) ? [x * zoom, y * zoom] : null;"""))
    sh("xdotool", "mousemove", str(int(at[0])), str(int(at[1])), "click", "1")
    wait_overlays_gone(app)
    pin = wait_for("the pin window", lambda: [w_ for w_ in app.call("driver.windows")
                                              if w_["label"].startswith("pin-") and w_["visible"]])[0]
    pin_xid = wait_for("the pin on the screen", lambda: sh(
        "xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid), "--name", "^Ostrel — Pin$",
        check=False).split())[0]
    placed = lambda: tuple(xwininfo(pin_xid)[k] for k in ("x", "y", "width", "height"))  # noqa: E731
    wait_for(f"the pin over its region {region}", lambda: placed() == region)
    wait_for("the keys at the pin", lambda: active_window() == int(pin_xid))
    wait_for("the pin's page showing its image, with the keys", lambda: app.call(
        "driver.eval", label=pin["label"],
        js="return !!document.querySelector('.pin-image') && document.hasFocus()"))
    sh("xdotool", "key", "Escape")
    wait_for("Esc closed the pin", lambda: not [w_ for w_ in app.call("driver.windows")
                                               if w_["label"] == pin["label"]])

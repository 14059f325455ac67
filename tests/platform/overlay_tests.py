"""The overlay page in the real program: PrintScreen, the frozen screens on two
monitors, selection by pointer and keys, the clipboard and the history folder.
Registered into desktop_tests.py's list."""
import base64
import glob
import os
import shutil
import time

from harness import *  # noqa: F401,F403

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


LEFT = (0, 0, 1920, 1080)
RIGHT = (1920, 0, 1920, 1080)


def screen(p, x, y, w, h):
    """What the screen shows in a rectangle, RGBA."""
    return base64.b64decode(p.ok("pixels", x=x, y=y, w=w, h=h))


def overlays(app):
    return [w for w in app.call("driver.windows") if w["label"].startswith("overlay-")]


def wait_overlays_shown(app, n):
    """Until n overlays show their pages (not only the shell's cover)."""
    def shown():
        ws = overlays(app)
        return ws if len(ws) == n and all(w["visible"] and not w["covered"] for w in ws) else None
    try:
        return wait_for(f"{n} overlays shown", shown)
    except AssertionError as e:
        raise AssertionError(f"{e}; windows {app.call('driver.windows')}; stderr:\n{app.stderr()[-3000:]}")


def wait_overlays_gone(app):
    try:
        wait_for("the overlays closed", lambda: not overlays(app))
    except AssertionError as e:
        raise AssertionError(f"{e}; stderr:\n{app.stderr()[-3000:]}")


def focus_log(app):
    path = f"{app.env['XDG_CONFIG_HOME']}/com.maralvetisko.ostrel/overlay-focus.log"
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def wait_overlays_ready(app, labels, since):
    """Until each overlay has finished its start-up (its "overlay-open" focus
    step, written once it takes keys with its new state) after the focus log
    had `since` characters: a key sent before may land on another overlay
    that claims the focus after it."""
    def ready():
        log = focus_log(app)[since:]
        return all(f"label={label} step=overlay-open " in log for label in labels)
    try:
        wait_for(f"{', '.join(labels)} ready", ready)
    except AssertionError as e:
        raise AssertionError(f"{e}; focus log:\n{focus_log(app)[since:][-3000:]}")


def open_overlays(app, labels):
    """Print, then until each overlay shows its page and has finished its start;
    returns where the focus log stood before."""
    since = len(focus_log(app))
    sh("xdotool", "key", "Print")
    wait_overlays_shown(app, len(labels))
    wait_overlays_ready(app, labels, since)
    return since


def quick_copy_in_the_background(p, app):
    """A pattern at (100, 80), the program in the background copying each
    region at once and the pointer out of the way; returns the left monitor's screen."""
    p.ok("draw_pattern", x=100, y=80, w=300, h=200, lower=True)
    app.main_window()
    set_settings(app, capture_mode="region", quick_copy=True, preselect_auto_open=False)
    app.call("dismiss_to_background")
    sh("xdotool", "mousemove", "1900", "1000")
    return screen(p, *LEFT)


def in_the_pattern(left):
    """The region the tests choose over the pattern: 200 x 120 at (150, 100) of the left monitor."""
    return b"".join(left[((100 + j) * 1920 + 150) * 4:((100 + j) * 1920 + 350) * 4] for j in range(120))


def main_shown(app):
    # Without a tray (as on this desktop) the main window goes to the taskbar
    # minimised instead of hiding: either way it is out of the user's way.
    return any(w["label"] == "main" and w["visible"] and not w.get("minimized")
               for w in app.call("driver.windows"))


def clipboard_rgba():
    return png_rgba(sh("xclip", "-selection", "clipboard", "-t", "image/png", "-o", binary=True))


def clear_clipboard():
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=b"-", check=True, timeout=WAIT)


def wait_clipboard_image():
    def image():
        targets = sh("xclip", "-selection", "clipboard", "-t", "TARGETS", "-o", check=False).split()
        return "image/png" in targets
    wait_for("an image on the clipboard", image)
    return clipboard_rgba()


def overlay_xid(app, label):
    """The X window of an overlay, found by its place on the screen."""
    x = {"overlay-0": LEFT[0], "overlay-1": RIGHT[0]}[label]
    for win in sh("xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid), "--name", "^Ostrel$",
                  check=False).split():
        info = xwininfo(win)
        if info["x"] == x and info["width"] == 1920:
            return win
    raise AssertionError(f"no X window for {label}")


def history_images(app, save_dir):
    return sorted(glob.glob(f"{save_dir}/ostrel-*.png"))


def set_settings(app, **changes):
    s = app.call("get_settings")
    s.update(changes)
    app.call("set_settings", settings=s)


def drag(x0, y0, x1, y1):
    sh("xdotool", "mousemove", str(x0), str(y0), "mousedown", "1")
    sh("xdotool", "mousemove", str((x0 + x1) // 2), str((y0 + y1) // 2))
    sh("xdotool", "mousemove", str(x1), str(y1), "mouseup", "1")


def shows_dimmed(p, x, y, w, h, src):
    """Whether the screen shows src (RGBA of that rectangle) under the 45 % dim."""
    shown = screen(p, x, y, w, h)
    worst = max(abs(shown[i] - round(src[i] * 0.55)) for i in range(0, len(src), 4 * 5 + 1) if i % 4 != 3)
    return worst <= 2


@test
def each_capture_shows_the_screen_as_it_is_now_not_the_last_one():
    """Overlay windows are kept between captures, and with them the shell's
    picture of the frame and the page: a second capture after the screen
    changed shows the new screen, first under the shell's cover, then in the page."""
    two_monitors()
    p = Probe("overlay-refresh")
    app = Ostrel("overlay-refresh")
    try:
        app.main_window()
        set_settings(app, capture_mode="region", quick_copy=True, preselect_auto_open=False)
        app.call("dismiss_to_background")
        sh("xdotool", "mousemove", "1900", "1000")
        spots = [(1920 + 300, 300, 64, 48), (700, 500, 64, 48)]
        for n, (x, y, w, h) in enumerate(spots):
            p.ok("draw_pattern", x=x, y=y, w=w, h=h, lower=True)
            src = screen(p, x, y, w, h)
            sh("xdotool", "key", "Print")
            wait_for(f"capture {n + 1} showing the new picture under the dim", lambda: shows_dimmed(p, x, y, w, h, src))
            wait_overlays_shown(app, 2)
            check(shows_dimmed(p, x, y, w, h, src), f"capture {n + 1}: the page shows the same picture")
            sh("xdotool", "key", "Escape")
            wait_overlays_gone(app)
            wait_for("the screen back", lambda: screen(p, x, y, w, h) == src)
    finally:
        app.stop()
        p.stop()
        one_screen()


@test
def a_drag_made_on_the_cover_before_the_page_is_ready_is_the_region_chosen():
    """The shell shows the frozen frame before the page can hear the pointer;
    a quick drag made meanwhile is carried on by the page when it takes over."""
    two_monitors()
    p = Probe("cover-drag")
    app = Ostrel("cover-drag")
    try:
        before = quick_copy_in_the_background(p, app)
        on_cover = False
        # The drag must begin and end while the cover is up; a page that was
        # ready first takes the drag itself, and the test tries again.
        for _ in range(4):
            clear_clipboard()
            sh("xdotool", "key", "Print")
            wait_for("the cover up", lambda: any(w["label"] == "overlay-0" and w["visible"] and w["covered"]
                                                 for w in overlays(app)))
            drag(150, 100, 350, 220)
            on_cover = any(w["label"] == "overlay-0" and w["covered"] for w in overlays(app))
            w, h, got = wait_clipboard_image()
            wait_overlays_gone(app)
            check((w, h) == (200, 120) and got == in_the_pattern(before),
                  f"clipboard {w}x{h} differs from the dragged region")
            if on_cover:
                break
            time.sleep(1)
        check(on_cover, "the page was ready before a drag could be made on the cover")
        last = app.call("get_last_region")
        check((last["x"], last["y"], last["width"], last["height"]) == (150, 100, 200, 120), last)
    finally:
        app.stop()
        p.stop()
        one_screen()


@test
def a_page_parked_while_its_web_process_is_busy_is_taken_at_its_monitors_size():
    """Parked, an overlay's view is a pixel's size; taken, its new size reaches
    the web process only once the pixel's has been acknowledged there. With the
    page's process busy as the capture ends and the next one begun meanwhile,
    the page still starts at its monitor's size and a drag chooses its region."""
    two_monitors()
    p = Probe("parked-busy")
    app = Ostrel("parked-busy")
    try:
        before = quick_copy_in_the_background(p, app)
        open_overlays(app, ["overlay-0", "overlay-1"])
        # The web process busy from before the pages are parked until after the next capture has taken them.
        busy = app.send({"cmd": "driver.eval", "args": {
            "label": "overlay-0", "js": "const t = performance.now(); while (performance.now() - t < 2500);"}})
        for label in ("overlay-0", "overlay-1"):
            app.call("close_overlay", label=label)
        clear_clipboard()
        sh("xdotool", "key", "Print")
        wait_overlays_shown(app, 2)
        app.reply(busy)
        for label in ("overlay-0", "overlay-1"):
            sizes = app.call("driver.eval", label=label,
                             js="return performance.getEntriesByName('ostrel:unparked').map((m) => m.detail);")
            check(sizes[-1] == {"width": 1920, "height": 1080}, f"{label} heard of its window at {sizes}")
        drag(150, 100, 350, 220)
        w, h, got = wait_clipboard_image()
        check((w, h) == (200, 120) and got == in_the_pattern(before),
              f"clipboard {w}x{h} differs from the dragged region")
        wait_overlays_gone(app)
    finally:
        app.stop()
        p.stop()
        one_screen()


@test
def print_freezes_both_monitors_and_a_region_is_chosen_copied_and_remembered():
    two_monitors()
    p = Probe("overlay-patterns")
    app = Ostrel("overlay")
    try:
        p.ok("draw_pattern", x=100, y=80, w=300, h=200, lower=True)
        p.ok("draw_pattern", x=1920 + 100, y=880, w=256, h=160, lower=True)  # below the main window
        app.main_window()
        set_settings(app, capture_mode="region", quick_copy=True, preselect_auto_open=False)
        save_dir = app.call("get_settings")["save_dir"]
        sh("xdotool", "mousemove", "1900", "1000")
        before = {r: screen(p, *r) for r in (LEFT, RIGHT)}

        # Each overlay shows its own monitor's frame under the 45 % dim; Escape
        # cancels and brings the main window back.
        sh("xdotool", "key", "Print")
        wait_overlays_shown(app, 2)
        for (mx, _, _, _), (x, y, w, h) in [(LEFT, (200, 100, 200, 150)), (RIGHT, (1920 + 110, 890, 200, 140))]:
            src = before[LEFT if mx == 0 else RIGHT]

            def dimmed():
                shown = screen(p, x, y, w, h)
                return max(abs(shown[(j * w + i) * 4 + c] - round(src[((y + j) * 1920 + x - mx + i) * 4 + c] * 0.55))
                           for j in range(0, h, 7) for i in range(0, w, 5) for c in range(3)) <= 2
            wait_for(f"the overlay at {mx} showing its monitor's frame under the dim", dimmed)
        sh("xdotool", "key", "Escape")
        wait_overlays_gone(app)
        wait_for("the main window back", lambda: main_shown(app))
        app.wait_event("ostrel://cancelled")
        # The main page shows itself too when it hears of the cancel: let that
        # land before the next capture hides it.
        wait_for("the main page told", lambda: "Bekor qilindi" in app.call(
            "driver.eval", label="main", js="return document.body.innerText"))

        # A drag on the second monitor with quick copy: exactly that region, at
        # physical resolution, on the clipboard and in the history folder.
        clear_clipboard()
        sh("xdotool", "key", "Print")
        wait_overlays_shown(app, 2)
        drag(1920 + 60, 870, 1920 + 260, 990)
        wait_overlays_gone(app)
        w, h, got = wait_clipboard_image()
        src = before[RIGHT]
        want = b"".join(src[((870 + j) * 1920 + 60) * 4:((870 + j) * 1920 + 260) * 4] for j in range(120))
        check((w, h) == (200, 120) and got == want, f"clipboard {w}x{h} differs from the screen")
        saved = wait_for("the history copy", lambda: history_images(app, save_dir))
        with open(saved[-1], "rb") as f:
            check(png_rgba(f.read()) == (w, h, got), "the history copy is the same image")
        check(not main_shown(app), "quick copy leaves the program in the background")
        last = app.call("get_last_region")
        check(last == {"label": "overlay-1", "x": 60, "y": 870, "width": 200, "height": 120,
                       "phys_width": 1920, "phys_height": 1080}, last)

        # The remembered region is preselected; Ctrl+C on its overlay copies it.
        clear_clipboard()
        since = len(focus_log(app))
        sh("xdotool", "key", "Print")
        wait_overlays_shown(app, 2)
        wait_overlays_ready(app, ["overlay-0", "overlay-1"], since)
        sh("xdotool", "windowfocus", "--sync", overlay_xid(app, "overlay-1"))
        sh("xdotool", "key", "ctrl+alt+c")
        wait_for("the keys at overlay-1", lambda: "label=overlay-1 step=birinchi-keydown " in focus_log(app)[since:])
        time.sleep(0.3)  # what a commit would have closed by now
        check(len(overlays(app)) == 2, "Ctrl+Alt+C does not commit")
        sh("xdotool", "key", "ctrl+c")
        wait_overlays_gone(app)
        check(wait_clipboard_image() == (w, h, got), "Ctrl+C copied the preselection")
        wait_for("a second history copy", lambda: len(history_images(app, save_dir)) == 2)

        # The last-region hotkey: one overlay that commits and copies the region by itself.
        set_settings(app, quick_copy=False)
        clear_clipboard()
        sh("xdotool", "key", "ctrl+Print")
        check(wait_clipboard_image() == (w, h, got), "the last region, copied without input")
        ws = overlays(app)
        check([o["label"] for o in ws] == ["overlay-1"], ws)
        app.call("close_overlay", label="overlay-1")
        wait_overlays_gone(app)

        # Window pick (a capture from the main page or the tray): the window
        # under the pointer, its whole frame.
        set_settings(app, capture_mode="window", quick_copy=True)
        p.ok("window_create", label="pick", title="Tanlanadigan oyna", x=500, y=300, width=400, height=300,
             blank=True)
        frame = wait_for("the window in the list", lambda: [
            c for c in app.call("list_capture_windows") if c["title"] == "Tanlanadigan oyna"])[0]
        def settled():  # the window drawn and still: two looks 0.3 s apart agree
            first = screen(p, *LEFT)
            time.sleep(0.3)
            return first == screen(p, *LEFT)
        wait_for("the window drawn", settled)
        now = screen(p, *LEFT)
        clear_clipboard()
        sh("xdotool", "mousemove", "1900", "1000")
        app.call("capture_now")
        wait_overlays_shown(app, 2)
        sh("xdotool", "mousemove", str(frame["x"] + 50), str(frame["y"] + 60))
        sh("xdotool", "mousemove", str(frame["x"] + 60), str(frame["y"] + 70))
        time.sleep(0.2)
        sh("xdotool", "click", "1")
        wait_overlays_gone(app)
        pw, ph, picked = wait_clipboard_image()
        fx, fy = frame["x"], frame["y"]
        want = b"".join(now[((fy + j) * 1920 + fx) * 4:((fy + j) * 1920 + fx + pw) * 4] for j in range(ph))
        check((pw, ph) == (frame["width"], frame["height"]) and picked == want,
              f"picked {pw}x{ph}, the window's frame is {frame}")
    finally:
        app.stop()
        p.stop()
        one_screen()



def clipboard_text():
    return sh("xclip", "-selection", "clipboard", "-o", check=False)


@test
def ctrl_c_on_an_overlay_that_copies_nothing_leaves_the_clipboard_alone():
    """With nothing chosen, or a region under 3 x 3, Ctrl+C copies nothing; the
    engine's own copy (an empty selection) must not replace what the user had."""
    app = Ostrel("copy-nothing")
    try:
        app.main_window()
        set_settings(app, capture_mode="region", quick_copy=False, preselect_auto_open=False)
        sh("xdotool", "mousemove", "1900", "1000")
        for case, region in [("nothing chosen", None), ("a region of 2 x 2", (300, 300, 302, 302))]:
            subprocess.run(["xclip", "-selection", "clipboard", "-i"], input="foydalanuvchi matni".encode(),
                           check=True, timeout=WAIT)
            since = open_overlays(app, ["overlay-0"])
            if region:
                drag(*region)
            sh("xdotool", "key", "ctrl+c")
            wait_for("the keys at the overlay", lambda: "step=birinchi-keydown " in focus_log(app)[since:])
            # The page has handled the key (and the engine its default) before it answers this.
            app.call("driver.eval", label="overlay-0", js="return 1")
            check(clipboard_text() == "foydalanuvchi matni", f"{case}: the clipboard holds {clipboard_text()!r}")
            check(len(overlays(app)) == 1, f"{case}: Ctrl+C closed the overlay")
            sh("xdotool", "key", "Escape")
            wait_overlays_gone(app)
    finally:
        app.stop()


@test
def the_overlay_with_the_remembered_region_else_the_one_under_the_pointer_takes_the_keys():
    """Every overlay asks for the keyboard as it opens; the one holding the
    remembered region gets it wherever the pointer is, so Enter takes that
    region; without one, the overlay under the pointer gets it."""
    two_monitors()
    p = Probe("focus-claim")
    app = Ostrel("focus-claim")
    try:
        before = quick_copy_in_the_background(p, app)

        # No region remembered: the overlay under the pointer.
        for label, (x, y) in [("overlay-1", (1920 + 900, 500)), ("overlay-0", (900, 500))]:
            sh("xdotool", "mousemove", str(x), str(y))
            open_overlays(app, ["overlay-0", "overlay-1"])
            wait_for(f"{label} active", lambda: active_window() == int(overlay_xid(app, label)))
            sh("xdotool", "key", "Escape")
            wait_overlays_gone(app)

        # The region on the left monitor: Enter takes it, the pointer on either.
        app.call("set_last_region", region={"label": "overlay-0", "x": 150, "y": 100, "width": 200, "height": 120,
                                            "phys_width": 1920, "phys_height": 1080})
        want = in_the_pattern(before)
        for n, (x, y) in enumerate([(900, 500), (1920 + 900, 500), (900, 500)]):
            sh("xdotool", "mousemove", str(x), str(y))
            clear_clipboard()
            open_overlays(app, ["overlay-0", "overlay-1"])
            wait_for(f"try {n + 1}: overlay-0 active", lambda: active_window() == int(overlay_xid(app, "overlay-0")))
            sh("xdotool", "key", "Return")
            wait_overlays_gone(app)
            w, h, got = wait_clipboard_image()
            check((w, h) == (200, 120) and got == want, f"try {n + 1}: Enter copied {w}x{h}, not the remembered region")
    finally:
        app.stop()
        p.stop()
        one_screen()


@test
def at_every_scale_each_overlay_covers_its_monitor_and_crops_at_full_resolution():
    """At GDK_SCALE 1 and 2 and at a fractional font DPI (where WebKit zooms
    the page by 1.5), each overlay covers its monitor exactly, shows the frozen frame pixel for pixel under the dim, keeps
    its hint inside, and a drag far from the top-left corner is copied at the
    screen's full resolution."""
    two_monitors()
    p = Probe("scales")
    try:
        spot = (1920 + 1400, 700, 400, 300)  # the right monitor's bottom-right corner
        p.ok("draw_pattern", x=spot[0], y=spot[1], w=spot[2], h=spot[3], lower=True)
        # The screen before any program window is on it: what a capture freezes (it hides them).
        src = screen(p, *spot)
        before = screen(p, *RIGHT)
        for case, gdk_scale, dpi in [("scale 1", None, None), ("GDK_SCALE=2", "2", None), ("Xft.dpi 144", None, "144")]:
            if dpi:
                subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n".encode(), check=True, timeout=WAIT)
            home, env = new_home("scales")
            if gdk_scale:
                env["GDK_SCALE"] = gdk_scale
            app = Ostrel("scales", env=env, home=home)
            try:
                app.main_window()
                set_settings(app, capture_mode="region", quick_copy=True, preselect_auto_open=False)
                app.call("dismiss_to_background")
                sh("xdotool", "mousemove", "1900", "1000")
                clear_clipboard()
                open_overlays(app, ["overlay-0", "overlay-1"])
                for label, (mx, my, mw, mh) in [("overlay-0", LEFT), ("overlay-1", RIGHT)]:
                    info = xwininfo(overlay_xid(app, label))
                    check((info["x"], info["y"], info["width"], info["height"]) == (mx, my, mw, mh),
                          f"{case}: {label} is at {info}, its monitor at {(mx, my, mw, mh)}")
                    page = app.call("driver.eval", label=label, js=(
                        "const r = document.querySelector('.ov-hint').getBoundingClientRect();"
                        "return [r.left, r.right, r.top, innerWidth, innerHeight, outerWidth, outerHeight, devicePixelRatio]"))
                    left, right, top, iw, ih, ow, oh, dpr = page
                    check(left >= 0 and right <= iw and top >= 0 and (ow * dpr, oh * dpr) == (mw, mh),
                          f"{case}: {label}'s page and hint (left, right, top, width, height, ratio) {page}")
                check(shows_dimmed(p, *spot, src), f"{case}: the frame is not shown pixel for pixel")
                # Corners on every scale's grid: a page pixel is 1, 2 or 1.5 screen pixels.
                drag(1920 + 1452, 720, 1920 + 1752, 924)
                wait_overlays_gone(app)
                w, h, got = wait_clipboard_image()
                want = b"".join(before[((720 + j) * 1920 + 1452) * 4:((720 + j) * 1920 + 1752) * 4] for j in range(204))
                check((w, h) == (300, 204) and got == want, f"{case}: copied {w}x{h}, not the 300x204 dragged")
            finally:
                app.stop()
                if dpi:
                    sh("xprop", "-root", "-remove", "RESOURCE_MANAGER", check=False)
    finally:
        p.stop()
        one_screen()


@test
def an_empty_desktop_is_captured_and_a_failed_cycle_comes_back_with_a_notification():
    p = Probe("notifications")
    app = Ostrel("empty-desktop")
    try:
        p.ok("serve_notifications")
        # In the tray on an empty black desktop: a uniform screen is a real one.
        p.ok("wm_delete", xid=int(app.main_window()))
        wait_for("the main window closed to the tray", lambda: not main_shown(app))
        sh("xdotool", "key", "Print")
        wait_overlays_shown(app, 1)
        check("yakrang" not in app.stderr(), app.stderr())
        sh("xdotool", "key", "Escape")
        wait_overlays_gone(app)

        # A cycle whose worker fails (no place for the frames) shows the hidden
        # windows again and says why; the diagnostic line stays, no event is sent.
        folder = f"{app.env['XDG_DATA_HOME']}/com.maralvetisko.ostrel"
        shutil.rmtree(folder)
        with open(folder, "w") as f:
            f.write("not a folder")
        app.call("show_main")
        wait_for("the main window shown", lambda: main_shown(app))
        events = len(app.events)
        sh("xdotool", "key", "Print")
        app.wait_stderr("capture (core) xato: saqlash: ")
        wait_for("the main window back", lambda: main_shown(app))
        sent = wait_for("a notification", lambda: p.ok("notifications"))
        check(len(sent) == 1 and sent[0]["summary"] == "Ostrel"
              and sent[0]["body"].startswith("Skrinshot olinmadi: saqlash: ")
              and sent[0]["body"].endswith("(os error 20)"), sent)
        check(sent[0]["body"][len("Skrinshot olinmadi: "):] in app.stderr(), "the same text as the diagnostic line")
        check(len(app.events) == events, [e["event"] for e in app.events[events:]])
    finally:
        app.stop()
        p.stop()

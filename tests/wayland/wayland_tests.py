"""The Wayland backend in the real program, on a headless sway of its own:
PrintScreen through sway's IPC, the grab through screencopy, the overlays on
layer-shell surfaces, the clipboard through data control. Keys come from
wtype, the pointer from virtual_pointer, the screen from grim, the clipboard
from wl-paste. Run by tests/wayland/run.sh."""
import glob
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform"))
import harness  # noqa: E402
from harness import (WAIT, Ostrel, check, new_home, png_encode, png_rgba, wait_for)  # noqa: E402
from overlay_tests import (focus_log, overlays, set_settings, wait_overlays_gone, wait_overlays_ready,  # noqa: E402
                           wait_overlays_shown)

ARGS = None
TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


def tile_png():
    """A 61 x 37 tile that repeats into a busy, opaque background."""
    w, h = 61, 37
    px = bytearray()
    for y in range(h):
        for x in range(w):
            px += bytes([(x * 7 + y * 3) & 255, (x * 2 + y * 11) & 255, ((x ^ y) * 5) & 255, 255])
    return png_encode(w, h, bytes(px))


def end_process(proc):
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()


def ppm_rgba(data):
    """A binary PPM (P6, 8 bits) as (w, h, RGBA)."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    check(fields[0] == b"P6" and fields[3] == b"255", f"not an 8-bit PPM: {fields}")
    w, h = int(fields[1]), int(fields[2])
    rgb = data[pos + 1:pos + 1 + w * h * 3]
    out = bytearray(b"\xff" * (w * h * 4))
    for c in range(3):
        out[c::4] = rgb[c::3]
    return w, h, bytes(out)


class Sway:
    """A headless sway with `outputs` outputs of 1920 x 1080 side by side (or
    `size`, in physical pixels, at `scale`), a virtual keyboard kept alive and
    a virtual pointer (which moves in the logical layout)."""

    def __init__(self, name, outputs=1, size=(1920, 1080), config="", scale=1):
        self.dir = f"{ARGS.work}/{name}-sway"
        run = f"{self.dir}/run"
        os.makedirs(run, mode=0o700)
        with open(f"{self.dir}/tile.png", "wb") as f:
            f.write(tile_png())
        with open(f"{self.dir}/config", "w") as f:
            f.write("xwayland disable\nmouse_warping none\nfocus_follows_mouse no\ndefault_border none\n"
                    f"output * bg {self.dir}/tile.png tile\n" + config)
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK")}
        env.update(XDG_RUNTIME_DIR=run, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                   WLR_RENDERER="pixman", WLR_HEADLESS_OUTPUTS="1")
        self.log = open(f"{self.dir}/sway.log", "wb")
        self.proc = subprocess.Popen(["sway", "-c", f"{self.dir}/config"], env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        sock = wait_for("sway's IPC socket", lambda: glob.glob(f"{run}/sway-ipc.*.sock"))[0]
        display = wait_for("sway's Wayland socket", lambda: [p for p in glob.glob(f"{run}/wayland-*")
                                                            if not p.endswith(".lock")])[0]
        self.vars = {"WAYLAND_DISPLAY": display, "SWAYSOCK": sock}
        self.env = dict(env, **self.vars)
        for _ in range(outputs - 1):
            self.msg("create_output")
        self.size = size
        self.outputs = []
        for i in range(outputs):
            out = f"HEADLESS-{i + 1}"
            self.msg("output", out, "mode", f"{size[0]}x{size[1]}", "scale", str(scale),
                     "pos", str(int(i * size[0] / scale)), "0")
            self.outputs.append(out)
        self.width, self.height = int(size[0] / scale) * outputs, int(size[1] / scale)
        wait_for("the outputs laid out", lambda: len(self.msg_json("get_outputs")) == outputs
                 and all(o["rect"]["width"] == int(size[0] / scale) for o in self.msg_json("get_outputs")))
        try:
            wait_for("the background drawn", lambda: len(set(self.grab()[2][::4001])) > 8)
        except AssertionError as e:
            self.stop()
            with open(f"{self.dir}/sway.log", errors="replace") as f:
                raise AssertionError(f"{e}; sway:\n{f.read()[-3000:]}")
        # Keys from one-off wtype runs are lost unless a virtual keyboard stays.
        self.keyboard = subprocess.Popen(["wtype", "-"], stdin=subprocess.PIPE, env=self.env)
        self.pointer = subprocess.Popen([f"{ARGS.build}/tests/wayland/virtual_pointer"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, env=self.env)

    def msg(self, *args):
        r = subprocess.run(["swaymsg", *args], env=self.env, capture_output=True, timeout=WAIT)
        check(r.returncode == 0, f"swaymsg {' '.join(args)}: {r.stdout.decode()} {r.stderr.decode()}")
        return r.stdout.decode()

    def msg_json(self, kind):
        import json
        return json.loads(self.msg("-r", "-t", kind))

    def key(self, *args):
        subprocess.run(["wtype", *args], env=self.env, check=True, timeout=WAIT)

    def point(self, line):
        self.pointer.stdin.write((line + "\n").encode())
        self.pointer.stdin.flush()
        check(self.pointer.stdout.readline().strip() == b"ok", f"virtual pointer: {line}")

    def move(self, x, y):
        self.point(f"move {x} {y} {self.width} {self.height}")

    def park(self):
        """The cursor where no test looks: sway draws it into frames."""
        self.move(self.width - 4, self.height - 4)

    def drag(self, x0, y0, x1, y1, quick=False, before_up=None):
        """quick: the first move comes with the press, before anything could answer it.
        before_up: called once the pointer is at (x1, y1), the button still down."""
        self.move(x0, y0)
        self.point("down")
        for i in (1, 2, 3):
            if i > 1 or not quick:
                time.sleep(0.05)
            self.move(x0 + (x1 - x0) * i // 3, y0 + (y1 - y0) * i // 3)
        time.sleep(0.05)
        if before_up:
            before_up()
        self.point("up")

    def go_on(self, x, y, dx, dy):
        """The pointer from (x, y) on by (dx, dy), as a hand goes on after a release."""
        self.move(x + dx, y + dy)

    def grab(self, output=None):
        """The screen (or one output) as grim sees it: (w, h, RGBA)."""
        r = subprocess.run(["grim", "-t", "ppm", *(["-o", output] if output else []), "-"],
                           env=self.env, capture_output=True, timeout=WAIT)
        check(r.returncode == 0, f"grim: {r.stderr.decode()}")
        return ppm_rgba(r.stdout)

    def stop(self):
        # What sway started (swaybg) is not ended with it: ended here by id.
        try:
            with open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children") as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            children = []
        for pid in children:
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        for p in (getattr(self, "pointer", None), getattr(self, "keyboard", None)):
            if not p:
                continue
            p.stdin.close()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
        end_process(self.proc)
        self.log.close()


def start_ostrel(sway, name, extra=None):
    home, env = new_home(name)
    env = {k: v for k, v in env.items() if k not in ("DISPLAY", "GDK_BACKEND")}
    env.update(sway.vars, **(extra or {}))
    if os.environ.get("OSTREL_TRACE"):
        env["OSTREL_TRACE"] = "1"
    return Ostrel(name, env=env, home=home)


def crop(image, x, y, w, h):
    width, _, px = image
    return b"".join(px[((y + j) * width + x) * 4:((y + j) * width + x + w) * 4] for j in range(h))


def clear_clipboard(sway):
    subprocess.run(["wl-copy", "--clear"], env=sway.env, check=True, timeout=WAIT)


def clipboard_types(sway):
    r = subprocess.run(["wl-paste", "--list-types"], env=sway.env, capture_output=True, timeout=WAIT)
    return r.stdout.decode().split()


def wait_clipboard_image(sway):
    wait_for("an image on the clipboard", lambda: "image/png" in clipboard_types(sway))
    r = subprocess.run(["wl-paste", "--no-newline", "--type", "image/png"], env=sway.env, capture_output=True,
                       timeout=WAIT)
    return png_rgba(r.stdout)


def history_images(app):
    return sorted(glob.glob(f"{app.call('get_settings')['save_dir']}/ostrel-*.png"))


def hotkeys_ok(app):
    report = app.call("get_hotkey_status")
    check(report["new_region"]["ok"] and report["last_region"]["ok"], report)


# ---------------------------------------------------------------- the tests

def still_screen(sway):
    """The screen once two looks 0.2 s apart agree (a window put away, the
    cursor moved: the compositor shows it in its own time)."""
    last = [sway.grab()]

    def settled():
        time.sleep(0.2)
        now = sway.grab()
        same, last[0] = now == last[0], now
        return same
    wait_for("the screen to settle", settled)
    return last[0]


def print_over_a_parked_cursor(sway, app, quick_copy, outputs):
    """Region mode, the cursor out of the way and the clipboard empty, then
    Print: the screen as it was, and the overlays once each page is ready."""
    hotkeys_ok(app)
    set_settings(app, capture_mode="region", quick_copy=quick_copy, preselect_auto_open=False)
    # The screen a capture freezes has none of the program's windows (it hides
    # them first): sway keeps the main window on screen, so it goes here.
    app.call("driver.hide", label="main")
    sway.park()
    before = still_screen(sway)
    clear_clipboard(sway)
    since = len(focus_log(app))
    sway.key("-k", "Print")
    ws = wait_overlays_shown(app, outputs)
    wait_overlays_ready(app, [f"overlay-{i}" for i in range(outputs)], since)
    return before, ws

@test
def print_then_a_drag_copies_the_exact_pixels_and_keeps_them_in_the_history():
    sway = Sway("quick")
    app = start_ostrel(sway, "quick")
    try:
        before, _ = print_over_a_parked_cursor(sway, app, quick_copy=True, outputs=1)
        sway.drag(200, 150, 600, 450)
        wait_overlays_gone(app)
        w, h, got = wait_clipboard_image(sway)
        check((w, h) == (400, 300) and got == crop(before, 200, 150, 400, 300),
              f"clipboard {w}x{h} differs from the dragged region")
        saved = wait_for("the history copy", lambda: history_images(app))
        with open(saved[-1], "rb") as f:
            check(png_rgba(f.read()) == (w, h, got), "the history copy is the same image")
        # Offered without focus, the clipboard outlives every overlay.
        time.sleep(0.5)
        check(wait_clipboard_image(sway) == (w, h, got), "the clipboard kept the image")
        # No tray runs here: the icon waits for one instead of GTK's X11-only fallback.
        check("-CRITICAL" not in app.stderr(), app.stderr())
    finally:
        app.stop()
        sway.stop()


@test
def at_output_scales_2_and_1_5_a_logical_drag_is_copied_at_full_resolution():
    for scale, logical_width, region in [(2, 960, (200, 152, 400, 300)), (1.5, 1280, (150, 114, 300, 225))]:
        sway = Sway(f"scale{scale}", scale=scale)
        app = start_ostrel(sway, f"scale{scale}")
        try:
            before, _ = print_over_a_parked_cursor(sway, app, quick_copy=True, outputs=1)
            state = app.call("get_overlay_state", label="overlay-0")
            check((state["width"], state["phys_width"]) == (logical_width, 1920), f"{scale}: widths {state['width']}")
            sway.drag(100, 76, 300, 226)  # logical pixels
            wait_overlays_gone(app)
            w, h, got = wait_clipboard_image(sway)
            check((w, h) == region[2:] and got == crop(before, *region),
                  f"{scale}: clipboard {w}x{h} is not the dragged region at full resolution {region}")
        finally:
            app.stop()
            sway.stop()


def box_of(image, colour):
    """The bounding box (x, y, w, h) of the pixels of one colour, or None."""
    width, height, px = image
    hits = [i // 4 for i in range(0, len(px), 4) if px[i:i + 3] == colour]
    if not hits:
        return None
    xs, ys = [i % width for i in hits], [i // width for i in hits]
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def pin_follows_a_drag_of_its_body(desktop, app):
    """A pin opens at its place and follows drags of its body; `desktop` (sway
    or KWin) grabs what its first output, at the origin, shows."""
    import base64
    magenta = bytes([255, 0, 255])
    png = png_encode(160, 100, (magenta + b"\xff") * (160 * 100))
    app.call("pin_image", pngB64=base64.b64encode(png).decode(), width=160, height=100, x=300, y=200)
    desktop.park()
    # The picture inside the pin's frame, within the place it was given.
    x, y, w, h = wait_for("the pin at its place", lambda: box_of(desktop.grab(), magenta))
    check(300 <= x and x + w <= 460 and 200 <= y and y + h <= 300 and w > 120, f"the pin at {(x, y, w, h)}")

    def pin_at(x, y):
        return lambda: box_of(desktop.grab(), magenta) == (x, y, w, h)

    # The page counts the releases it is handed: once it has this drag's, the
    # program has read the motion that came with it too.
    pin = [win["label"] for win in app.call("driver.windows") if win["label"].startswith("pin-")][0]
    app.call("driver.eval", label=pin, js="window.releases = 0;"
             " addEventListener('mouseup', () => window.releases++, true); return true")

    # Each drag moves at once after the press: the page asks for the drag some
    # time after it. A loaded machine stalls the program (stopped here) while
    # the whole drag is made, or while the release and the pointer going on
    # after it are: it then reads them at once, and GTK hands the press or the
    # release on only after the motion read with it. Presses land apart, or
    # two would make a double click.
    cases = [(None, (80, 50), (200, 100)), ("drag", (40, 60), (-150, 250)), ("release", (110, 70), (350, -200))]
    for n, (stalled, (px, py), (dx, dy)) in enumerate(cases, 1):
        x0, y0 = x - 5 + px, y - 5 + py  # the frame is 5 pixels wide

        def stall():
            wait_for(f"the pin following the drag by {(dx, dy)}", pin_at(x + dx, y + dy))
            app.proc.send_signal(signal.SIGSTOP)
        if stalled == "drag":
            app.proc.send_signal(signal.SIGSTOP)
        try:
            desktop.drag(x0, y0, x0 + dx, y0 + dy, quick=True, before_up=stall if stalled == "release" else None)
            desktop.go_on(x0 + dx, y0 + dy, 100, 100)
        finally:
            app.proc.send_signal(signal.SIGCONT)
        wait_for(f"release {n} in the page", lambda: app.call("driver.eval", label=pin, js="return window.releases")
                 == n)
        desktop.park()
        x, y = x + dx, y + dy
        wait_for(f"the pin where it was dragged (stalled: {stalled})", pin_at(x, y))


@test
def a_pin_opens_at_its_place_and_follows_a_drag_of_its_body():
    sway = Sway("pin")
    app = start_ostrel(sway, "pin")
    try:
        pin_follows_a_drag_of_its_body(sway, app)
    finally:
        app.stop()
        sway.stop()


@test
def print_drag_then_ctrl_c_in_the_editor_on_the_second_of_two_outputs():
    sway = Sway("editor", outputs=2)
    app = start_ostrel(sway, "editor")
    try:
        before, ws = print_over_a_parked_cursor(sway, app, quick_copy=False, outputs=2)
        check(sorted(w["label"] for w in ws) == ["overlay-0", "overlay-1"], ws)
        # Both outputs show their own frame under the page's 45 % dim.
        def dimmed():
            now = sway.grab()
            return all(abs(now[2][i] - round(before[2][i] * 0.55)) <= 2
                       for x in (300, 1920 + 300) for i in [((500 * sway.width) + x) * 4 + c for c in range(3)])
        wait_for("both outputs dimmed over their frames", dimmed)
        sway.drag(1920 + 100, 120, 1920 + 500, 420)
        wait_overlays_shown(app, 1)
        wait_for("the editor's surface ready", lambda: app.call(
            "driver.eval", label="overlay-1",
            js="return performance.getEntriesByName('ostrel:surface-ready').length > 0"), timeout=60)
        sway.key("-M", "ctrl", "-k", "c", "-m", "ctrl")
        wait_overlays_gone(app)
        w, h, got = wait_clipboard_image(sway)
        check((w, h) == (400, 300) and got == crop(before, 1920 + 100, 120, 400, 300),
              f"clipboard {w}x{h} differs from the region")
        saved = wait_for("the history copy", lambda: history_images(app))
        with open(saved[-1], "rb") as f:
            check(png_rgba(f.read()) == (w, h, got), "the history copy is the same image")
        last = app.call("get_last_region")
        check((last["label"], last["x"], last["y"], last["width"], last["height"]) ==
              ("overlay-1", 100, 120, 400, 300), last)
    finally:
        app.stop()
        sway.stop()


def binding_events(sway):
    """A subscription to sway's binding events: a process printing one JSON per line."""
    return subprocess.Popen(["swaymsg", "-m", "-r", "-t", "subscribe", '["binding"]'], env=sway.env,
                            stdout=subprocess.PIPE, text=True)


def next_command(events):
    import json
    return json.loads(events.stdout.readline())["binding"]["command"]


@test
def hotkeys_are_sway_bindings_gone_at_exit_and_a_chord_the_config_binds_stays_the_users():
    sway = Sway("bindings", config="bindsym Ctrl+Print exec true\nbindsym F12 nop marker\n")
    app = start_ostrel(sway, "bindings")
    events = binding_events(sway)
    try:
        report = app.call("get_hotkey_status")
        check(report["new_region"]["ok"], report)
        last = report["last_region"]
        check(not last["ok"] and "bindsym Ctrl+Print exec true" in last["error"] and "sway" in last["error"], last)
        sway.key("-k", "Print")
        check(next_command(events).endswith(":pressed"), "Print is Ostrel's binding")
        check(next_command(events).endswith(":released"), "with its --release twin")
        app.wait_stderr("hotkey (yangi region) bosildi: Pressed")
        app.call("cancel_capture")
    finally:
        app.stop()
    try:
        check(app.proc.wait(timeout=WAIT) == 0, "exit status")
        # Print unbound: the first binding heard after it is the marker.
        sway.key("-k", "Print")
        sway.key("-k", "F12")
        check(next_command(events) == "nop marker", "Print was still bound after the exit")
    finally:
        events.terminate()
        sway.stop()


@test
def window_mode_picks_a_window_from_sways_tree():
    sway = Sway("pick")
    app = start_ostrel(sway, "pick")
    window = None
    try:
        sway.msg('for_window [app_id="ostrel-test-window"] "floating enable, move absolute position 300 200"')
        window = subprocess.Popen([f"{ARGS.build}/tests/wayland/test_window", "Tanlanadigan oyna",
                                   "ostrel-test-window", "500", "300", "ff8020"], env=sway.env,
                                  stderr=subprocess.DEVNULL)
        listed = wait_for("the window in the list", lambda: [
            w for w in app.call("list_capture_windows") if w["title"] == "Tanlanadigan oyna"])[0]
        check((listed["x"], listed["y"], listed["width"], listed["height"], listed["app"]) ==
              (300, 200, 500, 300, "ostrel-test-window"), listed)
        set_settings(app, capture_mode="window", quick_copy=True, preselect_auto_open=False)
        sway.park()
        wait_for("the window drawn", lambda: crop(sway.grab(), 400, 300, 1, 1) == bytes([255, 128, 32, 255]))
        before = sway.grab()
        clear_clipboard(sway)
        since = len(focus_log(app))
        app.call("capture_now")  # window mode picks in captures from the main page or the tray
        wait_overlays_shown(app, 1)
        wait_overlays_ready(app, ["overlay-0"], since)
        sway.move(550, 350)
        sway.move(560, 360)
        sway.point("down")
        sway.point("up")
        w, h, got = wait_clipboard_image(sway)
        check((w, h) == (500, 300) and got == crop(before, 300, 200, 500, 300), f"clipboard {w}x{h}")
    finally:
        if window:
            window.terminate()
            window.wait(timeout=WAIT)
        app.stop()
        sway.stop()


class Weston:
    """A headless weston: no screencopy, no layer shell, no data control."""

    def __init__(self, name):
        self.dir = f"{ARGS.work}/{name}-weston"
        run = f"{self.dir}/run"
        os.makedirs(run, mode=0o700)
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK")}
        env["XDG_RUNTIME_DIR"] = run
        self.log = open(f"{self.dir}/weston.log", "wb")
        self.proc = subprocess.Popen(["weston", "--backend=headless-backend.so", "--no-config", "--idle-time=0",
                                      "--socket=wayland-w"], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        wait_for("weston's socket", lambda: os.path.exists(f"{run}/wayland-w"))
        self.vars = {"WAYLAND_DISPLAY": f"{run}/wayland-w"}

    def stop(self):
        end_process(self.proc)
        self.log.close()


@test
def where_the_portal_binds_global_shortcuts_a_press_covers_both_outputs_and_a_refusal_leaves_the_command_line():
    """A compositor without sway's IPC (Ostrel is not told its socket) whose
    portal has a GlobalShortcuts backend, as Hyprland's has: the tests'."""
    from shortcuts_portal import ShortcutsPortal
    sway = Sway("portal", outputs=2)
    portal = ShortcutsPortal(ARGS.work, os.environ, "ostreltest", beside=False,
                             told={"XDG_CURRENT_DESKTOP": "ostreltest"})
    home, env = new_home("portal")
    env = {k: v for k, v in env.items() if k not in ("DISPLAY", "GDK_BACKEND", "SWAYSOCK")}
    env.update(WAYLAND_DISPLAY=sway.vars["WAYLAND_DISPLAY"], XDG_CURRENT_DESKTOP="ostreltest")
    app = Ostrel("portal", env=env, home=home)
    try:
        wait_for("the two hotkeys bound", lambda: [s["bound"] for s in portal.sessions()] == [
            [{"new-region": "Print", "last-region": "CTRL+Print"}]])
        report = wait_for("the status naming the portal", lambda: (lambda r: r["last_region"].get("note") and r)(
            app.call("get_hotkey_status")))
        check(report["last_region"]["note"] == "GlobalShortcuts portali orqali: CTRL+Print.", report)
        portal.press("new-region")
        wait_overlays_shown(app, 2)
        app.call("cancel_capture")
        wait_overlays_gone(app)

        # A changed key asks again, in a new session; refused, the keys are the compositor's configuration's.
        portal.steer(answer=2)
        app.call("set_hotkey", hotkey="Shift+F9")
        wait_for("the refusal in the status line", lambda: "GlobalShortcuts portali qisqa tugmalarni bog'lamadi" in (
            app.call("driver.eval", label="main", js="return document.querySelector('[role=status]')?.textContent")
            or ""))
        report = wait_for("the command line advised", lambda: (lambda r: not r["new_region"]["ok"] and r)(
            app.call("get_hotkey_status")))
        check("ostrel --capture region" in report["new_region"]["error"] and "note" not in report["new_region"],
              report)
        check([s["closed"] for s in portal.sessions()] == [True, True], "both sessions closed")
    finally:
        app.stop()
        portal.stop()
        sway.stop()


@test
def a_compositor_lacking_protocols_is_named_once_and_the_rest_works():
    weston = Weston("lacking")
    app = start_ostrel(weston, "lacking")
    try:
        lacks = ["zwlr_screencopy_manager_v1", "zwlr_layer_shell_v1", "zwlr_data_control_manager_v1"]
        for name in lacks:
            check(app.stderr().count(f"Kompozitor {name} protokolini bermaydi") == 1, app.stderr())
        status = wait_for("the main page's status", lambda: app.call(
            "driver.eval", label="main", js="return document.querySelector('[role=status]')?.textContent"))
        wait_for("the lacks in the status line", lambda: all(n in app.call(
            "driver.eval", label="main", js="return document.querySelector('[role=status]').textContent")
            for n in lacks), timeout=WAIT)
        # Keys belong to the compositor: the hotkey status says what to bind.
        report = app.call("get_hotkey_status")
        check(not report["new_region"]["ok"] and "ostrel --capture region" in report["new_region"]["error"], report)
        # A capture fails in its worker; the program goes on.
        app.call("capture_now")
        app.wait_stderr("capture (core) xato: ")
        check(app.call("list_history") == [], "the history still answers")
        check(app.proc.poll() is None, "the program ended")
        check(status is not None, status)
    finally:
        app.stop()
        weston.stop()


# ---------------------------------------------------------------- runner

def main():
    global ARGS
    ARGS = harness.parse_args()
    sys.exit(harness.run_tests(TESTS, "wayland"))


if __name__ == "__main__":
    main()

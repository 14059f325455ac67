"""The Wayland backend in the real program on a headless KWin of its own with
two outputs: PrintScreen through KGlobalAccel, the grab through KWin's
ScreenShot2, the window list from a KWin script, the overlays on layer-shell
surfaces, the clipboard through data control. Keys and the pointer come from KWin's fake input (kwin_input), the
screen as KWin gives it from kwin_shot, the clipboard from wl-paste. Run by
tests/wayland/run-kwin.sh."""
import os
import shutil
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "platform"))
import harness  # noqa: E402
from harness import WAIT, check, png_rgba, wait_for  # noqa: E402
from overlay_tests import (focus_log, set_settings, wait_overlays_gone, wait_overlays_ready,  # noqa: E402
                           wait_overlays_shown)
from wayland_tests import (Sway, clear_clipboard, crop, end_process, history_images,  # noqa: E402
                           pin_follows_a_drag_of_its_body, ppm_rgba, start_ostrel, tile_png, wait_clipboard_image)

ARGS = None
TESTS = []
KEYS = {"Print": 99, "Return": 28, "Escape": 1, "ctrl": 29, "c": 46}


def test(fn):
    TESTS.append(fn)
    return fn


def desktop_entry(folder, exe, grant):
    """KWin hands its restricted interfaces to the programs whose .desktop
    files (found through XDG_DATA_DIRS) start them by this path and name them."""
    name = os.path.basename(exe)
    with open(f"{folder}/{name}.desktop", "w") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName={name}\nExec={os.path.realpath(exe)}\n{grant}\n")


class KWin:
    """A headless KWin with `outputs` outputs of `size` (physical pixels, at
    `scale`) side by side, the tile as background (swaybg on a layer surface),
    fake input kept alive (it moves in the logical layout)."""

    SHOT = "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2"

    def __init__(self, name, outputs=2, size=(1920, 1080), scale=1, animations=True):
        self.dir = f"{ARGS.work}/{name}-kwin"
        run, apps = f"{self.dir}/run", f"{self.dir}/data/applications"
        os.makedirs(run, mode=0o700)
        os.makedirs(apps)
        with open(f"{self.dir}/tile.png", "wb") as f:
            f.write(tile_png())
        self.shot = f"{ARGS.build}/tests/wayland/kwin_shot"
        # The package's own entry, naming the program where it was built.
        with open(f"{here}/../../platform/linux/com.maralvetisko.ostrel.desktop") as f:
            entry = f.read().replace("Exec=/usr/bin/ostrel", f"Exec={os.path.realpath(ARGS.ostrel)}")
        with open(f"{apps}/com.maralvetisko.ostrel.desktop", "w") as f:
            f.write(entry)
        desktop_entry(apps, self.shot, self.SHOT)
        desktop_entry(apps, f"{ARGS.build}/tests/wayland/kwin_input", "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input")
        if not animations:  # the user's "instant" animation speed: no window fades in
            os.makedirs(f"{self.dir}/config")
            with open(f"{self.dir}/config/kdeglobals", "w") as f:
                f.write("[KDE]\nAnimationDurationFactor=0\n")
        # The installed binary carries a file capability a sandbox may refuse.
        kwin = f"{self.dir}/kwin_wayland"
        shutil.copyfile(shutil.which("kwin_wayland"), kwin)
        os.chmod(kwin, 0o755)
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK")}
        env.update(XDG_RUNTIME_DIR=run, XDG_DATA_DIRS=f"{self.dir}/data:/usr/local/share:/usr/share",
                   XDG_CONFIG_HOME=f"{self.dir}/config", XDG_CACHE_HOME=f"{self.dir}/cache",
                   LIBGL_ALWAYS_SOFTWARE="1")
        self.log = open(f"{self.dir}/kwin.log", "wb")
        self.width, self.height = int(size[0] / scale), int(size[1] / scale)  # an output's, logical
        self.proc = subprocess.Popen([kwin, "--virtual", "--no-lockscreen", "--socket", "wayland-k",
                                      "--output-count", str(outputs), "--width", str(self.width),
                                      "--height", str(self.height), "--scale", str(scale)], env=env,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.width *= outputs
        self.vars = {"WAYLAND_DISPLAY": f"{run}/wayland-k", "XDG_DATA_DIRS": env["XDG_DATA_DIRS"]}
        self.env = dict(env, **self.vars)
        self.size, self.scale, self.outputs = size, scale, [f"Virtual-{i}" for i in range(outputs)]
        try:
            wait_for("KWin's socket", lambda: os.path.exists(f"{run}/wayland-k"))
            self.background = subprocess.Popen(["swaybg", "-i", f"{self.dir}/tile.png", "-m", "tile"], env=self.env,
                                               stderr=subprocess.DEVNULL)
            # The tile, pixel for pixel, at each output's corner: KWin's frames
            # come in the right shape and colour order. At a fractional scale
            # KWin resamples it: a busy screen is all there is to see.
            tile = png_rgba(tile_png())

            def drawn(o):
                frame = self.grab(o)
                if scale == int(scale):
                    return crop(frame, 0, 0, tile[0], tile[1]) == tile[2]
                return len(set(frame[2][::4001])) > 8
            wait_for(f"the background drawn at scale {scale}", lambda: all(drawn(o) for o in range(outputs)),
                     timeout=60)
        except AssertionError as e:
            self.stop()
            with open(f"{self.dir}/kwin.log", errors="replace") as f:
                raise AssertionError(f"{e}; kwin:\n{f.read()[-3000:]}")
        self.input = subprocess.Popen([f"{ARGS.build}/tests/wayland/kwin_input"], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, env=self.env)

    def point(self, line):
        self.input.stdin.write((line + "\n").encode())
        self.input.stdin.flush()
        check(self.input.stdout.readline().strip() == b"ok", f"fake input: {line}")

    def key(self, *names):
        """A chord: each key down in turn, then up in reverse."""
        for n in names:
            self.point(f"key {KEYS[n]} down")
        for n in reversed(names):
            self.point(f"key {KEYS[n]} up")

    # The pointer as on sway (kwin_input takes virtual_pointer's lines).
    move, park = Sway.move, Sway.park

    def drag(self, x0, y0, x1, y1, quick=False, before_up=None):
        """As a mouse drags, by relative motion (KWin gives absolute motion no
        relative part, which a pin follows). quick: the first move comes with
        the press, before anything could answer it. before_up: as on sway."""
        self.move(x0, y0)
        self.point("down")
        for i in (1, 2, 3):
            if i > 1 or not quick:
                time.sleep(0.05)
            self.point(f"by {(x1 - x0) // 3 if i < 3 else x1 - x0 - 2 * ((x1 - x0) // 3)} "
                       f"{(y1 - y0) // 3 if i < 3 else y1 - y0 - 2 * ((y1 - y0) // 3)}")
        time.sleep(0.05)
        if before_up:
            before_up()
        self.point("up")

    def go_on(self, x, y, dx, dy):
        """As on sway, by relative motion."""
        self.point(f"by {dx} {dy}")

    def grab(self, output=0):
        """One output as ScreenShot2 gives it: (w, h, RGBA)."""
        r = subprocess.run([self.shot, self.outputs[output]], env=self.env, capture_output=True, timeout=WAIT)
        check(r.returncode == 0, f"kwin_shot: {r.stderr.decode()}")
        return ppm_rgba(r.stdout)

    def still(self, output):
        """The output once two looks 0.2 s apart agree."""
        last = [self.grab(output)]

        def settled():
            time.sleep(0.2)
            now = self.grab(output)
            same, last[0] = now == last[0], now
            return same
        wait_for("the screen to settle", settled)
        return last[0]

    def gdbus(self, *args):
        r = subprocess.run(["gdbus", "call", "--session", "--dest", "org.kde.kglobalaccel", "--object-path",
                            "/kglobalaccel", "--method", *args], env=self.env, capture_output=True, text=True,
                           timeout=WAIT)
        check(r.returncode == 0, f"gdbus {args}: {r.stderr}")
        return r.stdout.strip()

    def stop(self):
        for p in (getattr(self, "input", None),):
            if p:
                p.stdin.close()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
        if getattr(self, "background", None):
            end_process(self.background)
        end_process(self.proc)
        self.log.close()


def start_capture(kwin, app, outputs, by):
    """Region mode, the cursor out of the way and the clipboard empty, then the
    capture `by` starts: the screen as it was, once each overlay is ready."""
    set_settings(app, capture_mode="region", preselect_auto_open=False)
    app.call("driver.hide", label="main")
    kwin.park()
    before = [kwin.still(o) for o in range(len(kwin.outputs))]
    clear_clipboard(kwin)
    since = len(focus_log(app))
    by()
    wait_overlays_shown(app, outputs)
    wait_overlays_ready(app, [f"overlay-{i}" for i in range(outputs)], since)
    return before


# ---------------------------------------------------------------- the tests

KWIN = None


def kwin(scale=1):
    """The layer's KWin, kept from test to test (it takes seconds to start);
    one at another scale replaces it (only one can own KWin's bus names)."""
    global KWIN
    if KWIN is not None and KWIN.scale != scale:
        KWIN.stop()
        KWIN = None
    if KWIN is None:
        KWIN = KWin(f"scale{scale}", scale=scale)
    return KWIN


@test
def print_then_a_drag_on_the_second_output_copies_the_exact_pixels():
    k = kwin()
    app = start_ostrel(k, "print")
    try:
        report = app.call("get_hotkey_status")
        check(report["new_region"]["ok"] and report["last_region"]["ok"], report)
        check("zwlr_screencopy_manager_v1" not in app.stderr() and ".desktop" not in app.stderr(), app.stderr())
        set_settings(app, quick_copy=True)
        before = start_capture(k, app, 2, lambda: k.key("Print"))
        k.drag(1920 + 200, 150, 1920 + 600, 450)
        wait_overlays_gone(app)
        w, h, got = wait_clipboard_image(k)
        check((w, h) == (400, 300) and got == crop(before[1], 200, 150, 400, 300),
              f"clipboard {w}x{h} differs from the dragged region")
        saved = wait_for("the history copy", lambda: history_images(app))
        with open(saved[-1], "rb") as f:
            check(png_rgba(f.read()) == (w, h, got), "the history copy is the same image")
    finally:
        app.stop()


@test
def the_command_line_capture_then_ctrl_c_in_the_editor_on_the_first_output():
    k = kwin()
    app = start_ostrel(k, "cli")
    try:
        set_settings(app, quick_copy=False)
        second = lambda: subprocess.run([ARGS.ostrel, "--capture", "region"], env=app.env, timeout=WAIT,  # noqa: E731
                                        capture_output=True, check=True)
        before = start_capture(k, app, 2, second)
        k.drag(100, 120, 500, 420)
        wait_overlays_shown(app, 1)
        wait_for("the editor's surface ready", lambda: app.call(
            "driver.eval", label="overlay-0",
            js="return performance.getEntriesByName('ostrel:surface-ready').length > 0"), timeout=60)
        k.key("ctrl", "c")
        wait_overlays_gone(app)
        w, h, got = wait_clipboard_image(k)
        check((w, h) == (400, 300) and got == crop(before[0], 100, 120, 400, 300),
              f"clipboard {w}x{h} differs from the region")
    finally:
        app.stop()


def hold(kwin, action, key):
    """Another program's action in KGlobalAccel, given `key` (Qt's code) if it
    is free: whether it was."""
    action_id = f"['other.program', '{action}', 'Other', '{action}']"
    kwin.gdbus("org.kde.KGlobalAccel.doRegister", action_id)
    return str(key) in kwin.gdbus("org.kde.KGlobalAccel.setShortcut", action_id, f"[{key}]", "6")


def release(kwin, action):
    kwin.gdbus("org.kde.KGlobalAccel.unRegister", f"['other.program', '{action}', 'Other', '{action}']")


@test
def a_chord_another_component_holds_is_reported_and_ours_are_gone_at_exit():
    k = kwin()
    ctrl, print_key = 0x04000000, 0x01000009
    check(hold(k, "shot", ctrl | print_key), "the other program holds Ctrl+Print")
    app = start_ostrel(k, "held")
    try:
        report = app.call("get_hotkey_status")
        check(report["new_region"]["ok"], report)
        last = report["last_region"]
        check(not last["ok"] and "boshqa dastur band qilib turibdi" in last["error"], last)
        check(not hold(k, "print", print_key), "Print is Ostrel's")
        k.key("Print")
        app.wait_stderr("hotkey (yangi region) bosildi: Pressed")
        app.wait_stderr("hotkey (yangi region) bosildi: Released")
        app.call("cancel_capture")
    finally:
        app.stop()
        release(k, "shot")
    check(app.proc.wait(timeout=WAIT) == 0, "exit status")
    check(hold(k, "print", print_key), "Print was still held after the exit")
    release(k, "print")


@test
def a_copy_kwin_does_not_know_says_it_needs_the_installed_desktop_file():
    k = kwin()
    stranger = f"{ARGS.work}/elsewhere/ostrel"
    os.makedirs(os.path.dirname(stranger), exist_ok=True)
    shutil.copyfile(ARGS.ostrel, stranger)
    os.chmod(stranger, 0o755)
    real = harness.ARGS.ostrel
    harness.ARGS.ostrel = stranger
    try:
        app = start_ostrel(k, "stranger")
    finally:
        harness.ARGS.ostrel = real
    try:
        app.wait_stderr("com.maralvetisko.ostrel.desktop")
        check(app.stderr().count("X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2") == 1, app.stderr())
        app.call("capture_now")
        app.wait_stderr("capture (core) xato: ")
        check(app.proc.poll() is None, "the program ended")
    finally:
        app.stop()
        os.remove(stranger)


@test
def a_pin_opens_at_its_place_and_follows_a_drag_of_its_body():
    k = kwin()
    app = start_ostrel(k, "pin")
    try:
        pin_follows_a_drag_of_its_body(k, app)
    finally:
        app.stop()


@test
def window_mode_picks_a_window_from_kwins_list():
    k = kwin()
    app = start_ostrel(k, "pick")
    window = subprocess.Popen([f"{ARGS.build}/tests/wayland/test_window", "Tanlanadigan oyna", "ostrel-test-window",
                               "500", "300", "ff8020"], env=k.env, stderr=subprocess.DEVNULL)
    try:
        listed = wait_for("the window in the list", lambda: [
            w for w in app.call("list_capture_windows") if w["title"] == "Tanlanadigan oyna"])[0]
        x, y, w, h = listed["x"], listed["y"], listed["width"], listed["height"]
        check(listed["app"] == "ostrel-test-window" and (w, h) == (500, 300), listed)
        set_settings(app, capture_mode="window", quick_copy=True, preselect_auto_open=False)
        output = 0 if x < 1920 else 1
        k.park()
        wait_for("the window drawn", lambda: crop(k.grab(output), x % 1920 + 100, y + 100, 1, 1) ==
                 bytes([255, 128, 32, 255]))
        before = k.still(output)
        clear_clipboard(k)
        since = len(focus_log(app))
        app.call("capture_now")  # window mode picks in captures from the main page or the tray
        wait_overlays_shown(app, 2)
        wait_overlays_ready(app, ["overlay-0", "overlay-1"], since)
        k.move(x + w // 2, y + h // 2)
        k.move(x + w // 2 + 10, y + h // 2 + 10)
        k.point("down")
        k.point("up")
        got_w, got_h, got = wait_clipboard_image(k)
        check((got_w, got_h) == (w, h) and got == crop(before, x % 1920, y, w, h), f"clipboard {got_w}x{got_h}")
    finally:
        window.terminate()
        window.wait(timeout=WAIT)
        app.stop()


@test
def at_output_scales_2_and_1_5_a_logical_drag_is_copied_at_full_resolution():
    for scale, logical_width, region in [(2, 960, (200, 152, 400, 300)), (1.5, 1280, (150, 114, 300, 225))]:
        k = kwin(scale)
        app = start_ostrel(k, f"scale{scale}")
        try:
            set_settings(app, quick_copy=True)
            before = start_capture(k, app, 2, lambda: k.key("Print"))
            state = app.call("get_overlay_state", label="overlay-0")
            check((state["width"], state["phys_width"]) == (logical_width, 1920), f"{scale}: widths {state['width']}")
            k.drag(100, 76, 300, 226)  # logical pixels
            wait_overlays_gone(app)
            w, h, got = wait_clipboard_image(k)
            check((w, h) == region[2:] and got == crop(before[0], *region),
                  f"{scale}: clipboard {w}x{h} is not the dragged region at full resolution {region}")
        finally:
            app.stop()


# ---------------------------------------------------------------- runner

def main():
    global ARGS
    ARGS = harness.parse_args()
    import wayland_tests
    wayland_tests.ARGS = ARGS
    try:
        status = harness.run_tests(TESTS, "kwin")
    finally:
        if KWIN:
            KWIN.stop()
    sys.exit(status)


if __name__ == "__main__":
    main()

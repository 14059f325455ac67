"""The GNOME path of the Wayland backend, on a headless gnome-shell of its
own (a private system bus and the session bus of the run, the portal on
it): the grab through the Screenshot portal, overlays as fullscreen
toplevels, GNOME's custom shortcuts. The headless seat has no input device,
so the pages are driven through `ostrel --driver`. Run by
tests/wayland/run-gnome.sh."""
import glob
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform"))
import harness  # noqa: E402
from harness import POST, WAIT, Ostrel, check, new_home, png_rgba, wait_for  # noqa: E402
from shortcuts_portal import ShortcutsPortal  # noqa: E402
from wayland_tests import tile_png  # noqa: E402
from overlay_tests import (focus_log, overlays, set_settings, wait_overlays_gone, wait_overlays_ready,  # noqa: E402
                           wait_overlays_shown)

ARGS = None
TESTS = []
STORE = ["org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore"]
KEYS = "org.gnome.settings-daemon.plugins.media-keys"


def test(fn):
    TESTS.append(fn)
    return fn


class Gnome:
    """gnome-shell headless on a 1920 x 1080 virtual monitor (or `size`),
    with a system bus of its own; the portal comes by D-Bus activation."""

    def __init__(self, size=(1920, 1080)):
        self.dir = f"{ARGS.work}/gnome"
        run = f"{self.dir}/run"
        os.makedirs(run, mode=0o700)
        self.system = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                       stdout=subprocess.PIPE, text=True)
        system = self.system.stdout.readline().strip()
        self.vars = {"XDG_RUNTIME_DIR": run, "DBUS_SYSTEM_BUS_ADDRESS": system, "XDG_CURRENT_DESKTOP": "GNOME",
                     "XDG_SESSION_TYPE": "wayland", "WAYLAND_DISPLAY": "wayland-g"}
        self.env = dict(os.environ, **self.vars)
        # What the bus starts (the portal, the permission store, dconf) sees this desktop.
        subprocess.run(["dbus-update-activation-environment", *self.vars], env=self.env, check=True,
                       timeout=WAIT)
        self.log = open(f"{self.dir}/gnome-shell.log", "wb")
        self.proc = subprocess.Popen(["gnome-shell", "--headless", "--wayland", "--no-x11",
                                      "--wayland-display=wayland-g", "--virtual-monitor", f"{size[0]}x{size[1]}"],
                                     env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        self.size = size
        try:
            wait_for("gnome-shell on the bus", lambda: self.gdbus(
                "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties.Get", "org.gnome.Shell",
                "ShellVersion", ok=False) is not None, timeout=60)
        except AssertionError as e:
            self.stop()
            with open(f"{self.dir}/gnome-shell.log", errors="replace") as f:
                raise AssertionError(f"{e}; gnome-shell:\n{f.read()[-3000:]}")
        self.wayland = f"{run}/wayland-g"
        # Windows put away and the overview fade in their own time otherwise.
        self.gsettings("set", "org.gnome.desktop.interface", "enable-animations", "false")
        # A busy background, so a crop in the wrong place cannot match by chance.
        with open(f"{self.dir}/tile.png", "wb") as f:
            f.write(tile_png())
        self.gsettings("set", "org.gnome.desktop.background", "picture-options", "wallpaper")
        self.gsettings("set", "org.gnome.desktop.background", "picture-uri", f"file://{self.dir}/tile.png")
        # The shell opens its overview once started; the desktop is wanted.
        wait_for("the overview opened", lambda: self.overview() == "(<true>,)")
        self.gdbus("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties.Set", "org.gnome.Shell",
                   "OverviewActive", "<false>")
        wait_for("the overview closed", lambda: self.overview() == "(<false>,)")

    def overview(self):
        return self.gdbus("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties.Get",
                          "org.gnome.Shell", "OverviewActive")

    def gdbus(self, dest, path, method, *args, ok=True):
        r = subprocess.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method", method,
                            *args], env=self.env, capture_output=True, text=True, timeout=WAIT)
        if r.returncode != 0:
            check(not ok, f"{method}: {r.stderr}")
            return None
        return r.stdout.strip()

    def permit(self, answer):
        """The permission store's answer to Ostrel's (a host program's) non-interactive screenshots."""
        self.gdbus(*STORE, "org.freedesktop.impl.portal.PermissionStore.SetPermission", "screenshot", "true",
                   "screenshot", "", f"['{answer}']")

    def shot(self):
        """The desktop as the portal's own screenshot has it (w, h, RGBA); its file is removed."""
        home = os.environ["HOME"]
        # The shell takes one screenshot at a time and its flash outlasts the
        # portal's answer; one asked meanwhile turns into the portal's dialog
        # ("Share this screenshot…"), which stays over everything. Under load
        # the flash has outlasted a second.
        time.sleep(2.0)
        before = set(glob.glob(f"{home}/Screenshot*.png"))
        self.gdbus("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                   "org.freedesktop.portal.Screenshot.Screenshot", "", "{'interactive': <false>}")
        new = wait_for("the portal's file", lambda: sorted(set(glob.glob(f"{home}/Screenshot*.png")) - before))

        def whole():
            with open(new[0], "rb") as f:
                try:
                    return png_rgba(f.read())
                except Exception:
                    return None
        image = wait_for("the portal's file written", whole)
        os.remove(new[0])
        return image

    def still_shot(self):
        """The desktop once two portal shots agree (a window put away goes in the shell's own time)."""
        last = [self.shot()]

        def settled():
            now = self.shot()
            same, last[0] = now == last[0], now
            return same
        wait_for("the desktop to settle", settled)
        # The shell's flash of that shot outlasts it: a capture asked at once
        # would get the portal's dialog.
        time.sleep(2.0)
        return last[0]

    def gsettings(self, *args):
        r = subprocess.run(["gsettings", *args], env=self.env, capture_output=True, text=True, timeout=WAIT)
        check(r.returncode == 0, f"gsettings {' '.join(args)}: {r.stderr}")
        return r.stdout.strip()

    def stop(self):
        for p in (self.proc, self.system):
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        self.log.close()


GNOME = None


def start_ostrel(name):
    """Ostrel in the desktop's home, configuration and run folder (where the
    portal writes its files and dconf keeps GNOME's settings), its data in
    folders of its own and its settings from scratch."""
    import shutil
    home, env = new_home(name)
    env = {k: v for k, v in env.items() if k not in ("DISPLAY", "GDK_BACKEND")}
    env.update(HOME=os.environ["HOME"], XDG_CONFIG_HOME=f"{os.environ['HOME']}/.config", WAYLAND_DISPLAY=GNOME.wayland,
               XDG_CURRENT_DESKTOP="GNOME", XDG_RUNTIME_DIR=GNOME.vars["XDG_RUNTIME_DIR"])
    shutil.rmtree(f"{env['XDG_CONFIG_HOME']}/com.maralvetisko.ostrel", ignore_errors=True)
    if os.environ.get("OSTREL_TRACE"):
        env["OSTREL_TRACE"] = "1"
    app = Ostrel(name, env=env, home=home)
    set_settings(app, save_dir=f"{home}/history")
    return app


def put_main_away(app):
    """The main window hidden once it has shown (as the capture hides it; no tray runs here)."""
    main = lambda: [w for w in app.call("driver.windows") if w["label"] == "main"][0]
    wait_for("the main window shown", lambda: main()["visible"])

    def hidden():
        # The page may ask to be shown once more as it finishes starting.
        if main()["visible"]:
            app.call("driver.hide", label="main")
            return False
        return True
    wait_for("the main window hidden", hidden)


def crop(image, x, y, w, h):
    width, _, px = image
    return b"".join(px[((y + j) * width + x) * 4:((y + j) * width + x + w) * 4] for j in range(h))


def status_line(app):
    return app.call("driver.eval", label="main", js="return document.querySelector('[role=status]')?.textContent")


# ---------------------------------------------------------------- the tests

@test
def the_command_line_brings_an_overlay_over_the_monitor_with_the_portals_frame():
    GNOME.permit("yes")
    app = start_ostrel("cli")
    try:
        put_main_away(app)
        before = GNOME.still_shot()
        r = subprocess.run([harness.ARGS.ostrel, "--capture", "region"], env=app.env, timeout=WAIT,
                           capture_output=True, text=True)
        check(r.returncode == 0, r.stderr)
        ws = wait_overlays_shown(app, 1)
        w = ws[0]
        check((w["x"], w["y"], w["width"], w["height"]) == (0, 0, *GNOME.size), f"the overlay covers the monitor: {w}")
        state = app.call("get_overlay_state", label="overlay-0")
        check((state["width"], state["height"], state["phys_width"], state["phys_height"]) == (*GNOME.size, *GNOME.size),
              state)
        # On screen: the frame under the page's 45 % dim, over GNOME's top bar too
        # (its white text would show undimmed beside a window not fullscreen).
        colour = lambda px: [v for i, v in enumerate(px) if i % 4 != 3]
        # "Activities" and the system menu's icon (GNOME's banners may show over fullscreen windows).
        bar = [(0, 0, 130, 18), (GNOME.size[0] - 60, 0, 60, 24)]
        for spot in bar:
            check(max(colour(crop(before, *spot))) > 200, f"the top bar has bright pixels at {spot} to hide")

        def covered():
            during = GNOME.shot()  # once the page has drawn over the shell's cover
            inside = zip(colour(crop(before, 300, 200, 400, 250)), colour(crop(during, 300, 200, 400, 250)))
            return {"top bar under the overlay": all(max(colour(crop(during, *spot))) <= 145 for spot in bar),
                    "frame under the dim": all(abs(d - round(b * 0.55)) <= 3 for b, d in inside)}
        seen = []
        try:
            wait_for("the overlay over the whole monitor, its frame under the dim",
                     lambda: all((seen.append(covered()) or seen[-1]).values()))
        except AssertionError as e:
            raise AssertionError(f"{e}: {seen[-1]}")
        # No portal file is left behind.
        check(not glob.glob(f"{os.environ['HOME']}/Screenshot*.png"), "the portal's file was removed")
        path = app.call("finish_capture", label="overlay-0", x=300, y=200, width=400, height=250)
        wait_overlays_gone(app)
        with open(path, "rb") as f:
            got = png_rgba(f.read())
        check(got == (400, 250, crop(before, 300, 200, 400, 250)), "the region is the exact crop")
    finally:
        app.stop()


def history_images(app):
    return sorted(glob.glob(f"{app.call('get_settings')['save_dir']}/ostrel-*.png"))


def drag_in_page(app, label, x0, y0, x1, y1):
    """A drag as the page hears one (no pointer device exists headless)."""
    app.call("driver.eval", label=label, js=f"""
        const el = document.querySelector('.ov-surface');
        const send = (type, x, y, to) => to.dispatchEvent(new MouseEvent(type,
            {{clientX: x, clientY: y, bubbles: true, button: 0, buttons: type === 'mouseup' ? 0 : 1}}));
        send('mousedown', {x0}, {y0}, el);
        send('mousemove', {(x0 + x1) // 2}, {(y0 + y1) // 2}, el);
        send('mousemove', {x1}, {y1}, el);
        send('mouseup', {x1}, {y1}, window);
        return null;""")


@test
def a_drag_in_quick_copy_keeps_the_exact_crop_in_the_history():
    GNOME.permit("yes")
    app = start_ostrel("quick")
    try:
        set_settings(app, capture_mode="region", quick_copy=True, preselect_auto_open=False)
        put_main_away(app)
        before = GNOME.still_shot()
        since = len(focus_log(app))
        app.call("capture_now")
        wait_overlays_shown(app, 1)
        wait_overlays_ready(app, ["overlay-0"], since)
        drag_in_page(app, "overlay-0", 200, 150, 600, 450)
        wait_overlays_gone(app)
        saved = wait_for("the history copy", lambda: history_images(app))
        with open(saved[-1], "rb") as f:
            check(png_rgba(f.read()) == (400, 300, crop(before, 200, 150, 400, 300)), "the history holds the crop")
    finally:
        app.stop()


def settings_page(app, js):
    """Runs js in the main window's page once it shows the capture settings."""
    return app.call("driver.eval", label="main", js=js)


def click_when_shown(app, text):
    """Clicks the page's button with this text once it is there."""
    wait_for(f"the «{text}» button", lambda: settings_page(app, f"""
        const b = [...document.querySelectorAll('button')].find((b) => b.textContent === {text!r} && !b.disabled);
        if (b) b.click();
        return !!b;"""))


def shortcut_status(app):
    return settings_page(app, "return [...document.querySelectorAll('.field')].find((f) => "
                              "f.querySelector('.field-label')?.textContent === 'GNOME qisqa tugmalari')"
                              "?.querySelector('[role=status]')?.textContent ?? null")


CUSTOM = f"{KEYS}.custom-keybinding:/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings"


@test
def gnome_shortcuts_are_added_and_removed_keeping_the_users_own():
    mine = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/"
    GNOME.gsettings("set", f"{CUSTOM}/custom0/", "name", "terminal")
    GNOME.gsettings("set", f"{CUSTOM}/custom0/", "command", "gnome-terminal")
    GNOME.gsettings("set", f"{CUSTOM}/custom0/", "binding", "<Super>t")
    GNOME.gsettings("set", KEYS, "custom-keybindings", f"['{mine}']")
    app = start_ostrel("shortcuts")
    try:
        report = app.call("get_hotkey_status")
        check(not report["new_region"]["ok"] and "GNOME qisqa tugmalariga" in report["new_region"]["error"], report)
        wait_for("the main page", lambda: settings_page(app, "return document.readyState") == "complete")
        # The main page's hotkey warning leads to the capture settings.
        click_when_shown(app, "Sozlamalarga o'tish")
        wait_for("nothing of Ostrel's in GNOME's shortcuts",
                 lambda: (shortcut_status(app) or "").startswith("GNOME qisqa tugmalarida Ostrel yo'q"))
        click_when_shown(app, "GNOME qisqa tugmalariga qo'shish")
        said = wait_for("the shortcuts said", lambda: (lambda t: "<Control>Print" in t and t)(shortcut_status(app) or
                                                                                           ""))
        # GNOME's own screenshot key takes Print first: the status says so.
        check("Print GNOME'ning o'z skrinshot tugmasi" in said, said)
        ours = [f"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/{i}/"
                for i in ("ostrel-new-region", "ostrel-last-region")]
        check(GNOME.gsettings("get", KEYS, "custom-keybindings") == str([mine, *ours]), "the list holds all three")
        for path, binding, args in [(ours[0], "Print", "--capture region"),
                                    (ours[1], "<Control>Print", "--last-region")]:
            where = f"{KEYS}.custom-keybinding:{path}"
            check(GNOME.gsettings("get", where, "binding") == f"'{binding}'", path)
            command = GNOME.gsettings("get", where, "command")
            check(command == f"'{harness.ARGS.ostrel} {args}'", command)
        # The hotkey status follows: GNOME's shortcut is the hotkey now, but
        # GNOME's own screenshot key keeps Print.
        wait_for("the hotkey in use", lambda: app.call("get_hotkey_status")["last_region"]["ok"])
        new = app.call("get_hotkey_status")["new_region"]
        check(not new["ok"] and "show-screenshot-ui" in new["error"], new)
        # A key changed in Ostrel's settings becomes its shortcut's key.
        app.call("set_hotkey", hotkey="Shift+F9")
        check(GNOME.gsettings("get", f"{KEYS}.custom-keybinding:{ours[0]}", "binding") == "'<Shift>F9'",
              "the new region's GNOME shortcut follows the settings")
        check(GNOME.gsettings("get", f"{KEYS}.custom-keybinding:{ours[1]}", "binding") == "'<Control>Print'",
              "the last region's kept")
        check(app.call("get_hotkey_status")["new_region"]["ok"], "the changed key is in use")
        click_when_shown(app, "GNOME qisqa tugmalaridan olib tashlash")
        wait_for("the shortcuts gone", lambda: (shortcut_status(app) or "").startswith("GNOME qisqa tugmalarida"
                                                                                      " Ostrel yo'q"))
        check(GNOME.gsettings("get", KEYS, "custom-keybindings") == str([mine]), "only the user's entry is left")
        check(GNOME.gsettings("get", f"{CUSTOM}/ostrel-new-region/", "binding") == "''", "Ostrel's entry reset")
        check(GNOME.gsettings("get", f"{CUSTOM}/custom0/", "binding") == "'<Super>t'", "the user's entry kept")
        wait_for("the hotkey status following", lambda: not app.call("get_hotkey_status")["last_region"]["ok"])
    finally:
        app.stop()


@test
def a_refusal_in_the_permission_store_is_told_with_how_to_allow_it():
    GNOME.permit("no")
    app = start_ostrel("refused")
    try:
        wait_for("the refusal in the status line", lambda: "ruxsat bermadi" in (status_line(app) or ""))
        app.call("capture_now")
        app.wait_stderr("capture (core) xato: capture (monitor 0): GNOME Ostrel'ga ekran suratini olishga ruxsat "
                        "bermadi. Ruxsatni keyin berish uchun terminalda: gdbus call --session --dest "
                        "org.freedesktop.impl.portal.PermissionStore")
        check(not overlays(app), "no overlay without a frame")
    finally:
        app.stop()
        GNOME.permit("yes")


# ---------------------------------------------------------------- the GlobalShortcuts portal
# GNOME 43 has no backend for it: the tests bring their own.

PORTAL = None


def shortcuts_portal():
    """GNOME's portal with the tests' GlobalShortcuts backend beside its own,
    from the first test that asks until the end: these tests come last."""
    global PORTAL
    if PORTAL is None:
        PORTAL = ShortcutsPortal(ARGS.work, GNOME.env, "gnome")
    return PORTAL


def notes(app):
    report = app.call("get_hotkey_status")
    return report["new_region"].get("note"), report["last_region"].get("note")


@test
def the_portal_binds_both_hotkeys_its_activations_start_them_and_a_changed_key_binds_anew():
    GNOME.permit("yes")
    portal = shortcuts_portal()
    # The desktop (its user) gives the last region another key than the one asked.
    portal.steer(picked={"last-region": "Super+F10"})
    before = len(portal.sessions())
    app = start_ostrel("portal")
    try:
        wait_for("the two hotkeys bound", lambda: len(portal.sessions()) > before and
                 portal.sessions()[-1]["bound"][-1:] == [{"new-region": "Print", "last-region": "CTRL+Print"}])
        first = portal.sessions()[-1]
        check(first["descriptions"] == {"new-region": "Ostrel — yangi region",
                                        "last-region": "Ostrel — oxirgi region"}, first)
        wait_for("the status naming the portal and the keys given", lambda: notes(app) == (
            "GlobalShortcuts portali orqali: Print.", "GlobalShortcuts portali orqali: Super+F10."))
        check(all(s["ok"] for s in app.call("get_hotkey_status").values()), "both hotkeys in use")
        # Nothing of GNOME's own shortcuts is offered while the portal has the keys.
        wait_for("the main page", lambda: settings_page(app, "return document.readyState") == "complete")
        check(shortcut_status(app) is None, "no GNOME shortcuts block")
        check("undan foydalanmaydi" not in (status_line(app) or ""), status_line(app))

        portal.press("new-region")
        wait_overlays_shown(app, 1)
        app.wait_stderr("hotkey (yangi region) bosildi: Released")
        app.call("cancel_capture")
        wait_overlays_gone(app)
        # Nothing is remembered yet: the last region's action falls back to a new one.
        portal.press("last-region")
        app.wait_event("ostrel://last-region-fallback")
        wait_overlays_shown(app, 1)
        app.call("cancel_capture")
        wait_overlays_gone(app)

        app.call("set_hotkey", hotkey="Shift+F9")
        wait_for("the changed key bound in a new session", lambda: portal.sessions()[-1]["bound"][-1:] == [
            {"new-region": "SHIFT+F9", "last-region": "CTRL+Print"}] and portal.sessions()[-1]["handle"] !=
            first["handle"])
        check([s["closed"] for s in portal.sessions() if s["handle"] == first["handle"]] == [True],
              "the first session closed")
        wait_for("the status following", lambda: notes(app)[0] == "GlobalShortcuts portali orqali: SHIFT+F9.")
        last = portal.sessions()[-1]["handle"]
    finally:
        app.stop()
    check([s["closed"] for s in portal.sessions() if s["handle"] == last] == [True], "exit closed the session")


@test
def a_refused_portal_bind_leaves_the_keys_to_gnomes_own_shortcuts():
    portal = shortcuts_portal()
    portal.steer(answer=1)
    app = start_ostrel("portal-refused")
    try:
        wait_for("the refusal in the status line",
                 lambda: "GlobalShortcuts portali orqali bog'lash bekor qilindi" in (status_line(app) or ""))
        wait_for("GNOME's shortcuts offered in the hotkey status", lambda: "GNOME qisqa tugmalariga" in (
            app.call("get_hotkey_status")["new_region"]["error"] or ""))
        check(notes(app) == (None, None), "no portal note after a refusal")
        click_when_shown(app, "Sozlamalarga o'tish")
        wait_for("GNOME's own shortcuts offered",
                 lambda: (shortcut_status(app) or "").startswith("GNOME qisqa tugmalarida Ostrel yo'q"))
    finally:
        app.stop()
        portal.steer()


# ---------------------------------------------------------------- runner

def main():
    global ARGS, GNOME
    ARGS = harness.parse_args()
    GNOME = Gnome()
    try:
        status = harness.run_tests(TESTS, "gnome")
    finally:
        if PORTAL:
            PORTAL.stop()
        GNOME.stop()
    sys.exit(status)


if __name__ == "__main__":
    main()

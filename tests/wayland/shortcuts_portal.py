"""The real xdg-desktop-portal frontend started again with the tests'
GlobalShortcuts backend (shortcuts_backend.py), and the tests' handle on it:
what it answers, a press, what it was asked. The frontend reads its portal
files once, as it starts, from XDG_DESKTOP_PORTAL_DIR (else Debian's folder)
and takes, for each interface, a backend whose UseIn names the desktop."""
import glob
import json
import os
import shutil
import subprocess
import sys

from harness import WAIT, check, wait_for

NAME = "org.freedesktop.impl.portal.desktop.ostreltest"
FRONTEND = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
DEBIANS = "/usr/share/xdg-desktop-portal/portals"


class ShortcutsPortal:
    """`desktop` as XDG_CURRENT_DESKTOP names it (lower case); `beside`: keep
    the installed backends (GNOME's Screenshot) beside the test's; `told`:
    more of the frontend's environment (its desktop, where the session's is
    not that one)."""

    def __init__(self, work, env, desktop, beside=True, told=None):
        from gi.repository import Gio
        self.env, self.told = env, told or {}
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        folder = f"{work}/portals"
        os.makedirs(folder)
        for f in glob.glob(f"{DEBIANS}/*.portal") if beside else []:
            shutil.copy(f, folder)
        with open(f"{folder}/ostreltest.portal", "w") as f:
            f.write(f"[portal]\nDBusName={NAME}\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;\n"
                    f"UseIn={desktop}\n")
        backend = os.path.join(os.path.dirname(os.path.abspath(__file__)), "shortcuts_backend.py")
        self.proc = subprocess.Popen([sys.executable, backend], env=env)
        wait_for("the test backend on the bus", lambda: self.dbus("NameHasOwner", NAME))
        self.restart_frontend(folder)
        wait_for("GlobalShortcuts on the portal", lambda: self.call(
            FRONTEND, "org.freedesktop.DBus.Properties", "Get", "(ss)", "org.freedesktop.portal.GlobalShortcuts",
            "version") is not None)

    def restart_frontend(self, folder):
        """Ended; the bus starts it again, with this folder, when next asked."""
        pid = self.dbus("GetConnectionUnixProcessID", FRONTEND)
        if pid is not None:
            os.kill(pid, 15)
            wait_for("the portal frontend gone", lambda: not self.dbus("NameHasOwner", FRONTEND))
        told = [f"{k}={v}" for k, v in self.told.items()] if folder != DEBIANS else [f"{k}=" for k in self.told]
        subprocess.run(["dbus-update-activation-environment", f"XDG_DESKTOP_PORTAL_DIR={folder}", *told],
                       env=self.env, check=True, timeout=WAIT)

    def call(self, dest, iface, method, signature=None, *args, path=PATH):
        from gi.repository import GLib
        try:
            return self.bus.call_sync(dest, path, iface, method, GLib.Variant(signature, args) if signature else None,
                                      None, 0, WAIT * 1000, None).unpack()
        except GLib.Error:
            return None

    def dbus(self, method, name):
        r = self.call("org.freedesktop.DBus", "org.freedesktop.DBus", method, "(s)", name, path="/org/freedesktop/DBus")
        return r[0] if r else None

    def test_call(self, method, signature=None, *args):
        r = self.call(NAME, "org.ostrel.test.Shortcuts", method, signature, *args)
        check(r is not None, f"the test backend answers {method}")
        return r

    def steer(self, answer=0, picked=None):
        """What the next binds answer (1: the user cancelled), and the keys "the user" picks instead."""
        self.test_call("Steer", "(us)", answer, json.dumps(picked or {}))

    def press(self, shortcut):
        check(self.test_call("Press", "(s)", shortcut)[0], f"a bound session has {shortcut}")

    def sessions(self, app_id=""):
        return [s for s in json.loads(self.test_call("Log")[0]) if s["app_id"] == app_id]

    def stop(self):
        """The backend ended and the frontend as the session had it, with Debian's portal files."""
        self.restart_frontend(DEBIANS)
        self.proc.terminate()
        self.proc.wait(timeout=10)

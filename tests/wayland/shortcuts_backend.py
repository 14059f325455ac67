"""A GlobalShortcuts backend for the real xdg-desktop-portal frontend, for
the tests: it binds what it is asked (the preferred trigger is the trigger,
unless the test picked another, as a user in the desktop's dialog would),
or answers with the code the test set; it presses a shortcut when the test
asks, and tells what it was asked. Runs until its bus goes away.
  python3 shortcuts_backend.py   (on the session bus of DBUS_SESSION_BUS_ADDRESS)"""
import json
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.impl.portal.desktop.ostreltest"
PATH = "/org/freedesktop/portal/desktop"
XML = """<node>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/><arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/><arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.ostrel.test.Shortcuts">
    <method name="Steer">
      <arg type="u" name="answer" direction="in"/><arg type="s" name="picked" direction="in"/>
    </method>
    <method name="Press"><arg type="s" name="id" direction="in"/><arg type="b" name="pressed" direction="out"/></method>
    <method name="Log"><arg type="s" name="json" direction="out"/></method>
  </interface>
</node>"""
SESSION_XML = """<node><interface name="org.freedesktop.impl.portal.Session">
  <method name="Close"/><signal name="Closed"/><property name="version" type="u" access="read"/>
</interface></node>"""


class Backend:
    def __init__(self, bus):
        self.bus = bus
        self.answer = 0     # BindShortcuts' response code
        self.picked = {}    # id -> the trigger "the user" picked instead of the preferred one
        self.sessions = []  # {"handle", "app_id", "bound": [{id: preferred}], "closed", "triggers": {id: trigger}}
        node = Gio.DBusNodeInfo.new_for_xml(XML)
        for iface in node.interfaces:
            bus.register_object(PATH, iface, self.call, self.get, None)
        self.session_iface = Gio.DBusNodeInfo.new_for_xml(SESSION_XML).interfaces[0]

    def session(self, handle):
        return next((s for s in reversed(self.sessions) if s["handle"] == handle), None)

    def get(self, conn, sender, path, iface, prop):
        return GLib.Variant("u", 1)

    def call(self, conn, sender, path, iface, method, params, inv):
        args = params.unpack()
        if method == "CreateSession":
            handle = args[1]
            s = {"handle": handle, "app_id": args[2], "bound": [], "closed": False, "triggers": {}}
            s["reg"] = conn.register_object(handle, self.session_iface, self.close_call(s), self.get, None)
            self.sessions.append(s)
            return inv.return_value(GLib.Variant("(ua{sv})", (0, {})))
        if method == "BindShortcuts":
            s = self.session(args[1])
            if s is None or self.answer != 0:
                return inv.return_value(GLib.Variant("(ua{sv})", (self.answer or 2, {})))
            asked = {sid: dict(info) for sid, info in args[2]}
            s["bound"].append({sid: info.get("preferred_trigger", "") for sid, info in asked.items()})
            s["descriptions"] = {sid: info.get("description", "") for sid, info in asked.items()}
            s["triggers"] = {sid: self.picked.get(sid, trigger) for sid, trigger in s["bound"][-1].items()}
            return inv.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": self.described(s)})))
        if method == "ListShortcuts":
            s = self.session(args[1])
            return inv.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": self.described(s) if s else
                                                                   GLib.Variant("a(sa{sv})", [])})))
        if method == "Steer":
            self.answer, self.picked = args[0], json.loads(args[1] or "{}")
            return inv.return_value(None)
        if method == "Press":
            s = next((s for s in reversed(self.sessions) if not s["closed"] and args[0] in s["triggers"]), None)
            if s:
                self.emit("Activated", s["handle"], args[0])
                GLib.timeout_add(50, lambda: self.emit("Deactivated", s["handle"], args[0]))
            return inv.return_value(GLib.Variant("(b)", (s is not None,)))
        if method == "Log":
            out = [{k: v for k, v in s.items() if k != "reg"} for s in self.sessions]
            return inv.return_value(GLib.Variant("(s)", (json.dumps(out),)))
        inv.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def close_call(self, s):
        def call(conn, sender, path, iface, method, params, inv):
            s["closed"] = True
            conn.unregister_object(s["reg"])
            inv.return_value(None)
        return call

    def described(self, s):
        return GLib.Variant("a(sa{sv})", [
            (sid, {"description": GLib.Variant("s", s["descriptions"].get(sid, "")),
                   "trigger_description": GLib.Variant("s", trigger)}) for sid, trigger in s["triggers"].items()])

    def emit(self, signal, handle, sid):
        self.bus.emit_signal(None, PATH, "org.freedesktop.impl.portal.GlobalShortcuts", signal,
                             GLib.Variant("(osta{sv})", (handle, sid, GLib.get_monotonic_time() // 1000, {})))
        return False


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.connect("closed", lambda *_: loop.quit())
    backend = Backend(bus)  # noqa: F841 (kept while the loop runs)
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, None, lambda *_: loop.quit())
    loop.run()
    sys.exit(0)


if __name__ == "__main__":
    main()

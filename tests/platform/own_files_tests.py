"""Platform tests of what the program leaves behind and hands on: the
descriptors a restart inherits, the settings on a desktop without a
credential store, and an interrupted update's files. Collected by
desktop_tests.py.
"""
import os
import subprocess
import time

import harness
from harness import *  # noqa: F401,F403

OWN_FILES = []
O_CLOEXEC = 0o2000000


def test(fn):
    OWN_FILES.append(fn)
    return fn


def open_descriptors(pid):
    """{fd: (target, close_on_exec)} of a process, from /proc."""
    out = {}
    for name in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{name}")
            with open(f"/proc/{pid}/fdinfo/{name}") as f:
                flags = int(next(l for l in f if l.startswith("flags:")).split()[1], 8)
        except (FileNotFoundError, StopIteration):
            continue  # closed while listed
        out[int(name)] = (target, bool(flags & O_CLOEXEC))
    return out


@test
def a_relaunch_hands_no_descriptor_to_the_new_program():
    """Libraries open /dev/urandom and the like without close-on-exec; each
    image opens its own, so a restart that passed them on would add a set."""
    app = Ostrel("cloexec")
    try:
        app.main_window()
        pid = app.proc.pid
        count = lambda: sum(t == "/dev/urandom" for t, _ in open_descriptors(pid).values())
        first = count()
        for rounds in range(3):
            app.send({"cmd": "relaunch_app", "args": {}})  # no reply: the process image is replaced
            app.wait_event("ostrel://hotkey-status", rounds + 2)
            check(app.proc.pid == pid and app.proc.poll() is None, "restarted in place")
            app.main_window()
            check(count() <= first, f"/dev/urandom open {count()} times after {rounds + 1} restarts, {first} at first")
        own = {fd: t for fd, (t, cloexec) in open_descriptors(pid).items()
               if fd > 2 and not cloexec and (t.startswith(app.home) or "ostrel" in t)}
        check(not own, f"the program's own descriptors without close-on-exec: {own}")
    finally:
        app.stop()


@test
def without_a_secret_service_every_setting_but_the_token_saves():
    home, env = harness.new_home("no-keyring")
    # A session bus of its own with nothing on it and nothing it can start.
    config = f"{home}/bus.conf"
    with open(config, "w") as f:
        f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path={home}/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>""")
    bus = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork", "--print-address"],
                           stdout=subprocess.PIPE)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
    app = None
    try:
        app = Ostrel("no-keyring", env=env, home=home)
        s = app.call("get_settings")
        s["theme"] = "light"
        app.call("set_settings", settings=s)
        app.call("set_capture_mode", mode="window")
        app.call("set_hotkey", hotkey="Ctrl+Alt+K")
        path = f"{env['XDG_CONFIG_HOME']}/com.maralvetisko.ostrel/settings.json"
        with open(path) as f:
            saved = json.load(f)
        check((saved["theme"], saved["capture_mode"], saved["hotkey"]) == ("light", "window", "Ctrl+Alt+K"), saved)
        s = app.call("get_settings")
        s["server_token"] = "tok-no-keyring-7c1d"
        r = app.reply(app.send({"cmd": "set_settings", "args": {"settings": s}}))
        check(r.get("err", "").startswith("Maxfiy ma'lumotlar ombori (Secret Service) topilmadi"), r)
        with open(path) as f:
            check("tok-no-keyring-7c1d" not in f.read(), "the token reached the file")
        check("tok-no-keyring-7c1d" not in app.stderr(), "the token reached stderr")
    finally:
        if app:
            app.stop()
        bus.kill()
        bus.wait()


@test
def a_start_removes_what_an_interrupted_update_left():
    folder = os.path.dirname(harness.ARGS.ostrel)
    stale, young = f"{folder}/.ostrel-update-Stl3x9", f"{folder}/.ostrel-update-Yng3x9"
    for path in (stale, young):
        with open(path, "w") as f:
            f.write("part of a download")
    two_hours_ago = time.time() - 7200
    os.utime(stale, (two_hours_ago, two_hours_ago))
    app = Ostrel("update-leftovers")
    try:
        app.main_window()
        check(not os.path.exists(stale), "a stale leftover is still there")
        check(os.path.exists(young), "a young one (an install may be writing it) was removed")
    finally:
        app.stop()
        for path in (stale, young):
            if os.path.exists(path):
                os.remove(path)

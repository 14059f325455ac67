"""Platform tests of what another user, a slow client or a foreign frame
can do to the running program: the runtime folder, the launch socket and
the bridge. Collected by desktop_tests.py.
"""
import os
import socket
import subprocess
import tempfile
import threading
import time

import harness
from harness import *  # noqa: F401,F403

HARDENING = []


def test(fn):
    HARDENING.append(fn)
    return fn


@test
def runtime_folder_fallback_is_made_private_and_a_foreign_one_is_refused():
    uid = os.getuid()

    def make_missing(d):
        pass

    def make_open(d):
        os.makedirs(d)
        os.chmod(d, 0o777)

    def make_link(d):
        os.makedirs(d + "-target", mode=0o700)
        os.symlink(d + "-target", d)

    def make_foreign(d):
        os.makedirs(d, mode=0o700)
        os.chown(d, 65534, 65534)

    cases = [(make_missing, None), (make_open, "open to other users"), (make_link, "not a folder")]
    if uid == 0:  # only root can hand a folder to another user
        cases.append((make_foreign, "owned by user 65534"))
    for make, refusal in cases:
        home, env = new_home("runtime-" + make.__name__)
        del env["XDG_RUNTIME_DIR"]
        folder = f"{env['TMPDIR']}/ostrel-{uid}"
        make(folder)
        app = Ostrel("runtime", env=env, home=home)
        try:
            check(app.call("screen_capture_status") is True, "runs")
            err = app.stderr()
            if refusal is None:
                st = os.lstat(folder)
                check(st.st_mode & 0o777 == 0o700 and st.st_uid == uid, oct(st.st_mode))
                check(os.path.exists(f"{folder}/com.maralvetisko.ostrel.sock"), "socket in the private folder")
                check("single instance" not in err, err)
            else:
                check(refusal in err and "running without the single-instance guard" in err, err)
                check(not os.path.exists(f"{folder}/com.maralvetisko.ostrel.sock"), "nothing put in a foreign folder")
        finally:
            app.stop()


@test
def slow_or_oversized_launch_messages_never_hold_up_the_program():
    app = Ostrel("slow-launch")
    path = f"{app.env['XDG_RUNTIME_DIR']}/com.maralvetisko.ostrel.sock"
    stop = threading.Event()

    def trickle():  # one byte now and then, for longer than any deadline
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(path)
            while not stop.is_set():
                try:
                    s.send(b"/")
                except OSError:
                    return
                stop.wait(0.3)

    t = threading.Thread(target=trickle, daemon=True)
    try:
        t.start()
        time.sleep(0.5)
        for _ in range(3):  # commands are answered while the sender dawdles
            t0 = time.monotonic()
            check(app.call("screen_capture_status") is True, "answer")
            check(time.monotonic() - t0 < 5.0, f"a command waited {time.monotonic() - t0:.1f}s behind the socket")
        app.wait_stderr("a launch message was dropped: not complete in time")
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(path)
            try:
                s.sendall(b"x" * (70 * 1024))
            except OSError:
                pass  # the reader may hang up first
        app.wait_stderr("a launch message was dropped: larger than 65536 bytes")
        # A real second launch is still heard.
        win = app.main_window()
        sh("xdotool", "windowminimize", win)
        wait_for("minimised", lambda: "Iconic" in wm_state(win))
        r = subprocess.run([harness.ARGS.ostrel], env=app.env, capture_output=True, timeout=WAIT)
        check(r.returncode == 0, r.stderr.decode())
        wait_for("brought back", lambda: "Normal" in wm_state(win))
    finally:
        stop.set()
        app.stop()


@test
def idle_launch_connections_never_delay_a_real_launch():
    """Senders that connect and send nothing are each dropped at the 2 s
    deadline; meanwhile a real second launch is heard at once, not after them."""
    deadline = 2.0
    app = Ostrel("idle-launch")
    path = f"{app.env['XDG_RUNTIME_DIR']}/com.maralvetisko.ostrel.sock"
    idle = []
    try:
        win = app.main_window()
        sh("xdotool", "windowminimize", win)
        wait_for("minimised", lambda: "Iconic" in wm_state(win))
        for _ in range(15):
            s = socket.socket(socket.AF_UNIX)
            s.settimeout(1)
            try:
                s.connect(path)
                idle.append(s)
            except OSError:  # a reader taking one at a time leaves the rest waiting in the backlog
                s.close()
        check(len(idle) >= 5, f"{len(idle)} idle senders connected")
        t0 = time.monotonic()
        r = subprocess.run([harness.ARGS.ostrel], env=app.env, capture_output=True, timeout=WAIT)
        check(r.returncode == 0, r.stderr.decode())
        wait_for("brought back", lambda: "Normal" in wm_state(win))
        waited = time.monotonic() - t0
        # Served one after the other, the idle senders would hold it for
        # len(idle) deadlines; a loaded machine still answers within a few.
        check(waited < 5 * deadline, f"the launch waited {waited:.1f}s behind {len(idle)} idle senders")
        app.wait_stderr("a launch message was dropped: not complete in time", count=len(idle))
    finally:
        for s in idle:
            s.close()
        app.stop()


@test
def launch_socket_takes_requests_from_this_user_only():
    """A capture request asks for this user's screen: another user is refused
    even where a careless runtime folder and umask would let them reach it."""
    if os.getuid() != 0:
        print("  (skipped: needs root to act as another user)")
        return
    home, env = harness.new_home("other-user")
    env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="ostrel-open-run-")
    os.chmod(env["XDG_RUNTIME_DIR"], 0o777)
    env["OSTREL_TRACE"] = "1"  # a capture's start is a line on stderr, written as it starts
    old = os.umask(0)
    try:
        app = Ostrel("other-user", env=env, home=home)
    finally:
        os.umask(old)
    path = f"{env['XDG_RUNTIME_DIR']}/com.maralvetisko.ostrel.sock"
    sender = ("import socket, sys\n"
              "s = socket.socket(socket.AF_UNIX)\n"
              "try:\n"
              "    s.connect(sys.argv[1])\n"
              "except PermissionError:\n"
              "    print('refused'); sys.exit(0)\n"
              "s.sendall(b'/\\0ostrel\\0--capture\\0region\\0'); s.close(); print('sent')\n")
    try:
        win = app.main_window()
        out = sh("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "python3", "-c", sender, path).strip()
        check(out in ("refused", "sent"), out)
        if out == "sent":
            app.wait_stderr("a launch message from another user (uid 65534) was dropped")
        # Launches are heard in order: once this user's own is served, the other was too.
        sh("xdotool", "windowminimize", win)
        wait_for("minimised", lambda: "Iconic" in wm_state(win))
        r = subprocess.run([harness.ARGS.ostrel], env=app.env, capture_output=True, timeout=WAIT)
        check(r.returncode == 0, r.stderr.decode())
        wait_for("brought back", lambda: "Normal" in wm_state(win))
        check(not [w for w in app.call("driver.windows") if w["label"].startswith("overlay-")],
              "another user's request started a capture")
        check(" start_capture" not in app.stderr(), app.stderr()[-2000:])
    finally:
        app.stop()


@test
def bridge_answers_only_the_apps_own_top_frame():
    p = Probe("bridge-frames")
    try:
        p.ok("window_create", label="w", title="W", x=10, y=10, width=500, height=400, blank=True)
        call = lambda js: p.ok("eval", label="w", js=js)
        # A new view shows about:blank, complete, before its own page starts.
        wait_for("the page", lambda: call("return document.readyState === 'complete' && !!window.__OSTREL__"))
        post = POST
        check(call(f"return await {post}({{cmd: 'echo', args: {{a: 1}}}})") == {"a": 1}, "top frame answered")
        # A frame of the page's own origin, driven from the top: its handler
        # is its own, without the top frame's token.
        same = call("const f = document.createElement('iframe'); document.body.append(f);"
                    "await new Promise((r) => setTimeout(r, 200));"
                    "try { await f.contentWindow.webkit.messageHandlers.core.postMessage({cmd: 'echo', args: {}});"
                    " return 'answered'; } catch (e) { return 'refused: ' + e.message; }")
        check(same == "refused: messages are accepted from app pages only", same)
        # Frames of other origins report back through window.postMessage.
        script = ("<script>window.webkit.messageHandlers.core.postMessage({cmd: 'echo', args: {}})"
                  ".then(() => parent.postMessage('answered', '*'),"
                  " (e) => parent.postMessage('refused: ' + e.message, '*'));</script>")
        for kind in ("data", "blob"):
            got = call(
                "const html = " + json.dumps(script) + ";"
                "const src = '" + kind + "' === 'data' ? 'data:text/html,' + encodeURIComponent(html)"
                " : URL.createObjectURL(new Blob([html], {type: 'text/html'}));"
                "const heard = new Promise((r) => { window.addEventListener('message', (e) => r(e.data));"
                " setTimeout(() => r('silent'), 3000); });"
                "const f = document.createElement('iframe'); f.src = src; document.body.append(f);"
                "return await heard;")
            check(got != "answered", f"a {kind}: frame got an answer")
            check(got in ("silent", "refused: messages are accepted from app pages only"), f"{kind}: {got}")
    finally:
        p.stop()

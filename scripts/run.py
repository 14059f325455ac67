"""`make run` (through scripts/run): starts Ostrel and keeps it until Ctrl+C.

On an X display the program runs there. Without one it runs on a virtual
desktop (scripts/run-desktop, which also serves that desktop to a browser on
this machine) through its driver: once the main page has painted it writes a
screenshot of the main window, takes one full-screen capture, says where both
went, and keeps Ostrel running. Ctrl+C ends everything and exits with 0.
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
PROGRAM = os.environ.get("OSTREL_BIN", os.path.join(os.environ.get("BUILD", "build"), "ostrel"))
WAIT = 90  # seconds a first start may take on a busy machine


def say(text):
    print(f"ostrel: {text}", flush=True)


def take_terminal():
    """Makes this process the terminal's foreground group, so that Ctrl+C
    reaches it (and what it runs there) but not `make`, which would report an
    interrupt. Returns how to give the terminal back."""
    try:
        fd = sys.stdin.fileno()
        if not os.isatty(fd):
            return lambda: None
        before = os.tcgetpgrp(fd)
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        if os.getpgrp() != os.getpid():
            os.setpgid(0, 0)
        os.tcsetpgrp(fd, os.getpgrp())
    except OSError:
        return lambda: None

    def give_back():
        try:
            os.tcsetpgrp(fd, before)
        except OSError:
            pass
    return give_back


def run_on_display(args):
    # The program takes Ctrl+C itself and ends with 0; this process waits.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    return subprocess.call([PROGRAM, *args], preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))


def not_flat(png):
    """A PNG whose pixels are not all alike (the page has painted)."""
    pos, idat = 8, b""
    while pos + 8 <= len(png):
        n = int.from_bytes(png[pos:pos + 4], "big")
        if png[pos + 4:pos + 8] == b"IDAT":
            idat += png[pos + 8:pos + 8 + n]
        pos += 12 + n
    try:
        raw = zlib.decompress(idat)
    except zlib.error:
        return False
    return len(set(raw[::61])) > 8


class Driver:
    """`ostrel --driver` on the virtual desktop: requests out, replies back;
    events are dropped and stderr goes to the log, but for the lines that
    run-desktop writes for the person."""

    def __init__(self, args, log_path, stopping):
        self.log = open(log_path, "w", encoding="utf-8", errors="replace")
        self.stopping = stopping
        self.replies, self.setup_done = {}, False
        self.cond = threading.Condition()
        self.next_id = 1
        # A session of its own: Ctrl+C on the terminal reaches only this script,
        # which then ends the program through its input and lets the desktop go.
        self.proc = subprocess.Popen([os.path.join(ROOT, "scripts/run-desktop"), "--driver", *args],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     start_new_session=True, cwd=ROOT)
        threading.Thread(target=self._read_protocol, daemon=True).start()
        threading.Thread(target=self._read_log, daemon=True).start()

    def _read_protocol(self):
        for raw in self.proc.stdout:
            try:
                msg = json.loads(raw)
            except ValueError:
                continue
            with self.cond:
                if msg.get("event") == "ostrel://hotkey-status":
                    self.setup_done = True  # the setup step announces the hotkeys last
                elif "id" in msg:
                    self.replies[msg["id"]] = msg
                self.cond.notify_all()
        with self.cond:
            self.cond.notify_all()

    def _read_log(self):
        for raw in self.proc.stderr:
            line = raw.decode(errors="replace")
            self.log.write(line)
            self.log.flush()
            if line.startswith("run-desktop: "):
                print(line, end="", flush=True)

    def running(self):
        return self.proc.poll() is None

    def wait_until(self, pred, timeout):
        end = time.monotonic() + timeout
        with self.cond:
            while not pred():
                left = end - time.monotonic()
                if left <= 0 or self.stopping.is_set() or not self.running():
                    return False
                self.cond.wait(min(left, 0.2))
        return True

    def call(self, cmd, timeout=30, **args):
        """The reply's `ok`, or None when it failed, timed out or the run stops."""
        with self.cond:
            rid, self.next_id = self.next_id, self.next_id + 1
        try:
            self.proc.stdin.write((json.dumps({"id": rid, "cmd": cmd, "args": args}) + "\n").encode())
            self.proc.stdin.flush()
        except (BrokenPipeError, ValueError):
            return None
        if not self.wait_until(lambda: rid in self.replies, timeout):
            return None
        reply = self.replies.pop(rid)
        if "err" in reply:
            self.log.write(f"run: {cmd}: {reply['err']}\n")
        return reply.get("ok")

    def end(self):
        """End of input ends the program; the desktop goes with it."""
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        for sig, grace in ((None, 20), (signal.SIGTERM, 5), (signal.SIGKILL, 5)):
            if sig:
                try:
                    os.killpg(self.proc.pid, sig)
                except ProcessLookupError:
                    pass
            try:
                return self.proc.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                continue
        return self.proc.poll()


def pause(stopping, seconds):
    return not stopping.wait(seconds)


def show_off(d, out, stopping):
    """The proof that it runs: the painted main window and one capture."""
    if not d.wait_until(lambda: d.setup_done, WAIT):
        return False
    shot = os.path.join(out, "main-window.png")
    end = time.monotonic() + WAIT
    painted = False
    while not painted and time.monotonic() < end and pause(stopping, 0.3):
        if d.call("driver.screenshot", label="main", path=shot) is None:
            continue
        with open(shot, "rb") as f:
            first = f.read()
        if not not_flat(first) or not pause(stopping, 0.3):
            continue
        if d.call("driver.screenshot", label="main", path=shot) is None:
            continue
        with open(shot, "rb") as f:
            painted = f.read() == first  # two shots alike: the page has settled
    if stopping.is_set() or not d.running():
        return False
    say(f"main window screenshot: {shot}" + ("" if painted else " (the page had not painted yet)"))

    frame = os.path.join(os.environ["OSTREL_RUN_HOME"], ".local/share/com.maralvetisko.ostrel/ostrel-cap-0.png")
    stamp = lambda: os.stat(frame).st_mtime_ns if os.path.exists(frame) else None
    before = stamp()
    d.call("capture_now")
    end = time.monotonic() + 30
    while stamp() == before and time.monotonic() < end and pause(stopping, 0.1):
        pass
    if stopping.is_set():
        return False
    say(f"full-screen capture:    {frame}" if stamp() != before else "the capture did not come (see the log)")
    # The capture opened the editor over the hidden main window: bring the main window back to the front.
    end = time.monotonic() + 10
    while time.monotonic() < end and pause(stopping, 0.2):
        if any(w["label"] == "editor" and w["visible"] for w in d.call("driver.windows") or []):
            break
    d.call("show_main")
    return True


def run_virtual(args):
    out = tempfile.mkdtemp(prefix="ostrel-run.")
    os.environ.setdefault("OSTREL_RUN_HOME", os.path.join(os.path.dirname(os.path.abspath(PROGRAM)), "run-home"))
    os.environ.setdefault("OSTREL_SCREEN", "1280x800x24")  # shown whole in a browser window
    stopping = threading.Event()
    signal.signal(signal.SIGINT, lambda *_: stopping.set())
    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    log = os.path.join(out, "ostrel.log")
    say("no X display: starting a virtual desktop")
    d = Driver(args, log, stopping)
    if show_off(d, out, stopping):
        say(f"log: {log}")
        say("Ostrel keeps running; Ctrl+C ends it")
        while d.running() and pause(stopping, 0.5):
            pass
    code = d.end()
    if stopping.is_set():
        say("ended")
        return 0
    say(f"Ostrel ended with {code}; log: {log}")
    return 0 if code == 0 else 1


def main():
    args = sys.argv[1:]
    if not os.access(PROGRAM, os.X_OK):
        say(f"{PROGRAM} is not built (make build)")
        return 1
    give_back = take_terminal()
    try:
        return run_on_display(args) if os.environ.get("DISPLAY") else run_virtual(args)
    finally:
        give_back()


if __name__ == "__main__":
    sys.exit(main())

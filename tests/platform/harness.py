"""What the platform tests stand on: processes speaking JSON lines, the
desktop's own tools, PNG reading and the test pattern.

Each test starts what it needs: `ostrel --driver` (the real program with its
pages) or `platform_probe` (the facilities alone), each with a home of its
own, and checks the result with the desktop's own tools (xprop, xwininfo,
xdotool, xclip, xrandr, secret-tool).
"""
import argparse
import json
import os
import queue
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import zlib

ARGS = None
WAIT = 30  # seconds any single expected thing may take on a loaded machine

# A message as ui/shell/bridge.ts sends it from a page's top frame: with the
# page's token; the reply, JSON text, unwrapped here.
POST = ("((m) => window.webkit.messageHandlers.core.postMessage("
        "Object.assign({}, m, {token: window.__OSTREL__.token})).then((r) =>"
        " Array.isArray(r) && r[0] === 'j' ? JSON.parse(r[1]) : Array.isArray(r) && r[0] === 's' ? r[1] : r))")


# ---------------------------------------------------------------- helpers

def sh(*cmd, check=True, binary=False, env=None):
    r = subprocess.run(cmd, capture_output=True, env=env, timeout=WAIT)
    if check and r.returncode != 0:
        raise AssertionError(f"{' '.join(cmd)} failed: {r.stderr.decode(errors='replace')}")
    return r.stdout if binary else r.stdout.decode()


def two_monitors():
    """The virtual screen (3840 x 1080) split into two 1920 x 1080 monitors, the right one primary."""
    sh("xrandr", "--setmonitor", "LEFT", "1920/508x1080/286+0+0", "none")
    sh("xrandr", "--setmonitor", "*RIGHT", "1920/508x1080/286+1920+0", "screen")


def one_screen():
    sh("xrandr", "--delmonitor", "LEFT", check=False)
    sh("xrandr", "--delmonitor", "RIGHT", check=False)


def wait_for(what, fn, timeout=WAIT):
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        try:
            last = fn()
            if last:
                return last
        except (AssertionError, subprocess.CalledProcessError, ValueError) as e:
            last = e
        time.sleep(0.05)
    raise AssertionError(f"gave up waiting for {what} (last: {last!r})")


def check(cond, message):
    if not cond:
        raise AssertionError(message)


def new_home(name):
    base = tempfile.mkdtemp(prefix=name + "-", dir=ARGS.work)
    env = dict(os.environ)
    env.update(HOME=f"{base}/home", XDG_CONFIG_HOME=f"{base}/home/.config",
               XDG_DATA_HOME=f"{base}/home/.local/share", XDG_CACHE_HOME=f"{base}/home/.cache",
               XDG_RUNTIME_DIR=f"{base}/run", TMPDIR=f"{base}/tmp")
    for d in ("home", "run", "tmp"):
        os.makedirs(f"{base}/{d}", mode=0o700, exist_ok=True)
    return base, env


class Lines:
    """A child process speaking JSON lines on stdin/stdout."""

    def __init__(self, argv, env, log):
        self.log = open(log, "wb")
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.log, env=env)
        self.replies = {}
        self.events = []
        self.cond = threading.Condition()
        self.next_id = 1
        self.stderr_path = log
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            try:
                msg = json.loads(raw)
            except ValueError:
                msg = {"event": "!not-json", "payload": raw.decode(errors="replace")}
            with self.cond:
                if "event" in msg:
                    self.events.append(msg)
                else:
                    self.replies[msg.get("id")] = msg
                self.cond.notify_all()

    def send(self, obj):
        obj["id"] = self.next_id
        self.next_id += 1
        self.proc.stdin.write((json.dumps(obj) + "\n").encode())
        self.proc.stdin.flush()
        return obj["id"]

    def reply(self, rid, timeout=WAIT):
        with self.cond:
            ok = self.cond.wait_for(lambda: rid in self.replies, timeout)
        check(ok, f"no reply to request {rid}; stderr:\n{self.stderr()[-2000:]}")
        return self.replies.pop(rid)

    def wait_event(self, name, count=1, timeout=WAIT):
        with self.cond:
            ok = self.cond.wait_for(lambda: sum(e["event"] == name for e in self.events) >= count, timeout)
        check(ok, f"event {name} x{count} did not come; got {[e['event'] for e in self.events]}")
        return [e for e in self.events if e["event"] == name]

    def stderr(self):
        self.log.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_stderr(self, text, count=1, timeout=WAIT):
        wait_for(f"stderr line {text!r}", lambda: self.stderr().count(text) >= count, timeout)

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
                self.proc.wait(timeout=10)
            except (subprocess.TimeoutExpired, BrokenPipeError):
                self.proc.kill()
                self.proc.wait()
        self.log.close()


class Ostrel(Lines):
    def __init__(self, name="ostrel", env=None, home=None, args=()):
        if env is None:
            home, env = new_home(name)
        self.home, self.env = home, env
        super().__init__([ARGS.ostrel, "--driver", *args], env, f"{home}/stderr.log")
        # The setup step announces the hotkeys once it has run.
        self.wait_event("ostrel://hotkey-status")

    def call(self, cmd, **args):
        r = self.reply(self.send({"cmd": cmd, "args": args}))
        check("ok" in r, f"{cmd} failed: {r.get('err')}")
        return r["ok"]

    def painted(self, label="main"):
        """Waits until the window shows its page: two shots alike and not flat.
        Returns the last shot's path."""
        shot = f"{self.home}/painted-{label}.png"

        def still():
            self.call("driver.screenshot", label=label, path=shot)
            with open(shot, "rb") as f:
                first = f.read()
            time.sleep(0.3)
            self.call("driver.screenshot", label=label, path=shot)
            with open(shot, "rb") as f:
                return f.read() == first and len(set(zlib.decompress(png_idat(first))[::61])) > 8
        wait_for(f"the {label} page painted", still, timeout=60)
        return shot

    def main_window(self):
        def find():
            out = sh("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), "--name", "^Ostrel$",
                     check=False).split()
            return out[0] if out else None
        return wait_for("the main window", find)


class Probe(Lines):
    def __init__(self, name="probe", env=None, extra_env=None):
        if env is None:
            self.home, env = new_home(name)
        else:
            self.home = tempfile.mkdtemp(prefix=name + "-", dir=ARGS.work)
        env = dict(env, **(extra_env or {}))
        super().__init__([ARGS.probe], env, f"{self.home}/stderr.log")

    def op(self, op, **args):
        r = self.reply(self.send(dict(args, op=op)))
        return r

    def ok(self, op, **args):
        r = self.op(op, **args)
        check("ok" in r, f"probe {op} failed: {r.get('err')}")
        return r["ok"]


def xwininfo(win):
    out = sh("xwininfo", "-id", str(win))
    get = lambda key: int(re.search(key + r":\s+(-?\d+)", out).group(1))
    return {"x": get("Absolute upper-left X"), "y": get("Absolute upper-left Y"),
            "width": get("Width"), "height": get("Height"), "viewable": "IsViewable" in out}


def root_size():
    out = sh("xwininfo", "-root")
    return int(re.search(r"Width:\s+(\d+)", out).group(1)), int(re.search(r"Height:\s+(\d+)", out).group(1))


def active_window():
    out = sh("xprop", "-root", "_NET_ACTIVE_WINDOW")
    m = re.search(r"window id # (0x[0-9a-f]+)", out)
    return int(m.group(1), 16) if m else 0


def frame_extents(win):
    out = sh("xprop", "-id", str(win), "_NET_FRAME_EXTENTS")
    return tuple(map(int, re.findall(r"\d+", out.split("=")[1]))) if "=" in out else None


def wm_state(win):
    return sh("xprop", "-id", str(win), "WM_STATE")


def png_idat(data):
    """The compressed pixel data of a PNG."""
    pos, idat = 8, b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + n]
        pos += 12 + n
    return idat


def png_rgba(data):
    """Decodes an 8-bit RGBA or RGB, non-interlaced PNG into (w, h, RGBA bytes)."""
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG")
    pos, idat, w = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            check(depth == 8 and ctype in (2, 6) and interlace == 0, f"unexpected PNG format {depth}/{ctype}")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    bpp = 4 if ctype == 6 else 3
    raw, stride = zlib.decompress(idat), w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    out = b"".join(rows)
    if bpp == 3:
        out = b"".join(out[i:i + 3] + b"\xff" for i in range(0, len(out), 3))
    return w, h, out


def png_encode(w, h, rgba):
    raw = b"".join(b"\x00" + rgba[y * w * 4:(y + 1) * w * 4] for y in range(h))
    chunk = lambda k, d: struct.pack(">I", len(d)) + k + d + struct.pack(">I", zlib.crc32(k + d))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def pattern_rgba(w, h):
    # The same pattern as tests/platform/pattern.h, with varying alpha.
    px = bytearray()
    for y in range(h):
        for x in range(w):
            px += bytes([(x * 7 + y) & 255, (x + y * 3) & 255, ((x ^ y) * 5) & 255, 255 if (x + y) % 3 else 0x80])
    return bytes(px)

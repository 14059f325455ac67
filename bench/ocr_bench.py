"""OCR benchmark: line accuracy, time per image (models loaded included) and
peak memory of ocr_region in ostrel-headless, against Tesseract 5 (eng+uzb)
on the same screenshot-like images, and the time of a call soon after another
(the models still loaded).

    ocr_bench.py <build folder>
"""
import base64
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "ocr"))
import fixtures  # noqa: E402


class Headless:
    """One ostrel-headless with its folders in a temporary root."""

    def __init__(self, build, root):
        env = {"HOME": root, "XDG_CONFIG_HOME": root + "/cfg", "XDG_DATA_HOME": root + "/data",
               "TMPDIR": root, "PATH": os.environ.get("PATH", "/usr/bin")}
        self.proc = subprocess.Popen([os.path.join(build, "ostrel-headless")], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
        self.next_id = 0

    def call(self, cmd, args):
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": self.next_id, "cmd": cmd, "args": args}) + "\n")
        self.proc.stdin.flush()
        for line in self.proc.stdout:
            msg = json.loads(line)
            if msg.get("id") == self.next_id:
                return msg

    def memory_kb(self, key):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()
        self.proc.stdout.close()


def ostrel_read(build, root, png):
    h = Headless(build, root)
    h.call("get_settings", {})
    idle = h.memory_kb("VmRSS")
    with open(png, "rb") as f:
        b64 = base64.b64encode(f.read()).decode()
    start = time.perf_counter()
    reply = h.call("ocr_region", {"pngB64": b64})
    seconds = time.perf_counter() - start
    peak = h.memory_kb("VmHWM")
    h.close()
    if "err" in reply:
        raise SystemExit("ocr_region failed on %s: %s" % (png, reply["err"]))
    return reply["ok"], seconds, (peak - idle) / 1024


def tesseract_read(png):
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    start = time.perf_counter()
    proc = subprocess.Popen(["tesseract", png, "stdout", "-l", "eng+uzb"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env)
    out = proc.stdout.read()
    _, _, usage = os.wait4(proc.pid, 0)
    return out.decode("utf-8", "replace"), time.perf_counter() - start, usage.ru_maxrss / 1024


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    have_tesseract = subprocess.run(["which", "tesseract"], capture_output=True).returncode == 0
    with tempfile.TemporaryDirectory(prefix="ostrel-ocr-bench-") as root:
        rows = []
        for name, png, truth in fixtures.write(os.path.join(root, "images")):
            if name == "extreme-strip":
                continue  # refused, not read: the headless test holds the error
            text, secs, mem = ostrel_read(build, root, png)
            row = {"name": name, "lines": len(truth), "acc": fixtures.line_accuracy(truth, text), "s": secs,
                   "mb": mem}
            if have_tesseract:
                ttext, tsecs, tmem = tesseract_read(png)
                row.update(t_acc=fixtures.line_accuracy(truth, ttext), t_s=tsecs, t_mb=tmem)
            rows.append(row)
    print("%-20s %5s | %8s %7s %8s | %8s %7s %8s" % ("image", "lines", "ostrel", "s", "MB+", "tess", "s", "MB"))
    for r in rows:
        print("%-20s %5d | %8.3f %7.2f %8.0f | %8s %7s %8s" % (
            r["name"], r["lines"], r["acc"], r["s"], r["mb"],
            "%.3f" % r["t_acc"] if "t_acc" in r else "-", "%.2f" % r["t_s"] if "t_s" in r else "-",
            "%.0f" % r["t_mb"] if "t_mb" in r else "-"))

    def overall(key):
        weighted = [(r[key], r["lines"]) for r in rows if r["lines"] and key in r]
        return sum(a * n for a, n in weighted) / max(1, sum(n for _, n in weighted))

    print("line accuracy over all true lines: ostrel %.4f (lowest image %.3f)" % (
        overall("acc"), min(r["acc"] for r in rows)))
    if have_tesseract:
        print("line accuracy over all true lines: tesseract %.4f (lowest image %.3f)" % (
            overall("t_acc"), min(r["t_acc"] for r in rows)))
    # The cost of loading both models and building the engine, which every call pays.
    with tempfile.TemporaryDirectory(prefix="ostrel-ocr-bench-") as root:
        tiny = os.path.join(root, "tiny.png")
        fixtures.Image.new("RGB", (1, 1), (255, 255, 255)).save(tiny)
        loads = sorted(ostrel_read(build, root, tiny)[1] for _ in range(3))
    print("models loaded and engine built (1×1 image): %.2f s (median of 3)" % loads[1])
    for r in rows:
        if r["name"] in ("dialog-light", "full-hd-32-lines"):
            print("%s: ostrel %.2f s, peak %.0f MB above idle" % (r["name"], r["s"], r["mb"]))
    # A call soon after another finds the models loaded.
    with tempfile.TemporaryDirectory(prefix="ostrel-ocr-bench-") as root:
        for name, png, _ in fixtures.write(os.path.join(root, "images"), ["dialog-light", "full-hd-32-lines"]):
            h = Headless(build, root)
            with open(png, "rb") as f:
                b64 = base64.b64encode(f.read()).decode()
            times = []
            for _ in range(4):
                start = time.perf_counter()
                h.call("ocr_region", {"pngB64": b64})
                times.append(time.perf_counter() - start)
            h.close()
            print("%s, models still loaded from the call before: ostrel %.2f s (median of 3)" % (
                name, sorted(times[1:])[1]))


if __name__ == "__main__":
    main()

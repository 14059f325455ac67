"""The desktop benchmarks; started by bench/desktop_bench.sh inside its session."""
import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "platform"))
import harness as dt  # noqa: E402


def report(name, value, unit, aim=None):
    goal = f"(aim < {aim} {unit})" if aim else ""
    print(f"{name:<38} {value:9.2f} {unit:<3} {goal}".rstrip(), flush=True)


def bench_grab(p):
    r = p.ok("grab_time", width=3840, height=2160, n=30)
    report("grab 3840x2160 (XShm), median", r["median_ms"], "ms", 25)


def bench_bridge(p):
    p.ok("window_create", label="w", title="bench", x=0, y=0, width=600, height=400, blank=True)
    call = lambda js: p.ok("eval", label="w", js=js)
    post = dt.POST
    dt.wait_for("the page", lambda: call("return document.readyState") == "complete")
    call(f"for (let i = 0; i < 50; i++) await {post}({{cmd: 'echo', args: {{i}}}}); return 0")
    per = call(f"const n = 500, t0 = performance.now();"
               f" for (let i = 0; i < n; i++) await {post}({{cmd: 'echo', args: {{i}}}});"
               f" return (performance.now() - t0) / n")
    report("command round trip, mean", per, "ms", 2)
    times = []
    for _ in range(7):
        times.append(call(f"const t0 = performance.now();"
                          f" const s = await {post}({{cmd: 'big', args: {{size: 12000000}}}});"
                          f" if (s.length < 12000000) throw new Error('short'); return performance.now() - t0"))
    report("12 MB reply to a page, median", statistics.median(times), "ms", 150)


def bench_new_window(p):
    times = []
    for i in range(5):
        t0 = time.monotonic()
        p.ok("window_create", label=f"o{i}", title="o", x=100, y=100, width=800, height=600, page="/overlay")
        dt.wait_for("the page", lambda: p.ok("eval", label=f"o{i}", js="return document.readyState") == "complete",
                    timeout=30)
        times.append((time.monotonic() - t0) * 1000)
    report("another window's page ready, median", statistics.median(times), "ms")


def bench_start():
    times = []
    for i in range(5):
        home, env = dt.new_home(f"start{i}")
        t0 = time.monotonic()
        proc = subprocess.Popen([dt.ARGS.ostrel], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            while True:
                out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid), "--name",
                                      "^Ostrel$"], capture_output=True).stdout.split()
                if out:
                    break
                if time.monotonic() - t0 > 30:
                    raise RuntimeError("no main window")
                time.sleep(0.005)
            times.append((time.monotonic() - t0) * 1000)
        finally:
            proc.terminate()
            proc.wait()
    report("start to main window mapped, median", statistics.median(times), "ms", 1000)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--work", required=True)
    dt.ARGS = ap.parse_args([a for a in sys.argv[1:]])
    dt.ARGS.ostrel = os.path.abspath(f"{dt.ARGS.build}/ostrel")
    dt.ARGS.probe = os.path.abspath(f"{dt.ARGS.build}/tests/platform/platform_probe")
    p = dt.Probe("bench")
    try:
        bench_grab(p)
        bench_bridge(p)
        bench_new_window(p)
    finally:
        p.stop()
    bench_start()


if __name__ == "__main__":
    main()

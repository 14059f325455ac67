"""The editor's benchmarks in WebKitGTK, the program's webview: the editor window
page in a probe window, its core answered inside the page with a 3840 x 2160
image, and the user's input given as DOM events. Started by bench/editor_bench.sh."""
import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "platform"))
import harness as dt  # noqa: E402

# Answers the editor's commands in the page and gives it a 4K image: a gradient
# with noise, so the PNG is not trivially small.
SETUP = r"""
const c = document.createElement('canvas'); c.width = 3840; c.height = 2160;
const g = c.getContext('2d');
const grad = g.createLinearGradient(0, 0, 3840, 2160);
grad.addColorStop(0, '#203040'); grad.addColorStop(1, '#c08040');
g.fillStyle = grad; g.fillRect(0, 0, 3840, 2160);
for (let i = 0; i < 4000; i++) { g.fillStyle = `hsl(${i % 360} 60% 50%)`; g.fillRect((i * 97) % 3840, (i * 61) % 2160, 40, 14); }
window.__image = c.toDataURL('image/png');
const core = window.webkit.messageHandlers.core;
const pass = core.postMessage.bind(core);
core.postMessage = (m) => {
  if (m.cmd === 'get_editor_image') return Promise.resolve({ width: 3840, height: 2160, data_url: window.__image });
  if (m.cmd === 'get_settings') return Promise.resolve({});
  if (m.cmd === 'save_png_to_export_dir') return Promise.resolve('/bench.png');
  return pass(m);
};
window.__input = {
  at(x, y, type, target) {
    const r = document.querySelector('.konvajs-content').getBoundingClientRect();
    const init = { clientX: r.left + x, clientY: r.top + y, bubbles: true, cancelable: true, button: 0,
                   buttons: type.endsWith('up') ? 0 : 1, pointerId: 1, isPrimary: true, pointerType: 'mouse' };
    target.dispatchEvent(new (type.startsWith('pointer') ? PointerEvent : MouseEvent)(type, init));
  },
  down(x, y) { const t = document.querySelector('.konvajs-content'); this.at(x, y, 'pointerdown', t); this.at(x, y, 'mousedown', t); },
  move(x, y) { const t = document.querySelector('.konvajs-content'); this.at(x, y, 'pointermove', t); this.at(x, y, 'mousemove', t); },
  up(x, y) { const t = document.querySelector('.konvajs-content'); this.at(x, y, 'pointerup', t); this.at(x, y, 'mouseup', t); },
  key(key, ctrl = false) {
    window.dispatchEvent(new KeyboardEvent('keydown', { key, code: 'Key' + key.toUpperCase(), ctrlKey: ctrl, bubbles: true, cancelable: true }));
  },
  drag(x0, y0, x1, y1, steps = 6) {
    this.down(x0, y0);
    for (let i = 1; i <= steps; i++) this.move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    this.up(x1, y1);
  },
};
return window.__image.length;
"""

# A new Editor for the image (the reload a history item causes); resolves when its image is drawn.
RELOAD = r"""
performance.clearMeasures();
const t0 = performance.now();
window.__ostrelEvent('ostrel://editor-reload', null);
while (performance.getEntriesByName('ostrel:surface-ready').length === 0) await new Promise(r => setTimeout(r, 2));
return [performance.now() - t0, performance.getEntriesByName('ostrel:surface-ready')[0].duration];
"""

# Twenty annotations of mixed kinds, two pixelations among them.
DRAW_20 = r"""
const I = window.__input;
const tools = ['r', 'o', 'a', 'l', 'p', 'h'];
for (let i = 0; i < 18; i++) {
  I.key(tools[i % 6]);
  const x = 40 + (i % 6) * 140, y = 40 + Math.floor(i / 6) * 150;
  I.drag(x, y, x + 110, y + 90, tools[i % 6] === 'p' || tools[i % 6] === 'h' ? 20 : 4);
}
I.key('b');
I.drag(100, 80, 300, 200);
I.drag(500, 300, 800, 480);
await new Promise(r => requestAnimationFrame(() => r()));
return document.querySelectorAll('.ed-btn[aria-label=Undo]:not(:disabled)').length;
"""

# The export's whole time, and of it the flattening into one canvas (the rest is the PNG encoding).
EXPORT = r"""
performance.clearMeasures('ostrel:export');
performance.clearMeasures('ostrel:export-flatten');
window.__input.key('s', true);
while (performance.getEntriesByName('ostrel:export').length === 0) await new Promise(r => setTimeout(r, 2));
return [performance.getEntriesByName('ostrel:export')[0].duration,
        performance.getEntriesByName('ostrel:export-flatten')[0].duration];
"""

# 200 rectangles, then one dragged across the surface one move per frame.
DRAW_200 = r"""
const I = window.__input;
I.key('r');
const t0 = performance.now();
for (let i = 0; i < 200; i++) {
  const x = 20 + (i % 20) * 45, y = 20 + Math.floor(i / 20) * 50;
  I.drag(x, y, x + 30, y + 30, 2);
}
I.key('v');
return performance.now() - t0;
"""

DRAG = r"""
const I = window.__input;
const x0 = 20, y0 = 35;  // the left edge of the first rectangle
const frame = () => new Promise(r => requestAnimationFrame(() => r()));
I.down(x0, y0);
let k = 0;
// The first seconds of a fresh surface are slow (the webview warms up): 3 s of moves first.
for (const t = performance.now(); performance.now() - t < 3000; ) { await frame(); I.move(x0 + (++k % 300), y0); }
const script = [];
let frames = 0;
const t0 = performance.now();
while (performance.now() - t0 < 4000) {
  await frame();
  frames++;
  const t = performance.now();
  I.move(x0 + (++k % 300), y0 + (k % 40));
  script.push(performance.now() - t);
}
const seconds = (performance.now() - t0) / 1000;
I.up(x0, y0);
script.sort((a, b) => a - b);
return { fps: frames / seconds, median: script[script.length >> 1], p95: script[Math.floor(script.length * 0.95)] };
"""


def report(name, value, unit, aim=None):
    goal = f"(aim {aim})" if aim else ""
    print(f"{name:<44} {value:9.2f} {unit:<4} {goal}".rstrip(), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--work", required=True)
    dt.ARGS = ap.parse_args()
    dt.ARGS.probe = os.path.abspath(f"{dt.ARGS.build}/tests/platform/platform_probe")
    p = dt.Probe("editor-bench")
    try:
        p.ok("window_create", label="e", title="bench", x=0, y=0, width=1000, height=720, page="/editor")
        call = lambda js: p.ok("eval", label="e", js=js)
        dt.wait_for("the page", lambda: call("return typeof window.__ostrelEvent") == "function", timeout=60)
        call(SETUP)
        ready = [call(RELOAD) for _ in range(5)]
        report("4K image to editor ready (reload), median", statistics.median(r[0] for r in ready), "ms")
        report("  of which surface made to image drawn", statistics.median(r[1] for r in ready), "ms", "<= 150 ms")
        call(RELOAD)
        undo_enabled = call(DRAW_20)
        dt.check(undo_enabled == 1, "the annotations were drawn")
        exports = [call(EXPORT) for _ in range(5)]
        report("export 3840x2160 with 20 annotations, median", statistics.median(e[0] for e in exports), "ms",
               "<= 400 ms")
        report("  of which flattening, median", statistics.median(e[1] for e in exports), "ms")
        call(RELOAD)
        report("200 rectangles drawn by events", call(DRAW_200), "ms")
        drag = call(DRAG)
        report("drag one of 200 annotations: redraws/s", drag["fps"], "/s", ">= 60")
        report("  script time per move, median", drag["median"], "ms", "<= 8 ms")
        report("  script time per move, 95th percentile", drag["p95"], "ms")
    finally:
        p.stop()


if __name__ == "__main__":
    main()

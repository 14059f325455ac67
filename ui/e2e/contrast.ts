import type { Page } from "playwright-core";

/**
 * The lowest WCAG contrast ratio between an element's own text and what lies
 * under that text: its background and its ancestors' (colours composited, a
 * linear gradient taken at every colour it shows under the text's box).
 * An element without text is measured by its icon, drawn in its colour.
 * Runs in the page; null when the element has neither.
 */
function lowestContrast(selector: string): number | null {
  type Rgba = [number, number, number, number];
  const parse = (css: string): Rgba => {
    const m = css.match(/rgba?\(([^)]+)\)/);
    if (!m) return [0, 0, 0, 0];
    const p = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  };
  const over = (top: Rgba, under: Rgba): Rgba => {
    const a = top[3] + under[3] * (1 - top[3]);
    if (a === 0) return [0, 0, 0, 0];
    const mix = (i: number) => (top[i] * top[3] + under[i] * under[3] * (1 - top[3])) / a;
    return [mix(0), mix(1), mix(2), a];
  };
  const luminance = (c: Rgba) => {
    const lin = (v: number) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
  };
  const ratio = (a: Rgba, b: Rgba) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };

  const el = document.querySelector(selector);
  if (!el) throw new Error("no element " + selector);
  // The text's box; for an element with no text, its icon's.
  const range = document.createRange();
  range.selectNodeContents(el);
  const icon = el.querySelector("svg");
  const text = el.textContent?.trim() ? range.getBoundingClientRect() : icon?.getBoundingClientRect();
  if (!text || text.width === 0) return null;

  // The colours of a linear gradient over the text's box: its ends there and every stop between.
  const gradientColours = (css: string, box: DOMRect): Rgba[] => {
    const inner = css.slice(css.indexOf("(") + 1, css.lastIndexOf(")"));
    const parts = inner.split(/,(?![^(]*\))/).map((s) => s.trim());
    let angle = 180;
    if (/deg$/.test(parts[0])) angle = parseFloat(parts.shift()!);
    else if (parts[0].startsWith("to ")) throw new Error("side gradients are not handled: " + css);
    const stops = parts.map((s, i) => {
      const pos = s.match(/\)\s*([\d.]+)%$/);
      return { c: parse(s), t: pos ? parseFloat(pos[1]) / 100 : i / (parts.length - 1) };
    });
    const rad = (angle * Math.PI) / 180;
    const dx = Math.sin(rad), dy = -Math.cos(rad);
    const length = Math.abs(box.width * dx) + Math.abs(box.height * dy);
    const cx = box.left + box.width / 2, cy = box.top + box.height / 2;
    const ts = [text.left, text.right].flatMap((x) =>
      [text.top, text.bottom].map((y) => ((x - cx) * dx + (y - cy) * dy) / length + 0.5),
    );
    const lo = Math.min(...ts), hi = Math.max(...ts);
    const at = (t: number): Rgba => {
      if (t <= stops[0].t) return stops[0].c;
      for (let i = 1; i < stops.length; i++) {
        if (t <= stops[i].t) {
          const f = (t - stops[i - 1].t) / (stops[i].t - stops[i - 1].t || 1);
          return stops[i].c.map((v, k) => v + (stops[i - 1].c[k] - v) * (1 - f)) as Rgba;
        }
      }
      return stops[stops.length - 1].c;
    };
    return [lo, hi, ...stops.map((s) => s.t).filter((t) => t > lo && t < hi)].map(at);
  };

  // Layers from the element outwards until one is opaque.
  let unders: Rgba[] = [[0, 0, 0, 0]];
  const layers: ((under: Rgba) => Rgba[])[] = [];
  for (let node: Element | null = el; node; node = node.parentElement) {
    const style = getComputedStyle(node);
    const linear = style.backgroundImage.match(/linear-gradient\((?:[^()]|\([^()]*\))*\)/);
    if (linear) {
      const colours = gradientColours(linear[0], node.getBoundingClientRect());
      layers.push((under) => colours.map((c) => over(c, under)));
      if (colours.every((c) => c[3] === 1)) break;
    }
    const bg = parse(style.backgroundColor);
    if (bg[3] > 0) {
      layers.push((under) => [over(bg, under)]);
      if (bg[3] === 1) break;
    }
  }
  unders = [[255, 255, 255, 1]];
  for (const layer of layers.reverse()) unders = unders.flatMap((u) => layer(u));
  const colour = parse(getComputedStyle(el).color);
  return Math.min(...unders.map((u) => ratio(over(colour, u), u)));
}

export function contrastOf(page: Page, selector: string): Promise<number | null> {
  return page.evaluate(lowestContrast, selector);
}

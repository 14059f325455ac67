import type { Page } from "playwright-core";

/**
 * What does not fit, as short descriptions: an element that sticks out
 * sideways past its parent's inner edge, and a text that is cut off without an
 * ellipsis. Runs in the page.
 */
function misfits(): string[] {
  const name = (el: Element) =>
    el.tagName.toLowerCase() + (el.className && typeof el.className === "string" ? "." + el.className.trim().replace(/\s+/g, ".") : "");
  const out: string[] = [];
  for (const el of Array.from(document.querySelectorAll("body *"))) {
    if (el.closest("svg")) continue;
    const s = getComputedStyle(el);
    if (s.position === "absolute" || s.position === "fixed" || s.display === "none" || s.visibility === "hidden") continue;
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    const parent = el.parentElement!;
    const p = parent.getBoundingClientRect(), ps = getComputedStyle(parent);
    const left = p.left + parseFloat(ps.borderLeftWidth), right = p.right - parseFloat(ps.borderRightWidth);
    if (r.left < left - 0.5 || r.right > right + 0.5)
      out.push(`${name(el)} sticks out of ${name(parent)} (${Math.round(r.left)}..${Math.round(r.right)} in ${Math.round(left)}..${Math.round(right)})`);
    const clips = el instanceof HTMLInputElement || (s.overflowX !== "visible" && s.overflowX !== "auto" && s.overflowX !== "scroll");
    if (clips && el.scrollWidth > el.clientWidth + 1 && s.textOverflow !== "ellipsis")
      out.push(`${name(el)} cuts its text off without an ellipsis`);
  }
  return out;
}

export function layoutMisfits(page: Page): Promise<string[]> {
  return page.evaluate(misfits);
}

/** Texts a little wider than Chromium draws them, as WebKitGTK's glyph advances come out. */
export function widenText(page: Page): Promise<void> {
  return page.evaluate(() => {
    const style = document.createElement("style");
    style.textContent = "body * { letter-spacing: 0.03em !important; }";
    document.head.append(style);
  });
}

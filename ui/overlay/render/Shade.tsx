// The dim outside a region: four plain bands, or the selection's canvas that
// redraws only what a change touches.
import { useLayoutEffect, useRef } from "react";
import type { Rect } from "../rules";
import { createShade, shadeColours, type Shade as ShadeDrawing } from "./shade";

export function boxOf(r: Rect) {
  return { left: r.left, top: r.top, width: r.w, height: r.h };
}

/** Darkens everything outside a rectangle: four plain bands, cheap to paint at any size. */
export function DimAround({ rect: r, colour, animated }: { rect: Rect; colour: string; animated?: boolean }) {
  const bands = [
    { left: 0, top: 0, right: 0, height: Math.max(0, r.top) },
    { left: 0, top: r.top + r.h, right: 0, bottom: 0 },
    { left: 0, top: r.top, width: Math.max(0, r.left), height: r.h },
    { left: r.left + r.w, top: r.top, right: 0, height: r.h },
  ];
  return (
    <>
      {bands.map((b, i) => (
        <div key={i} className={animated ? "ov-band ov-band-animated" : "ov-band"} style={{ ...b, background: colour }} />
      ))}
    </>
  );
}

/** The dim, border and handles of a selection on a canvas that redraws only what a change touches. */
export function Shade({ rect, width, height }: { rect: Rect; width: number; height: number }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const shade = useRef<ShadeDrawing | null>(null);
  useLayoutEffect(() => {
    shade.current ??= createShade(canvas.current!, width, height, shadeColours("rgba(6, 5, 4, 0.58)"));
    shade.current.draw(rect);
  });
  return <canvas ref={canvas} className="ov-shade" />;
}

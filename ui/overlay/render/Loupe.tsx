// The magnifier beside the pointer: the frame's pixels around it and the colour under it.
import { useCallback, useRef } from "react";
import { drawLoupe, pixelAt, type Frame } from "../frame";
import { hexColour, loupeAt, nearest, type Point } from "../rules";

export interface LoupeView {
  /** Paints the loupe for the pointer at a logical point; the colour under it follows. */
  paint(frame: Frame, pointer: Point, sx: number, sy: number): void;
  mount: (el: HTMLCanvasElement | null) => void;
  hex: () => string;
}

/** The loupe's canvas and colour; painted as the pointer moves, without a render of its own. */
export function useLoupe(repaint: () => void): LoupeView {
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const hex = useRef("#000000");
  const repaintNow = useRef(repaint);
  repaintNow.current = repaint;
  const paint = useCallback((frame: Frame, pointer: Point, sx: number, sy: number) => {
    const px = nearest(pointer.x * sx);
    const py = nearest(pointer.y * sy);
    if (canvas.current) drawLoupe(canvas.current, frame, px, py);
    const rgb = pixelAt(frame, px, py);
    if (rgb) hex.current = hexColour(...rgb);
  }, []);
  // The loupe appears with the decoded frame: paint it as soon as it mounts.
  const mount = useCallback(
    (el: HTMLCanvasElement | null) => {
      canvas.current = el;
      if (el) repaintNow.current();
    },
    [],
  );
  const read = useCallback(() => hex.current, []);
  return { paint, mount, hex: read };
}

export function Loupe({ view, pointer, width, height }: { view: LoupeView; pointer: Point; width: number; height: number }) {
  const at = loupeAt(pointer, width, height);
  return (
    <div className="ov-loupe" style={{ left: at.x, top: at.y }}>
      <canvas ref={view.mount} width={120} height={120} />
      <span className="ov-loupe-mark" />
      <div className="ov-loupe-hex">{view.hex()}</div>
    </div>
  );
}

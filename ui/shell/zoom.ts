// WebKitGTK zooms its pages by the desktop's font DPI (Xft.dpi 144 gives 1.5),
// so there a CSS pixel is not the window's (logical) pixel. Pages that show
// pixels at their true size, or size windows from what they show, ask here.

/** Logical (window) pixels per CSS pixel of this page; 1 where nothing zooms. */
export function pageZoom(): number {
  const outer = window.outerWidth;
  const inner = window.innerWidth;
  if (!(outer > 0 && inner > 0)) return 1;
  const zoom = outer / inner;
  return Math.abs(zoom - 1) < 0.01 ? 1 : zoom;
}

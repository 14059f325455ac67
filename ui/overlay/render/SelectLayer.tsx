// What the select phase draws over the frame: the window under the pointer in
// window mode, else the selection with its size, else the plain dim.
import type { Shown } from "../model/selection";
import { isPreselected } from "../model/selection";
import { rectOf } from "../rules";
import { DRAG_HINT, Hint, LAST_HINT, PICK_HINT } from "./Hint";
import { boxOf, DimAround, Shade } from "./Shade";
import { SizeTag } from "./SizeTag";

interface Props {
  shown: Shown;
  width: number;
  height: number;
  sx: number;
  sy: number;
}

export function SelectLayer({ shown, width, height, sx, sy }: Props) {
  if (shown.kind === "picking") {
    const h = shown.hovered;
    return (
      <>
        {h ? (
          <>
            <DimAround rect={h} colour="rgba(6, 5, 4, 0.5)" animated />
            <div className="ov-pick" style={boxOf(h)} />
            <div
              className="ov-pick-title"
              style={{ left: Math.max(h.left, 6), top: Math.max(h.top - 30, 6), maxWidth: width * 0.6 }}
            >
              {h.title}
            </div>
          </>
        ) : (
          <div className="ov-dim" />
        )}
        <Hint pieces={PICK_HINT} />
      </>
    );
  }
  const rect = rectOf(shown.sel);
  if (shown.kind === "dragging" || rect.w > 0) {
    return (
      <>
        <Shade rect={rect} width={width} height={height} />
        <SizeTag rect={rect} sx={sx} sy={sy} />
        {isPreselected(shown) && <Hint pieces={LAST_HINT} />}
      </>
    );
  }
  return (
    <>
      <div className="ov-dim" />
      <Hint pieces={DRAG_HINT} />
    </>
  );
}

// The selection's physical size, above its top-left corner.
import { sizeTag, type Rect } from "../rules";

export function SizeTag({ rect, sx, sy }: { rect: Rect; sx: number; sy: number }) {
  return (
    <div className="ov-size" style={{ left: rect.left, top: Math.max(rect.top - 28, 4) }}>
      {sizeTag(rect, sx, sy)}
    </div>
  );
}

import type { ReactElement } from "react";

type Part =
  | { d: string; filled?: boolean }
  | { rect: [x: number, y: number, w: number, h: number, r: number] }
  | { circle: [cx: number, cy: number, r: number]; filled?: boolean }
  | { ellipse: [cx: number, cy: number, rx: number, ry: number] };

const square = (x: number, y: number): Part => ({ rect: [x, y, 5, 5, 1] });
const dot = (cx: number, cy: number): Part => ({ circle: [cx, cy, 1.4], filled: true });

export const ICONS: Record<string, Part[]> = {
  select: [{ d: "M5 3l9 8.5-4 .6 2.4 5.4-2 .9-2.4-5.4L5 16z" }],
  "app-window": [{ rect: [3, 5, 18, 14, 2] }, { d: "M3 9h18" }],
  pen: [{ d: "M4 20v-3.5L15.5 5l3.5 3.5L7.5 20z" }, { d: "M13.5 7l3.5 3.5" }],
  line: [{ d: "M5 19L19 5" }],
  arrow: [{ d: "M5 19L19 5" }, { d: "M19 5l-6 .6M19 5l-.6 6" }],
  rect: [{ rect: [4, 6, 16, 12, 1.5] }],
  ellipse: [{ ellipse: [12, 12, 9, 7] }],
  marker: [{ d: "M4 15l5 5 9-9-5-5z" }, { d: "M3 21h6" }, { d: "M13 6l5 5" }],
  text: [{ d: "M5 6V4h14v2M12 4v16M9 20h6" }],
  blur: [square(4, 4), square(15, 4), square(9.5, 9.5), square(4, 15), square(15, 15)],
  undo: [{ d: "M4 9h11a5 5 0 0 1 0 10H9" }, { d: "M8 5L4 9l4 4" }],
  redo: [{ d: "M20 9H9a5 5 0 0 0 0 10h6" }, { d: "M16 5l4 4-4 4" }],
  trash: [{ d: "M5 7h14M9 7V5h6v2M6 7l1 13h10l1-13M10 11v5M14 11v5" }],
  ocr: [{ d: "M4 8V5h3M17 5h3v3M20 16v3h-3M7 19H4v-3" }, { d: "M8 10h8M8 13h5" }],
  pin: [{ d: "M9 4h6M10 4l-1 7-3 2v2h12v-2l-3-2-1-7M12 17v4" }],
  link: [{ d: "M9 12h6" }, { d: "M10 8H8a4 4 0 0 0 0 8h2M14 8h2a4 4 0 0 1 0 8h-2" }],
  copy: [
    { rect: [9, 9, 11, 11, 2] },
    { d: "M15 9V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v7a2 2 0 0 0 2 2h3" },
  ],
  save: [{ d: "M12 4v11M8 11l4 4 4-4M5 19h14" }],
  close: [{ d: "M6 6l12 12M18 6L6 18" }],
  check: [{ d: "M5 12l5 5L19 6" }],
  camera: [
    {
      d: "M9 4H6a2 2 0 0 0-2 2v3M15 4h3a2 2 0 0 1 2 2v3M20 15v3a2 2 0 0 1-2 2h-3M9 20H6a2 2 0 0 1-2-2v-3",
    },
    { d: "M8.5 15.5l7-7" },
    dot(12, 12),
  ],
  clock: [{ circle: [12, 12, 8] }, { d: "M12 8v4l3 2" }],
  gear: [
    { circle: [12, 12, 3] },
    { d: "M12 3v3M12 18v3M3 12h3M18 12h3M5.5 5.5l2 2M16.5 16.5l2 2M18.5 5.5l-2 2M7.5 16.5l-2 2" },
  ],
  folder: [
    { d: "M4 7a2 2 0 0 1 2-2h3l2 2h7a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2z" },
  ],
  eye: [{ d: "M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7-10-7-10-7z" }, { circle: [12, 12, 3] }],
  chev: [{ d: "M6 9l6 6 6-6" }],
  back: [{ d: "M15 5l-7 7 7 7" }],
  grip: [dot(9, 6), dot(15, 6), dot(9, 12), dot(15, 12), dot(9, 18), dot(15, 18)],
};

const FILL = { fill: "currentColor", stroke: "none" } as const;

function draw(part: Part, key: number): ReactElement {
  if ("d" in part) return <path key={key} d={part.d} {...(part.filled ? FILL : {})} />;
  if ("rect" in part) {
    const [x, y, width, height, r] = part.rect;
    return <rect key={key} x={x} y={y} width={width} height={height} rx={r} />;
  }
  if ("circle" in part) {
    const [cx, cy, r] = part.circle;
    return <circle key={key} cx={cx} cy={cy} r={r} {...(part.filled ? FILL : {})} />;
  }
  const [cx, cy, rx, ry] = part.ellipse;
  return <ellipse key={key} cx={cx} cy={cy} rx={rx} ry={ry} />;
}

export interface IconProps {
  name: string;
  size?: number;
  className?: string;
}

/** An icon of the set; an unknown name leaves an empty square of the same size. */
export function Icon({ name, size = 20, className }: IconProps) {
  const parts = Object.hasOwn(ICONS, name) ? ICONS[name] : [];
  return (
    <svg
      className={className ? `icon ${className}` : "icon"}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.7}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      data-icon={name}
    >
      {parts.map(draw)}
    </svg>
  );
}

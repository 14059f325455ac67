import { useId } from "react";

export interface LogoProps {
  size?: number;
  radius?: number;
  symbol?: number;
  glow?: boolean;
  className?: string;
}

const GLOW =
  "0 6px 18px -4px rgba(0,0,0,0.6), inset 0 0 26px rgba(255,106,43,0.22), inset 0 1px 0 rgba(255,255,255,0.06)";

/** The logo mark: a dark tile with the bracket-and-slash symbol. */
export function Logo({ size = 58, radius = 13, symbol = 40, glow = true, className }: LogoProps) {
  // Gradient ids must be unique when two marks share a page.
  const id = useId().replace(/[^a-zA-Z0-9_-]/g, "");
  const a = `logo-a-${id}`;
  const b = `logo-b-${id}`;
  return (
    <div
      className={className}
      role="img"
      aria-label="ostrel"
      style={{
        width: size,
        height: size,
        borderRadius: radius,
        flex: "none",
        display: "grid",
        placeItems: "center",
        background: "linear-gradient(150deg, #211c19, #0a0908)",
        boxShadow: glow ? GLOW : undefined,
      }}
    >
      <svg width={symbol} height={symbol} viewBox="0 0 48 48" fill="none" aria-hidden="true">
        <defs>
          <linearGradient id={a} x1="14" y1="13" x2="35" y2="35" gradientUnits="userSpaceOnUse">
            <stop offset="0" stopColor="#FFA24D" />
            <stop offset="0.55" stopColor="#FF6A2B" />
            <stop offset="1" stopColor="#FF3D6E" />
          </linearGradient>
          <linearGradient id={b} x1="30" y1="18" x2="18" y2="30" gradientUnits="userSpaceOnUse">
            <stop offset="0" stopColor="#FFF4E9" />
            <stop offset="1" stopColor="#FFCFA0" />
          </linearGradient>
        </defs>
        <g stroke={`url(#${a})`} strokeWidth={3.4} strokeLinecap="round" strokeLinejoin="round">
          <path d="M27 14 H35 V22" transform="translate(1 -1)" />
          <path d="M13 26 V34 H21" transform="translate(-1 1)" />
        </g>
        <line
          x1="18.5"
          y1="29.5"
          x2="29.5"
          y2="18.5"
          stroke={`url(#${b})`}
          strokeWidth={2.6}
          strokeLinecap="round"
        />
        <circle cx="24" cy="24" r="2.3" fill={`url(#${b})`} />
        <circle cx="24" cy="24" r="0.8" fill="#141210" />
      </svg>
    </div>
  );
}

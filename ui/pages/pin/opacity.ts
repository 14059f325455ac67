export const OPACITIES = [1, 0.8, 0.6, 0.4] as const;

/** The next opacity of the cycle 1 → 0.8 → 0.6 → 0.4 → 1. */
export function nextOpacity(current: number): number {
  const i = OPACITIES.findIndex((o) => o === current);
  return OPACITIES[(i + 1) % OPACITIES.length];
}

export const percent = (opacity: number) => Math.round(opacity * 100) + "%";

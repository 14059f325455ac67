// The line of advice at the top of the overlay.
type Piece = readonly [text: string, strong: boolean];

export const PICK_HINT: readonly Piece[] = [
  ["Oyna ustiga boring ·", false],
  ["bosing", true],
  ["— o'sha oynani oling ·", false],
  ["Esc", true],
  ["bekor", false],
];
export const LAST_HINT: readonly Piece[] = [
  ["Oxirgi region ·", false],
  ["Enter", true],
  ["tasdiq · yangi torting ·", false],
  ["Esc", true],
  ["bekor", false],
];
export const DRAG_HINT: readonly Piece[] = [
  ["Tanlash uchun torting ·", false],
  ["Esc", true],
  ["bekor", false],
];

export function Hint({ pieces }: { pieces: readonly Piece[] }) {
  return (
    <div className="ov-hint" role="status">
      {pieces.map(([text, strong], i) => (
        <span key={i}>
          {i > 0 && " "}
          {strong ? <b>{text}</b> : text}
        </span>
      ))}
    </div>
  );
}

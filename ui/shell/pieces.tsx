import { Fragment, type ReactNode } from "react";

/** A piece of a hint or paragraph; bold and code pieces are styled. */
export type Piece = string | { text: string; bold?: boolean; code?: boolean; em?: boolean };

function textOf(piece: Piece): string {
  return typeof piece === "string" ? piece : piece.text;
}

/** Whether a space goes between two neighbouring pieces. */
export function spaceBetween(before: string, after: string): boolean {
  return !/^[.,:)]/.test(after) && !before.endsWith("(");
}

/** The pieces as inline elements, joined by the same rule. */
export function Pieces({ pieces }: { pieces: readonly Piece[] }) {
  return (
    <>
      {pieces.map((piece, i) => {
        const gap = i > 0 && spaceBetween(textOf(pieces[i - 1]), textOf(piece)) ? " " : "";
        let node: ReactNode = textOf(piece);
        if (typeof piece !== "string") {
          if (piece.code) node = <code>{node}</code>;
          else if (piece.bold) node = <b>{node}</b>;
          else if (piece.em) node = <em>{node}</em>;
        }
        return (
          <Fragment key={i}>
            {gap}
            {node}
          </Fragment>
        );
      })}
    </>
  );
}

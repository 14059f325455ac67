// The bar for a selected object: recolour, then the table's object actions and delete.
import { Icon } from "../../shell/Icon";
import { PALETTE } from "../catalog";
import { actionById, type EditorAction } from "../actions/table";

export interface ContextBarProps {
  colour: string;
  onColour(c: string): void;
  onAction(a: EditorAction): void;
}

const BUTTONS = [actionById("forward"), actionById("backward"), actionById("delete")];

export function ContextBar({ colour, onColour, onAction }: ContextBarProps) {
  return (
    <div className="ed-context ed-bar" role="toolbar" aria-label="Obyekt">
      <span className="ed-caption">Obyekt</span>
      {PALETTE.slice(0, 6).map((c) => (
        <button
          key={c}
          type="button"
          className={`ed-swatch ed-small${c.toLowerCase() === colour.toLowerCase() ? " ed-chosen" : ""}`}
          style={{ background: c }}
          title={c}
          aria-label={c}
          onClick={() => onColour(c)}
        />
      ))}
      <span className="ed-sep" aria-hidden="true" />
      {BUTTONS.map((a) => (
        <button key={a.id} type="button" className="ed-btn ed-mini" title={a.tooltip} aria-label={a.label} onClick={() => onAction(a)}>
          <Icon name={a.icon} size={16} />
        </button>
      ))}
    </div>
  );
}

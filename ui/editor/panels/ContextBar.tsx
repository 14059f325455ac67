// The bar for a selected object: recolour, restack, delete.
import { Icon } from "../../shell/Icon";
import { PALETTE } from "../catalog";

export interface ContextBarProps {
  colour: string;
  onColour(c: string): void;
  onRestack(by: 1 | -1): void;
  onDelete(): void;
}

export function ContextBar({ colour, onColour, onRestack, onDelete }: ContextBarProps) {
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
      <button type="button" className="ed-btn ed-mini" title="Oldinga" aria-label="Oldinga" onClick={() => onRestack(1)}>
        <Icon name="redo" size={16} />
      </button>
      <button type="button" className="ed-btn ed-mini" title="Orqaga" aria-label="Orqaga" onClick={() => onRestack(-1)}>
        <Icon name="undo" size={16} />
      </button>
      <button type="button" className="ed-btn ed-mini" title="O'chirish (Del)" aria-label="O'chirish" onClick={onDelete}>
        <Icon name="trash" size={16} />
      </button>
    </div>
  );
}

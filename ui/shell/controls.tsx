// The form controls the pages and the editor's pop-ups share: a labelled
// field with its hint, a folder field, a choice of options and a switch.
import type { ReactNode } from "react";
import { Pieces, type Piece } from "./pieces";
import "./controls.css";

export function Field(props: { label: string; hint?: Piece[]; children: ReactNode }) {
  return (
    <div className="field">
      <div className="field-label">{props.label}</div>
      {props.children}
      {props.hint && (
        <p className="hint">
          <Pieces pieces={props.hint} />
        </p>
      )}
    </div>
  );
}

export function FolderField(props: {
  label: string;
  value: string;
  hint: Piece[];
  onChoose: () => void;
  onOpen: () => void;
}) {
  return (
    <Field label={props.label} hint={props.hint}>
      <div className="field-row folder-row">
        <input className="text-field mono" readOnly value={props.value} title={props.value} aria-label={props.label} />
        <button type="button" className="small-button" onClick={props.onChoose}>
          Tanlash…
        </button>
        <button type="button" className="small-button" onClick={props.onOpen}>
          Ochish
        </button>
      </div>
    </Field>
  );
}

export interface Option<T extends string> {
  value: T;
  text: string;
  icon?: ReactNode;
  tip?: string;
}

export function Choice<T extends string>(props: {
  label: string;
  value: string;
  options: Option<T>[];
  onChange: (value: T) => void;
}) {
  return (
    <div className="choice" role="radiogroup" aria-label={props.label}>
      {props.options.map((o) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={props.value === o.value}
          title={o.tip}
          className={props.value === o.value ? "choice-item chosen" : "choice-item"}
          onClick={() => props.onChange(o.value)}
        >
          {o.icon}
          {o.text}
        </button>
      ))}
    </div>
  );
}

export function Switch(props: { label: string; on: boolean; text: string; onChange: (on: boolean) => void }) {
  return (
    <label className="switch-row">
      <button
        type="button"
        role="switch"
        aria-checked={props.on}
        aria-label={props.label}
        className={props.on ? "switch on" : "switch"}
        onClick={() => props.onChange(!props.on)}
      >
        <span className="knob" />
      </button>
      <span className="switch-text">{props.text}</span>
    </label>
  );
}

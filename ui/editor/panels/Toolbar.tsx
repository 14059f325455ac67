// The toolbar: renders the tool table and the action table; holds no logic.
import { Fragment, type ReactNode } from "react";
import { Icon } from "../../shell/Icon";
import { PALETTE, SIZE_IDS, SIZES, type SizeId, type ToolId } from "../catalog";
import { ACTION_TABLE, type EditorAction, type Group } from "../actions/table";
import type { EditorState, Popup } from "../model/state";
import { togglePopup } from "../model/state";
import { TOOL_TABLE } from "../tools";

export interface ToolbarProps {
  state: EditorState;
  hidden: readonly string[];
  openUp: boolean;
  onAction(a: EditorAction): void;
  onTool(id: ToolId): void;
  onPopup(p: Popup): void;
  /** close: a palette swatch closes the pop-up, the custom chooser keeps it open. */
  onColour(colour: string, close: boolean): void;
  onSize(size: SizeId): void;
}

const Sep = () => <span className="ed-sep" aria-hidden="true" />;

function PopupBox({ title, openUp, children, wide }: { title: string; openUp: boolean; children: ReactNode; wide?: boolean }) {
  return (
    <div className={`ed-popup ${openUp ? "ed-up" : "ed-down"} ${wide ? "" : "ed-narrow"}`} role="dialog" aria-label={title}>
      <div className="ed-caption">{title}</div>
      {children}
    </div>
  );
}

function ActionButton({ a, state, onAction }: { a: EditorAction; state: EditorState; onAction(a: EditorAction): void }) {
  const look = a.look ?? "icon";
  return (
    <button
      type="button"
      className={`ed-btn ed-${look}${a.busy?.(state) ? " ed-busy" : ""}`}
      title={a.tooltip}
      aria-label={a.label}
      disabled={!a.enabled(state)}
      onClick={() => onAction(a)}
    >
      <Icon name={a.icon} size={look === "primary" || look === "secondary" ? 16 : 20} />
      {a.text && <span>{a.text}</span>}
    </button>
  );
}

export function Toolbar(p: ToolbarProps) {
  const { state, hidden, openUp } = p;
  const group = (g: Group) => ACTION_TABLE.filter((a) => a.group === g && !(a.hideId && hidden.includes(a.hideId)));
  const button = (a: EditorAction) => <ActionButton key={a.id} a={a} state={state} onAction={p.onAction} />;
  const actions = group("actions");

  return (
    <div className="ed-toolbar ed-bar" role="toolbar" aria-label="Annotatsiya asboblari">
      <span className="ed-grip" title="Ko'chirish" aria-hidden="true">
        <Icon name="grip" size={18} />
      </span>
      <Sep />
      {TOOL_TABLE.filter((t) => !hidden.includes(t.id)).map((t) => (
        <button
          key={t.id}
          type="button"
          className={`ed-btn ed-tool${state.tool === t.id ? " ed-active" : ""}`}
          title={`${t.label} (${t.key})`}
          aria-label={t.label}
          aria-pressed={state.tool === t.id}
          onClick={() => p.onTool(t.id)}
        >
          <Icon name={t.icon} />
        </button>
      ))}
      <Sep />
      <div className="ed-triggers">
        <button
          type="button"
          className={`ed-trigger${state.popup === "colour" ? " ed-open" : ""}`}
          title="Rang"
          aria-label="Rang tanlash"
          aria-expanded={state.popup === "colour"}
          onClick={() => p.onPopup(togglePopup(state.popup, "colour"))}
        >
          <span className="ed-dot" style={{ background: state.colour }} />
          <Icon name="chev" size={12} />
        </button>
        <button
          type="button"
          className={`ed-trigger${state.popup === "size" ? " ed-open" : ""}`}
          title="Qalinlik"
          aria-label="Qalinlik tanlash"
          aria-expanded={state.popup === "size"}
          onClick={() => p.onPopup(togglePopup(state.popup, "size"))}
        >
          <span className="ed-bars" aria-hidden="true">
            <i style={{ height: 5 }} />
            <i style={{ height: 9 }} />
            <i style={{ height: 13 }} />
          </span>
          <Icon name="chev" size={12} />
        </button>
        {state.popup === "colour" && (
          <PopupBox title="Rang" openUp={openUp} wide>
            <div className="ed-swatches">
              {PALETTE.map((c) => (
                <button
                  key={c}
                  type="button"
                  className={`ed-swatch${c.toLowerCase() === state.colour.toLowerCase() ? " ed-chosen" : ""}`}
                  style={{ background: c }}
                  title={c}
                  aria-label={c}
                  onClick={() => p.onColour(c, true)}
                />
              ))}
              <label className="ed-swatch ed-custom" title="Boshqa rang">
                +
                <input
                  type="color"
                  aria-label="Boshqa rang"
                  value={state.colour.toLowerCase()}
                  onInput={(e) => p.onColour(e.currentTarget.value.toUpperCase(), false)}
                  onChange={(e) => p.onColour(e.currentTarget.value.toUpperCase(), false)}
                />
              </label>
            </div>
          </PopupBox>
        )}
        {state.popup === "size" && (
          <PopupBox title="Qalinlik" openUp={openUp}>
            {SIZE_IDS.map((s) => (
              <button
                key={s}
                type="button"
                className={`ed-size${state.size === s ? " ed-chosen" : ""}`}
                aria-label={s}
                onClick={() => p.onSize(s)}
              >
                <span className="ed-preview" style={{ height: SIZES[s].preview, background: state.colour }} />
                <span>{s}</span>
              </button>
            ))}
          </PopupBox>
        )}
      </div>
      <Sep />
      {group("history").map(button)}
      {actions.length > 0 && (
        <Fragment>
          <Sep />
          {actions.map(button)}
        </Fragment>
      )}
      <Sep />
      {group("outputs").map(button)}
    </div>
  );
}

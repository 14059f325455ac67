import type { HotkeyStatusReport, Settings } from "../../shell/types";
import { Field, Switch } from "../../shell/controls";
import { Icon } from "../../shell/Icon";
import type { Piece } from "../../shell/pieces";
import { DesktopShortcuts } from "./DesktopShortcuts";
import { printScreenWarning, type Slot } from "./hotkeys";
import { HINTS } from "./model";

export const SLOTS = {
  new: { field: "hotkey", command: "set_hotkey", status: "new_region" },
  last: { field: "hotkey_last_region", command: "set_hotkey_last_region", status: "last_region" },
} as const;

/** What the page keeps of the two hotkey slots: recording, their messages and the core's report. */
export interface HotkeySlots {
  recording: Slot | null;
  messages: Record<Slot, string>;
  status: HotkeyStatusReport | null;
  onRecord: (slot: Slot) => void;
  onClear: (slot: Slot) => void;
}

/** The two global hotkeys, opening the last region at once, and quick copy. */
export function CaptureSection(props: {
  values: Settings;
  update: (patch: Partial<Settings>) => void;
  slots: HotkeySlots;
}) {
  const { values, update, slots } = props;
  return (
    <>
      <HotkeySlot slot="new" label="Global hotkey — Yangi region" hint={HINTS.hotkeyNew} values={values} slots={slots} />
      <HotkeySlot slot="last" label="Global hotkey — Oxirgi region" hint={HINTS.hotkeyLast} values={values} slots={slots} />
      <DesktopShortcuts values={values} />
      <Field label="Oxirgi regionni darhol ochish" hint={HINTS.preselect}>
        <Switch
          label="Oxirgi regionni darhol ochish"
          on={values.preselect_auto_open}
          text={
            values.preselect_auto_open
              ? "Yoqilgan — asboblar darhol chiqadi"
              : "O'chiq — avval region ustiga bosish kerak"
          }
          onChange={(preselect_auto_open) => update({ preselect_auto_open })}
        />
      </Field>
      <Field label="Tez nusxa rejimi" hint={HINTS.quickCopy}>
        <Switch
          label="Tez nusxa rejimi"
          on={values.quick_copy}
          text={values.quick_copy ? "Yoqilgan — muharrir ochilmaydi" : "O'chiq"}
          onChange={(quick_copy) => update({ quick_copy })}
        />
      </Field>
    </>
  );
}

function HotkeySlot(props: { slot: Slot; label: string; hint: Piece[]; values: Settings; slots: HotkeySlots }) {
  const { slot, label, slots } = props;
  const text = props.values[SLOTS[slot].field];
  const status = slots.status?.[SLOTS[slot].status];
  const warning = printScreenWarning(text);
  const active = slots.recording === slot;
  return (
    <Field label={label} hint={props.hint}>
      <div className="field-row hotkey-row">
        <input className="text-field mono" readOnly value={text === "" ? "(o'chiq)" : text} aria-label={label} />
        <button
          type="button"
          className={active ? "small-button recording" : "small-button"}
          onClick={() => slots.onRecord(slot)}
        >
          {/* Both texts take the same cell, so the row keeps its widths while recording. */}
          <span className="swap-label">
            <span className={active ? "off" : undefined}>O'zgartirish</span>
            <span className={active ? undefined : "off"}>Bosing…</span>
          </span>
        </button>
        <button type="button" className="small-button" onClick={() => slots.onClear(slot)}>
          Tozalash
        </button>
      </div>
      {slots.recording === null && status && !status.ok && (
        <div className="danger-box" role="alert">
          <Icon name="eye" size={13} />
          <span>{status.error}</span>
        </div>
      )}
      {slots.recording === null && status?.ok && status.note && <div className="slot-message">{status.note}</div>}
      {slots.messages[slot] !== "" && <div className="slot-message">{slots.messages[slot]}</div>}
      {warning && (
        <div className="warning-box">
          <Icon name="eye" size={13} />
          <span>{warning}</span>
        </div>
      )}
    </Field>
  );
}

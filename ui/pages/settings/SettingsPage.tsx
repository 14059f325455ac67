import { useEffect, useRef, useState, type ReactNode } from "react";
import { useLocation, useNavigate } from "react-router";
import { invoke, listen, shell } from "../../shell/bridge";
import type { HotkeyStatusReport, Settings } from "../../shell/types";
import { Icon } from "../../shell/Icon";
import { Logo } from "../../shell/Logo";
import { Pieces, type Piece } from "../../shell/pieces";
import { chooseAccent, readStoredAccent, setPageTheme, themeOf, type Accent } from "../../shell/theme";
import { conflictMessage, HotkeyRecorder, printScreenWarning, type Slot } from "./hotkeys";
import { fromLoaded, HINTS, INITIAL, sectionFrom, toggleTool, TOOLS, type Section } from "./model";
import "./settings.css";

const SAVED_MS = 2000;

const SLOTS = {
  new: { field: "hotkey", command: "set_hotkey", status: "new_region" },
  last: { field: "hotkey_last_region", command: "set_hotkey_last_region", status: "last_region" },
} as const;

export default function SettingsPage() {
  const navigate = useNavigate();
  const location = useLocation();
  const [values, setValues] = useState<Settings>(INITIAL);
  // Save stays off until the stored settings were read, so placeholders never overwrite them.
  const [loaded, setLoaded] = useState(false);
  const [section, setSection] = useState<Section>(() => sectionFrom(location.search));
  const [recording, setRecording] = useState<Slot | null>(null);
  const [messages, setMessages] = useState<Record<Slot, string>>({ new: "", last: "" });
  const [hotkeyStatus, setHotkeyStatus] = useState<HotkeyStatusReport | null>(null);
  const [saved, setSaved] = useState(false);
  const [footerError, setFooterError] = useState("");
  const [updateBusy, setUpdateBusy] = useState(false);
  const [updateMessage, setUpdateMessage] = useState("");
  const [accent, setAccent] = useState<Accent>("molten");

  const valuesRef = useRef(values);
  valuesRef.current = values;
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const setMessage = (slot: Slot, text: string) => setMessages((m) => ({ ...m, [slot]: text }));
  const update = (patch: Partial<Settings>) => setValues((v) => ({ ...v, ...patch }));

  async function applyAccelerator(slot: Slot, accelerator: string) {
    const v = valuesRef.current;
    const other = slot === "new" ? v.hotkey_last_region : v.hotkey;
    const conflict = conflictMessage(slot, accelerator, other);
    if (conflict) return setMessage(slot, conflict);
    try {
      await invoke(SLOTS[slot].command, { hotkey: accelerator });
      update({ [SLOTS[slot].field]: accelerator });
      setMessage(slot, "Ro'yxatga olindi ✓ " + accelerator);
    } catch (err) {
      setMessage(slot, String(err));
    }
  }

  const recorder = useRef<HotkeyRecorder | null>(null);
  if (!recorder.current) {
    recorder.current = new HotkeyRecorder(window, {
      suspend: () => invoke("suspend_hotkeys"),
      resume: () => invoke("resume_hotkeys"),
      onSlot: setRecording,
      onMessage: setMessage,
      onAccept: (slot, accelerator) => void applyAccelerator(slot, accelerator),
    });
  }

  useEffect(() => {
    let alive = true;
    invoke("get_settings").then(
      (s) => {
        if (!alive) return;
        setValues(fromLoaded(s));
        setLoaded(true);
      },
      (err) => alive && setFooterError("Sozlamalarni o'qib bo'lmadi: " + String(err)),
    );
    setAccent(readStoredAccent() ?? "molten");
    invoke("get_hotkey_status").then((r) => alive && setHotkeyStatus(r), () => {});
    const unlisten = listen("ostrel://hotkey-status", (r) => setHotkeyStatus(r));
    const rec = recorder.current;
    return () => {
      alive = false;
      unlisten();
      rec?.stop();
      if (savedTimer.current) clearTimeout(savedTimer.current);
    };
  }, []);

  async function clearHotkey(slot: Slot) {
    try {
      await invoke(SLOTS[slot].command, { hotkey: "" });
      update({ [SLOTS[slot].field]: "" });
      setMessage(slot, "Tozalandi — o'chiq");
    } catch (err) {
      setMessage(slot, "Tozalab bo'lmadi: " + String(err));
    }
  }

  async function chooseFolder(field: "save_dir" | "export_dir", title: string) {
    try {
      const path = await shell("choose_folder", { title, default_path: valuesRef.current[field] });
      if (path) update({ [field]: path });
    } catch (err) {
      console.warn("ostrel: choose_folder:", err);
    }
  }

  async function openFolder(field: "save_dir" | "export_dir") {
    try {
      await shell("open", { target: valuesRef.current[field] });
    } catch (err) {
      if (field === "export_dir") setFooterError("Papkani ochib bo'lmadi: " + String(err));
      else console.warn("ostrel: open folder:", err);
    }
  }

  async function save() {
    setFooterError("");
    const settings = valuesRef.current;
    try {
      await invoke("set_settings", { settings });
    } catch (err) {
      setFooterError("Saqlanmadi: " + String(err));
      return;
    }
    setPageTheme(themeOf(settings.theme));
    setSaved(true);
    if (savedTimer.current) clearTimeout(savedTimer.current);
    savedTimer.current = setTimeout(() => setSaved(false), SAVED_MS);
  }

  async function checkUpdate() {
    setUpdateBusy(true);
    setUpdateMessage("Tekshirilmoqda…");
    try {
      const found = await shell("updater_check");
      if (found) {
        setUpdateMessage("Yangi versiya " + found.version + " topildi — yuklab o'rnatilmoqda…");
        await shell("updater_install");
        setUpdateMessage("O'rnatildi — qayta ishga tushmoqda…");
        await shell("restart");
      } else {
        setUpdateMessage("Siz eng so'nggi versiyadasiz (yoki yangilanish yo'q).");
      }
    } catch (err) {
      setUpdateMessage("Yangilanishni tekshirib bo'lmadi: " + String(err));
    } finally {
      setUpdateBusy(false);
    }
  }

  function hotkeySlot(slot: Slot, label: string, hint: Piece[]) {
    const text = values[SLOTS[slot].field];
    const status = hotkeyStatus?.[SLOTS[slot].status];
    const warning = printScreenWarning(text);
    const active = recording === slot;
    return (
      <Field label={label} hint={hint}>
        <div className="hotkey-row">
          <input
            className="text-field mono"
            readOnly
            value={text === "" ? "(o'chiq)" : text}
            aria-label={label}
          />
          <button
            type="button"
            className={active ? "small-button recording" : "small-button"}
            onClick={() => void recorder.current!.start(slot)}
          >
            {/* Both texts take the same cell, so the row keeps its widths while recording. */}
            <span className="swap-label">
              <span className={active ? "off" : undefined}>O'zgartirish</span>
              <span className={active ? undefined : "off"}>Bosing…</span>
            </span>
          </button>
          <button type="button" className="small-button" onClick={() => void clearHotkey(slot)}>
            Tozalash
          </button>
        </div>
        {recording === null && status && !status.ok && (
          <div className="danger-box" role="alert">
            <Icon name="eye" size={13} />
            <span>{status.error}</span>
          </div>
        )}
        {messages[slot] !== "" && <div className="slot-message">{messages[slot]}</div>}
        {warning && (
          <div className="warning-box">
            <Icon name="eye" size={13} />
            <span>{warning}</span>
          </div>
        )}
      </Field>
    );
  }

  const sections: Record<Section, ReactNode> = {
    general: (
      <>
        <FolderField
          label="Saqlash papkasi"
          value={values.save_dir}
          hint={HINTS.saveDir}
          onChoose={() => void chooseFolder("save_dir", "Saqlash papkasi")}
          onOpen={() => void openFolder("save_dir")}
        />
        <FolderField
          label="Saqlash papkasi — Ctrl+S"
          value={values.export_dir}
          hint={HINTS.exportDir}
          onChoose={() => void chooseFolder("export_dir", "Saqlash papkasi — Ctrl+S")}
          onOpen={() => void openFolder("export_dir")}
        />
        <Field label="Tema">
          <Choice
            label="Tema"
            value={themeOf(values.theme)}
            options={[
              { value: "light", text: "Yorug'" },
              { value: "dark", text: "To'q", icon: <Icon name="check" size={14} /> },
            ]}
            onChange={(theme) => update({ theme })}
          />
        </Field>
        <Field label="Aksent">
          <Choice
            label="Aksent"
            value={accent}
            options={[
              { value: "molten", text: "Molten", icon: <span className="dot molten" />, tip: "Molten" },
              { value: "ember", text: "Ember", icon: <span className="dot ember" />, tip: "Ember" },
              { value: "lime", text: "Lime", icon: <span className="dot lime" />, tip: "Lime" },
            ]}
            onChange={(a) => {
              setAccent(a);
              chooseAccent(a);
            }}
          />
        </Field>
        <Field label="Toolbar o'lchami" hint={HINTS.toolbarSize}>
          <Choice
            label="Toolbar o'lchami"
            value={values.toolbar_size}
            options={[
              { value: "s", text: "S" },
              { value: "m", text: "M" },
              { value: "l", text: "L" },
              { value: "xl", text: "XL" },
            ]}
            onChange={(toolbar_size) => update({ toolbar_size })}
          />
        </Field>
        <Field label="Saqlash muddati (retention)" hint={HINTS.retention}>
          <Choice
            label="Saqlash muddati (retention)"
            value={values.retention}
            options={[
              { value: "never", text: "Hech qachon" },
              { value: "7", text: "7 kun" },
              { value: "30", text: "30 kun" },
              { value: "90", text: "90 kun" },
            ]}
            onChange={(retention) => update({ retention })}
          />
        </Field>
        <Field label="Tizim bilan ishga tushish">
          <Switch
            label="Tizim bilan ishga tushish"
            on={values.autostart}
            text={values.autostart ? "Autostart yoqilgan" : "Autostart o'chiq"}
            onChange={(autostart) => update({ autostart })}
          />
        </Field>
      </>
    ),
    capture: (
      <>
        {hotkeySlot("new", "Global hotkey — Yangi region", HINTS.hotkeyNew)}
        {hotkeySlot("last", "Global hotkey — Oxirgi region", HINTS.hotkeyLast)}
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
    ),
    tools: (
      <>
        <h2 className="panel-heading">Toolbar asboblari</h2>
        <p className="hint">Ostrel muharririda ko'rinadigan asboblarni yoqing yoki o'chiring.</p>
        <div className="tool-list">
          {TOOLS.map(([id, label]) => {
            const shown = !values.disabled_tools.includes(id);
            return (
              <Switch
                key={id}
                label={label}
                on={shown}
                text={label}
                onChange={(on) =>
                  setValues((v) => ({ ...v, disabled_tools: toggleTool(v.disabled_tools, id, on) }))
                }
              />
            );
          })}
        </div>
      </>
    ),
    cloud: (
      <>
        <h2 className="panel-heading">Cloud-link (qisqa link ulashuvi)</h2>
        <div className="cloud-fields">
          <input
            className="text-field"
            type="url"
            placeholder="https://link.example.uz"
            value={values.server_url}
            onChange={(e) => update({ server_url: e.target.value })}
          />
          <input
            className="text-field"
            type="password"
            placeholder="Bearer token (OSTREL_TOKEN)"
            autoComplete="off"
            value={values.server_token}
            onChange={(e) => update({ server_token: e.target.value })}
          />
        </div>
        <p className="hint">
          <Pieces pieces={HINTS.cloud} />
        </p>
      </>
    ),
    update: (
      <>
        <h2 className="panel-heading">Yangilanish</h2>
        <button
          type="button"
          className="small-button"
          disabled={updateBusy}
          onClick={() => void checkUpdate()}
        >
          Yangilanishni tekshir
        </button>
        {updateMessage !== "" && <p className="update-message">{updateMessage}</p>}
      </>
    ),
  };

  return (
    <div className="settings-page">
      <div className="settings-body">
        <aside className="sidebar">
          <div className="sidebar-title">
            <Logo size={30} radius={8} symbol={20} />
            <span>Sozlamalar</span>
          </div>
          <nav aria-label="Bo'limlar">
            <div className="group-heading">Umumiy</div>
            <SideItem icon="gear" text="Umumiy" active={section === "general"} onClick={() => setSection("general")} />
            <SideItem icon="camera" text="Capture" active={section === "capture"} onClick={() => setSection("capture")} />
            <SideItem icon="" text="Asboblar" active={section === "tools"} onClick={() => setSection("tools")} />
            <div className="group-heading">Ulash</div>
            <SideItem icon="link" text="Cloud-link" active={section === "cloud"} onClick={() => setSection("cloud")} />
            <SideItem icon="check" text="Yangilanish" active={section === "update"} onClick={() => setSection("update")} />
          </nav>
          <button type="button" className="side-item back" onClick={() => navigate("/")}>
            <Icon name="back" size={16} />
            Orqaga
          </button>
        </aside>
        {/* A panel of its own per section: each one opens at its top. */}
        <section className="panel" key={section} data-section={section}>
          {sections[section]}
        </section>
      </div>
      <footer className="settings-footer">
        <button type="button" className="save-button" disabled={!loaded} onClick={() => void save()}>
          Saqlash
        </button>
        {saved && (
          <span className="saved" role="status">
            <Icon name="check" size={16} />
            Saqlandi
          </span>
        )}
        {footerError !== "" && (
          <span className="footer-error" role="alert">
            {footerError}
          </span>
        )}
      </footer>
    </div>
  );
}

function Field(props: { label: string; hint?: Piece[]; children: ReactNode }) {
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

function FolderField(props: {
  label: string;
  value: string;
  hint: Piece[];
  onChoose: () => void;
  onOpen: () => void;
}) {
  return (
    <Field label={props.label} hint={props.hint}>
      <div className="folder-row">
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

interface Option<T extends string> {
  value: T;
  text: string;
  icon?: ReactNode;
  tip?: string;
}

function Choice<T extends string>(props: {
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

function Switch(props: { label: string; on: boolean; text: string; onChange: (on: boolean) => void }) {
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

function SideItem(props: { icon: string; text: string; active: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      className={props.active ? "side-item active" : "side-item"}
      aria-current={props.active ? "page" : undefined}
      onClick={props.onClick}
    >
      {props.icon ? <Icon name={props.icon} size={16} /> : <span className="icon-slot" />}
      {props.text}
    </button>
  );
}

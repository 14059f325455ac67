import { useEffect, useRef, useState, type ReactNode } from "react";
import { useLocation, useNavigate } from "react-router";
import { invoke, listen, shell } from "../../shell/bridge";
import type { HotkeyStatusReport, Settings } from "../../shell/types";
import { Icon } from "../../shell/Icon";
import { Logo } from "../../shell/Logo";
import { chooseAccent, readStoredAccent, setPageTheme, themeOf, type Accent } from "../../shell/theme";
import { CaptureSection, SLOTS } from "./CaptureSection";
import { CloudSection } from "./CloudSection";
import { GeneralSection, type Folder } from "./GeneralSection";
import { conflictMessage, HotkeyRecorder, type Slot } from "./hotkeys";
import { fromLoaded, INITIAL, sectionFrom, toggleTool, type Section } from "./model";
import { ToolsSection } from "./ToolsSection";
import { UpdateSection } from "./UpdateSection";
import "./settings.css";

const SAVED_MS = 2000;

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

  async function chooseFolder(field: Folder, title: string) {
    try {
      const path = await shell("choose_folder", { title, default_path: valuesRef.current[field] });
      if (path) update({ [field]: path });
    } catch (err) {
      console.warn("ostrel: choose_folder:", err);
    }
  }

  async function openFolder(field: Folder) {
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

  const sections: Record<Section, ReactNode> = {
    general: (
      <GeneralSection
        values={values}
        update={update}
        accent={accent}
        onAccent={(a) => {
          setAccent(a);
          chooseAccent(a);
        }}
        onChooseFolder={(field, title) => void chooseFolder(field, title)}
        onOpenFolder={(field) => void openFolder(field)}
      />
    ),
    capture: (
      <CaptureSection
        values={values}
        update={update}
        slots={{
          recording,
          messages,
          status: hotkeyStatus,
          onRecord: (slot) => void recorder.current!.start(slot),
          onClear: (slot) => void clearHotkey(slot),
        }}
      />
    ),
    tools: (
      <ToolsSection
        disabled={values.disabled_tools}
        onToggle={(id, on) => setValues((v) => ({ ...v, disabled_tools: toggleTool(v.disabled_tools, id, on) }))}
      />
    ),
    cloud: <CloudSection values={values} update={update} />,
    update: <UpdateSection busy={updateBusy} message={updateMessage} onCheck={() => void checkUpdate()} />,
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
            <SideItem icon="camera" text="Suratga olish" active={section === "capture"} onClick={() => setSection("capture")} />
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
        <button type="button" className="molten-button save-button" disabled={!loaded} onClick={() => void save()}>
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

import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { invoke, listen, shell } from "../../shell/bridge";
import type { CaptureMode, HotkeyStatusReport } from "../../shell/types";
import { Icon } from "../../shell/Icon";
import { Logo } from "../../shell/Logo";
import { Pieces, type Piece } from "../../shell/pieces";
import { KeyCaps } from "./KeyCaps";
import "./main.css";

const MODES: { value: CaptureMode; label: string; icon: string; tip: string }[] = [
  { value: "fullscreen", label: "To'liq ekran", icon: "camera", tip: "Butun ekran darhol" },
  { value: "region", label: "Ixtiyoriy hudud", icon: "select", tip: "Drag bilan tanlash" },
  { value: "window", label: "Ilova oynasi", icon: "app-window", tip: "Bitta oynani tanlab olish" },
];

const SUBTITLE: Piece[] = [
  "Ekrandan bir bo'lakni",
  { text: "qirq", em: true },
  ", ustiga chiz, va bir zumda ulash. Tez,",
  "mahalliy, chiroyli.",
];

const HOTKEY_LABELS = [
  ["new_region", "Yangi region"],
  ["last_region", "Oxirgi region"],
] as const;

function isMode(value: unknown): value is CaptureMode {
  return MODES.some((m) => m.value === value);
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

const READY = "Tayyor";
export const NO_TRAY =
  "Tizim tray'i (bildirishnoma sohasi) topilmadi: oyna yopilganda yashirilmaydi, vazifalar paneliga kichraytiriladi.";
const CAPTURING = "Olinyapti…";

export default function MainPage() {
  const navigate = useNavigate();
  const [status, setStatus] = useState(READY);
  const [mode, setMode] = useState<CaptureMode>("fullscreen");
  const [hotkey, setHotkey] = useState("PrintScreen");
  const [lastHotkey, setLastHotkey] = useState("");
  const [hotkeyStatus, setHotkeyStatus] = useState<HotkeyStatusReport | null>(null);

  useEffect(() => {
    invoke("get_settings").then(
      (s) => {
        if (isMode(s.capture_mode)) setMode(s.capture_mode);
        setHotkey(s.hotkey && s.hotkey.trim() !== "" ? s.hotkey : "PrintScreen");
        setLastHotkey(s.hotkey_last_region ?? "");
      },
      () => {},
    );
    invoke("get_hotkey_status").then(setHotkeyStatus, () => {});
    // Said once: where the window goes when no tray can bring it back.
    let toldNoTray = false;
    const trayStatus = (t: { shown: boolean } | null) => {
      if (!t || t.shown || toldNoTray) return;
      toldNoTray = true;
      setStatus(NO_TRAY);
    };
    shell("tray_shown").then((shown) => trayStatus(typeof shown === "boolean" ? { shown } : null), () => {});
    // Asked again with each hotkey report: a portal's answer about the keys may add one.
    let toldLacks = 0;
    const tellLacks = () =>
      shell("shortcomings").then(
        (lacks) => {
          if (!lacks || lacks.length <= toldLacks) return;
          toldLacks = lacks.length;
          setStatus(lacks.join(" "));
        },
        () => {},
      );
    void tellLacks();
    const unlisten = [
      listen("ostrel://tray-status", trayStatus),
      listen("ostrel://cancelled", () => {
        setStatus("Bekor qilindi");
        void shell("show").catch(() => {});
      }),
      listen("ostrel://hotkey-status", (report) => {
        setHotkeyStatus(report);
        void tellLacks();
      }),
      listen("ostrel://last-region-fallback", (reason) => {
        setStatus("Oxirgi region: " + (reason ? reason : "yangi tanlashga o'tildi"));
      }),
    ];
    // A capture cycle hides this window; the page shown again means the cycle
    // has ended, however it ended (an output, a close, a cancel).
    const onVisibility = () => {
      if (document.visibilityState === "visible") setStatus((s) => (s === CAPTURING ? READY : s));
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      unlisten.forEach((off) => off());
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, []);

  async function chooseMode(next: CaptureMode) {
    setMode(next);
    try {
      await invoke("set_capture_mode", { mode: next });
    } catch (err) {
      setStatus("Rejim saqlanmadi: " + String(err));
    }
  }

  async function capture() {
    setStatus(CAPTURING);
    await shell("hide").catch(() => {});
    await sleep(200);
    try {
      await invoke("capture_now");
    } catch (err) {
      setStatus("Xato: " + String(err));
      await shell("show").catch(() => {});
    }
  }

  async function captureLastRegion() {
    await chooseMode("region");
    await capture();
  }

  const failed = hotkeyStatus
    ? HOTKEY_LABELS.flatMap(([key, label]) => {
        const entry = hotkeyStatus[key];
        return entry && !entry.ok ? [{ key, label, entry }] : [];
      })
    : [];

  return (
    <main className="main-page">
      <header className="brand">
        <Logo />
        <h1 className="brand-name">ostrel</h1>
      </header>
      <p className="subtitle">
        <Pieces pieces={SUBTITLE} />
      </p>

      <section className="capture-card">
        <div className="mode-row">
          <span className="mode-label">Rejim</span>
          <div className="modes" role="radiogroup" aria-label="Capture rejimi">
            {MODES.map((m) => (
              <button
                key={m.value}
                type="button"
                role="radio"
                aria-checked={mode === m.value}
                className={mode === m.value ? "mode chosen" : "mode"}
                title={m.tip}
                onClick={() => void chooseMode(m.value)}
              >
                <Icon name={m.icon} size={15} />
                <span className="mode-text">{m.label}</span>
              </button>
            ))}
          </div>
        </div>
        <div className="capture-row">
          <button
            type="button"
            className="molten-button capture-button"
            aria-label="Ostrel ol"
            onClick={() => void capture()}
          >
            <Icon name="camera" size={20} />
            <span>Ostrel ol</span>
            <span className="divider" />
            <KeyCaps hotkey={hotkey} className="cap cap-strong" />
          </button>
          <button
            type="button"
            className="last-button"
            aria-label="Oxirgi region"
            title="Oxirgi region taklif qilinadi (region rejimi)"
            onClick={() => void captureLastRegion()}
          >
            <Icon name="pin" size={15} />
            <span>Oxirgi region</span>
            {lastHotkey !== "" && (
              <>
                <span className="divider hairline" />
                <KeyCaps hotkey={lastHotkey} className="cap" />
              </>
            )}
          </button>
        </div>
      </section>

      {failed.length > 0 && (
        <section className="hotkey-warning" role="alert">
          <Icon name="eye" size={20} />
          <div className="warning-lines">
            {failed.map(({ key, label, entry }) => (
              <p key={key}>
                <b>{`«${label}» hotkey (${entry.accelerator}) ishlamayapti.`}</b> {entry.error}
              </p>
            ))}
          </div>
          <button
            type="button"
            className="warning-button"
            onClick={() => navigate("/settings?section=capture")}
          >
            Sozlamalarga o'tish
          </button>
        </section>
      )}

      <nav className="quick-cards">
        <QuickCard icon="clock" title="Tarix" sub="Saqlangan ostrellar" onClick={() => navigate("/history")} />
        <QuickCard icon="ocr" title="Matn ol (OCR)" sub="Ekrandan nusxala" onClick={() => void capture()} />
        <QuickCard icon="gear" title="Sozlamalar" sub="Hotkey · papka · tema" onClick={() => navigate("/settings")} />
      </nav>

      <p className="status" role="status">
        {status}
      </p>
    </main>
  );
}

function QuickCard(props: { icon: string; title: string; sub: string; onClick: () => void }) {
  return (
    <button type="button" className="quick-card" onClick={props.onClick}>
      <span className="quick-tile">
        <Icon name={props.icon} size={18} />
      </span>
      <span className="quick-text">
        <span className="quick-title">{props.title}</span>
        <span className="quick-sub">{props.sub}</span>
      </span>
    </button>
  );
}

import { useEffect, useState } from "react";
import { invoke, listen, shell } from "../../shell/bridge";
import { Field } from "../../shell/controls";
import type { Settings } from "../../shell/types";

type Report = { bound: boolean; status: string };

/**
 * Where the desktop owns the keys (GNOME), its own shortcuts run Ostrel's command line: added and removed only
 * when the user asks. Nothing shows where the desktop offers none.
 */
export function DesktopShortcuts(props: { values: Settings }) {
  const [report, setReport] = useState<Report | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let alive = true;
    shell("desktop_shortcuts").then((r) => alive && setReport(r), () => {});
    // The offer comes once a portal that had the keys refused them; a report of the user's own click stays.
    const unlisten = listen("ostrel://hotkey-status", () => {
      shell("desktop_shortcuts").then(
        (r) => alive && setReport((shown) => ((shown === null) !== (r === null) ? r : shown)),
        () => {},
      );
    });
    return () => {
      alive = false;
      unlisten();
    };
  }, []);
  if (!report) return null;

  async function change(bind: boolean) {
    setBusy(true);
    try {
      const r = await shell("desktop_shortcuts", {
        bind,
        new_region: props.values.hotkey,
        last_region: props.values.hotkey_last_region,
      });
      setReport(r);
      // The hotkey status says again what is in use now.
      await invoke("resume_hotkeys").catch(() => {});
    } finally {
      setBusy(false);
    }
  }

  return (
    <Field label="GNOME qisqa tugmalari">
      <div className="field-row wrapping-row">
        <button type="button" className="small-button" disabled={busy} onClick={() => void change(true)}>
          {report.bound ? "GNOME qisqa tugmalarini yangilash" : "GNOME qisqa tugmalariga qo'shish"}
        </button>
        {report.bound && (
          <button type="button" className="small-button" disabled={busy} onClick={() => void change(false)}>
            GNOME qisqa tugmalaridan olib tashlash
          </button>
        )}
      </div>
      <div className="slot-message" role="status">
        {report.status}
      </div>
    </Field>
  );
}

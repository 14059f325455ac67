// The outputs: which commands each sends, in order, and what follows in each variant.
// The only part of the editor that talks to the core.
import { appResource, invoke } from "../../shell/bridge";
import { base64Of, pngDataUrl } from "../../shell/png";
import { pageZoom } from "../../shell/zoom";
import type { EditorImage } from "../model/records";
import { ocrPreview, type MessageKind } from "../model/messages";
import type { Running } from "../model/state";

export type OutputId = "copy" | "save" | "pin" | "upload" | "ocr" | "close";

export const SAVE_DISMISS_MS = 1400;

export interface OutputEnv {
  readonly variant: "overlay" | "window";
  readonly displayW: number;
  readonly displayH: number;
  /** The surface's top-left corner on the screen: a pin opens there, over what it shows. */
  readonly screenAt?: { x: number; y: number };
  readonly image: EditorImage;
  /** Commits an open text box, then flattens the surface. */
  exportPng(): Promise<string>;
  show(text: string, kind: MessageKind): void;
  /** Leave after a finished output (onDismiss, or onClose without one). */
  dismiss(): void;
  close(): void;
  busy: Readonly<Record<Running, boolean>>;
  setBusy(which: Running, on: boolean): void;
  later(fn: () => void, ms: number): void;
}

/** The unannotated image as Base64 PNG; an app:// address is read first, pixels are encoded. */
export async function imageBase64(image: EditorImage): Promise<string> {
  if (typeof image !== "string") return base64Of(await pngDataUrl(image));
  const comma = image.indexOf(",");
  if (image.startsWith("data:") && comma >= 0) return image.slice(comma + 1);
  const blob = await appResource(image);
  const dataUrl = await new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error?.message ?? "o'qish");
    reader.readAsDataURL(blob);
  });
  return base64Of(dataUrl);
}

const text = (err: unknown) => (typeof err === "string" ? err : err instanceof Error ? err.message : String(err));

type Output = (env: OutputEnv) => Promise<void>;

/** A second press while the output runs is ignored: one file, one pin, one request. */
const once =
  (which: Running, run: Output): Output =>
  async (env) => {
    if (env.busy[which]) return;
    env.setBusy(which, true);
    try {
      await run(env);
    } finally {
      env.setBusy(which, false);
    }
  };

export const OUTPUTS: Readonly<Record<OutputId, Output>> = {
  copy: once("copy", async (env) => {
    try {
      const pngB64 = await env.exportPng();
      await invoke("copy_png", { pngB64 });
      await invoke("save_to_history", { pngB64 });
    } catch (err) {
      env.show("Xato: " + text(err), "err");
      return;
    }
    env.dismiss();
  }),

  save: once("save", async (env) => {
    let path: string;
    try {
      path = await invoke("save_png_to_export_dir", { pngB64: await env.exportPng() });
    } catch (err) {
      env.show("Saqlanmadi: " + text(err), "err");
      return;
    }
    env.show("Saqlandi ✓ " + path, "ok");
    if (env.variant === "overlay") env.later(env.dismiss, SAVE_DISMISS_MS);
  }),

  pin: once("pin", async (env) => {
    try {
      const at = env.screenAt ? { x: env.screenAt.x, y: env.screenAt.y } : {};
      // A pin's window is as big as the region looked: page pixels times the page's zoom.
      const zoom = pageZoom();
      const size = { width: env.displayW * zoom, height: env.displayH * zoom };
      await invoke("pin_image", { pngB64: await env.exportPng(), ...size, ...at });
    } catch (err) {
      env.show("Pin xato: " + text(err), "err");
      return;
    }
    if (env.variant === "overlay") env.dismiss();
    else env.show("Ekranga qadaldi", "ok");
  }),

  upload: once("upload", async (env) => {
    env.show("Yuklanmoqda…", "busy");
    try {
      const reply = await invoke("upload_image", { pngB64: await env.exportPng() });
      env.show("Link nusxalandi ✓ " + reply.url, "ok");
    } catch (err) {
      env.show("Upload xato: " + text(err), "err");
    }
  }),

  ocr: once("ocr", async (env) => {
    env.show("OCR: matn tanilyapti…", "busy");
    try {
      const found = await invoke("ocr_region", { pngB64: await imageBase64(env.image) });
      if (found.trim() === "") env.show("Matn topilmadi", "err");
      else env.show("Matn nusxalandi ✓ " + ocrPreview(found), "ok");
    } catch (err) {
      env.show("OCR xato: " + text(err), "err");
    }
  }),

  async close(env) {
    env.close();
  },
};

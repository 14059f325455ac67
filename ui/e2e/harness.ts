import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { crc32, deflateSync } from "node:zlib";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, inject } from "vitest";
import { SETTINGS_DEFAULTS } from "../shell/settings-defaults";

/** How the scripted core answers one command or shell operation. */
export type Reply = { ok: unknown } | { err: string } | { pending: true };
/** Keys are command names, or "shell:<op>" for shell operations; a list answers in turn. */
export type Replies = Record<string, Reply | Reply[]>;

export interface Call {
  key: string;
  args: Record<string, unknown>;
}

export const SETTINGS = { ...SETTINGS_DEFAULTS, save_dir: "/home/u/Pictures/Ostrel", disabled_tools: [] as string[] };

export const STATUS_OK = {
  new_region: { accelerator: "PrintScreen", ok: true, error: null },
  last_region: { accelerator: "Ctrl+PrintScreen", ok: true, error: null },
};

const DEFAULTS: Replies = {
  get_settings: { ok: SETTINGS },
  get_hotkey_status: { ok: STATUS_OK },
  list_history: { ok: [] },
};

// Runs in the page before its scripts: the window label and a scripted core,
// configured per visit through session storage.
function installFakeCore() {
  const raw = window.sessionStorage.getItem("__fake_config");
  if (!raw) return;
  const config = JSON.parse(raw) as { label: string; replies: Replies };
  type Waiting = { key: string; resolve: (v: unknown) => void; reject: (e: Error) => void };
  const fake = { calls: [] as Call[], replies: config.replies, waiting: [] as Waiting[] };
  const w = window as unknown as Record<string, unknown>;
  w.__fake = fake;
  w.__OSTREL__ = { label: config.label };
  // The shell's windows are borderless, the page its whole window: Chromium's
  // outer size stays the tab's after the viewport is resized.
  Object.defineProperty(window, "outerWidth", { get: () => window.innerWidth });
  Object.defineProperty(window, "outerHeight", { get: () => window.innerHeight });
  w.webkit = {
    messageHandlers: {
      core: {
        postMessage(msg: { cmd?: string; shell?: string; args: Record<string, unknown> }) {
          const key = msg.cmd ?? "shell:" + msg.shell;
          fake.calls.push({ key, args: msg.args });
          let reply = fake.replies[key];
          if (Array.isArray(reply)) reply = reply.length > 1 ? reply.shift()! : reply[0];
          if (!reply) reply = { ok: null };
          if ("pending" in reply)
            return new Promise((resolve, reject) => fake.waiting.push({ key, resolve, reject }));
          if ("err" in reply) return Promise.reject(new Error(reply.err));
          return Promise.resolve(structuredClone(reply.ok));
        },
      },
    },
  };
}

// One tab per test file: a new renderer per test would cost more than the test.
let shared: Promise<{ browser: Browser; context: BrowserContext; page: Page }> | null = null;

function tab() {
  if (!shared) {
    shared = (async () => {
      const browser = await chromium.connect(inject("wsEndpoint"));
      const context = await browser.newContext({ reducedMotion: "reduce" });
      await context.addInitScript(installFakeCore);
      const page = await context.newPage();
      page.on("pageerror", (err) => console.error("page error:", err.message));
      return { browser, context, page };
    })();
    afterAll(async () => {
      await (await shared!).browser.close();
      shared = null;
    });
  }
  return shared;
}

export interface Opened {
  page: Page;
  /** Calls the page made, optionally only those of one key. */
  calls(key?: string): Promise<Call[]>;
  /** The core announces an event. */
  emit(name: string, payload?: unknown): Promise<void>;
  /** Changes how a command answers from now on. */
  reply(key: string, reply: Reply | Reply[]): Promise<void>;
  /** Answers the pending requests of one key. */
  release(key: string, reply: Reply): Promise<void>;
  close(): Promise<void>;
}

export interface OpenOptions {
  label?: string;
  replies?: Replies;
  width?: number;
  height?: number;
  accent?: string;
  colorScheme?: "dark" | "light";
}

/** Opens a page address with a scripted core and a fresh local storage. */
export async function openPage(path: string, options: OpenOptions = {}): Promise<Opened> {
  const { page } = await tab();
  const origin = inject("origin");
  await page.setViewportSize({ width: options.width ?? 720, height: options.height ?? 620 });
  await page.goto(origin + "/__blank");
  const config = { label: options.label ?? "main", replies: { ...DEFAULTS, ...options.replies } };
  await page.evaluate(
    ([c, accent]) => {
      sessionStorage.setItem("__fake_config", c);
      localStorage.clear();
      if (accent) localStorage.setItem("ostrel-accent", accent);
    },
    [JSON.stringify(config), options.accent ?? ""] as const,
  );
  await page.goto(origin + path);
  return {
    page,
    calls: (key) =>
      page.evaluate(
        (k) => {
          const all = (window as unknown as { __fake: { calls: Call[] } }).__fake.calls;
          return k ? all.filter((c) => c.key === k) : all;
        },
        key ?? null,
      ),
    emit: (name, payload = null) =>
      page.evaluate(
        ([n, p]) =>
          (window as unknown as { __ostrelEvent: (n: string, p: unknown) => void }).__ostrelEvent(n, p),
        [name, payload] as const,
      ),
    reply: (key, reply) =>
      page.evaluate(
        ([k, r]) => {
          (window as unknown as { __fake: { replies: Replies } }).__fake.replies[k] = r;
        },
        [key, reply] as const,
      ),
    release: (key, reply) =>
      page.evaluate(
        ([k, r]) => {
          type W = { key: string; resolve: (v: unknown) => void; reject: (e: Error) => void };
          const fake = (window as unknown as { __fake: { waiting: W[] } }).__fake;
          for (const w of fake.waiting.filter((x) => x.key === k)) {
            if ("err" in r) w.reject(new Error(r.err));
            else w.resolve("ok" in r ? r.ok : null);
          }
          fake.waiting = fake.waiting.filter((x) => x.key !== k);
        },
        [key, reply] as const,
      ),
    close: async () => {
      await page.goto(origin + "/__blank");
    },
  };
}

const ARTIFACTS = resolve(import.meta.dirname, "../test-artifacts");

/** Writes a screenshot to ui/test-artifacts for a person to look at. */
export async function shot(page: Page, name: string): Promise<void> {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: resolve(ARTIFACTS, `${name}.png`), fullPage: true });
}

/** A small PNG of one colour, as a data URL. */
export function pngDataUrl(width: number, height: number, rgb: [number, number, number]): string {
  return rgbPngDataUrl(width, height, () => rgb);
}

/** An RGB PNG whose pixels come from a function of their place, as a data URL. */
export function rgbPngDataUrl(
  width: number,
  height: number,
  pixel: (x: number, y: number) => readonly number[],
): string {
  const rows: Buffer[] = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) row.set(pixel(x, y), 1 + x * 3);
    rows.push(row);
  }
  const raw = Buffer.concat(rows);
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
  return "data:image/png;base64," + png.toString("base64");
}

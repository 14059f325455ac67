// The only module that touches the transport to the core. Every channel a
// page has goes through here: commands (invoke), operations on its own window
// (shell), events (listen, among them the shell's park and unpark of a kept
// page), and what the app's scheme serves from memory (the overlay's state
// and frame). The program gives the page one thing before its scripts run:
// window.__OSTREL__, with the window's label and the bridge token that the
// core asks of every message.
import type {
  ArgsOf,
  Command,
  EventName,
  Events,
  OverlayResource,
  ResultOf,
  ShellOp,
  ShellOps,
} from "./types";

export type * from "./types";

interface CoreHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __OSTREL__?: { label: string; token?: string; parked?: boolean; trace?: boolean };
    __ostrelEvent?: (name: string, payload: unknown) => void;
    webkit?: { messageHandlers?: { core?: CoreHandler } };
  }
}

const NO_CORE = "Ostrel yadrosi bilan aloqa yo'q";

/** The core answers failures with a plain text; pages get that text unchanged. */
function errorText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  if (err && typeof err === "object" && "message" in err) return String(err.message);
  return String(err);
}

/**
 * The core answers in JSON text: ["s", text] for a string (data URLs of many
 * megabytes stay unparsed) or ["j", JSON text] (objects keep the core's key
 * order, which WebKit's own channel would lose). Other values pass unchanged.
 */
export function unwrapReply(value: unknown): unknown {
  if (Array.isArray(value) && value.length === 2 && typeof value[1] === "string") {
    if (value[0] === "s") return value[1];
    if (value[0] === "j") return JSON.parse(value[1]);
  }
  return value === undefined ? null : value;
}

function post(message: object): Promise<unknown> {
  const core = window.webkit?.messageHandlers?.core;
  if (!core) return Promise.reject(NO_CORE);
  let reply: Promise<unknown>;
  try {
    reply = Promise.resolve(core.postMessage({ ...message, token: window.__OSTREL__?.token }));
  } catch (err) {
    return Promise.reject(errorText(err));
  }
  return reply.then(unwrapReply, (err: unknown) => Promise.reject(errorText(err)));
}

type EmptyArgs = Record<string, never>;
type ArgList<A> = EmptyArgs extends A ? [args?: A] : [args: A];

/** Sends a command; rejects with the core's error text (a string). */
export function invoke<C extends Command>(
  cmd: C,
  ...rest: ArgList<ArgsOf<C>>
): Promise<ResultOf<C>> {
  return post({ cmd, args: rest[0] ?? {} }) as Promise<ResultOf<C>>;
}

/** An operation of the webview shell on the page's own window. */
export function shell<O extends ShellOp>(
  op: O,
  ...rest: ArgList<ShellOps[O]["args"]>
): Promise<ShellOps[O]["result"]> {
  return post({ shell: op, args: rest[0] ?? {} }) as Promise<ShellOps[O]["result"]>;
}

/** The page's own window label, set by the core before page scripts run. */
export function ownLabel(): string {
  return window.__OSTREL__?.label ?? "";
}

/** Whether the program writes timing marks (OSTREL_TRACE in its environment). */
export function tracing(): boolean {
  return Boolean(window.__OSTREL__?.trace);
}

/**
 * A page the shell keeps ready between captures starts parked: it waits here
 * until its window is taken (the shell sends "ostrel://unpark" with a new
 * label in place). True when it waited.
 */
export function unparked(): Promise<boolean> {
  if (!window.__OSTREL__?.parked) return Promise.resolve(false);
  return new Promise((done) => {
    const off = listen("ostrel://unpark", () => {
      off();
      done(true);
    });
  });
}

/** A resource the app's scheme serves (an app:// address or a path of it), as bytes. */
export async function appResource(url: string): Promise<Blob> {
  return (await fetch(url)).blob();
}

/** The core's overlay resources, served from memory by the app's scheme. */
function overlayUrl(label: string, resource: OverlayResource): string {
  return `/__overlay/${encodeURIComponent(label)}/${resource}`;
}

async function fetchResource(label: string, resource: OverlayResource): Promise<Response> {
  const reply = await fetch(overlayUrl(label, resource));
  if (!reply.ok) throw new Error(String(reply.status));
  return reply;
}

/** An overlay's state without its frame, or null where the scheme has none (the scheme's replies carry no headers: the body tells what it is). */
export async function overlayStateFromMemory(label: string): Promise<Record<string, unknown> | null> {
  try {
    const state = (await (await fetchResource(label, "state")).json()) as Record<string, unknown> | null;
    return state && typeof state === "object" ? state : null;
  } catch {
    return null;
  }
}

/**
 * An overlay's frame as raw RGBA rows. The scheme hands bytes over in small
 * pieces, so the deflated frame crosses several times faster; the raw one
 * stays for an engine without the stream.
 */
export async function overlayPixelsFromMemory(label: string): Promise<ArrayBuffer> {
  if (typeof DecompressionStream === "function") {
    try {
      const reply = await fetchResource(label, "frame.z");
      if (reply.body) {
        const inflated = reply.body.pipeThrough(new DecompressionStream("deflate-raw"));
        return await new Response(inflated).arrayBuffer();
      }
    } catch {
      // the raw pixels below
    }
  }
  return (await fetchResource(label, "frame")).arrayBuffer();
}

type Handler = (payload: unknown) => void;
const listeners = new Map<string, Set<Handler>>();

function dispatch(name: string, payload: unknown): void {
  const set = listeners.get(name);
  if (!set) return;
  // Copy: a handler may unlisten while we iterate.
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (err) {
      console.error(`ostrel: handler of ${name} failed`, err);
    }
  }
}

if (typeof window !== "undefined") window.__ostrelEvent = dispatch;

/** Subscribes to a core event; returns the unlisten function. */
export function listen<E extends EventName>(
  event: E,
  handler: (payload: Events[E]) => void,
): () => void {
  // A wrapper per call, so the same function may be registered twice.
  const h: Handler = (payload) => handler(payload as Events[E]);
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(h);
  return () => {
    listeners.get(event)?.delete(h);
  };
}

// The editor window: loads the stored image, fits it into the window (again on every
// resize), and starts over on every reload from the core (the previous Editor goes
// with its objects and history). A failed load leaves the page empty with the error.
import { useEffect, useState } from "react";
import { invoke, listen, shell } from "../shell/bridge";
import { SETTINGS_DEFAULTS } from "../shell/settings-defaults";
import { Editor } from "./Editor";
import { fitImage } from "./model/geometry";

interface Loaded {
  generation: number;
  imageDataUrl: string;
  width: number;
  height: number;
  displayW: number;
  displayH: number;
  exportRatio: number;
  toolbarSize: string;
  disabledTools: string[];
}

type Shown = { loaded: Loaded } | { error: string } | null;

let generations = 0;

/** The window's inner size; a page may start before its window has one (WebKitGTK reports 0). */
function innerSize(): Promise<{ w: number; h: number }> {
  const now = () => ({ w: window.innerWidth, h: window.innerHeight });
  if (now().w > 0 && now().h > 0) return Promise.resolve(now());
  return new Promise((resolve) => {
    const done = () => {
      if (now().w <= 0 || now().h <= 0) return;
      window.removeEventListener("resize", done);
      clearInterval(poll);
      resolve(now());
    };
    window.addEventListener("resize", done);
    const poll = setInterval(done, 20);
  });
}

async function load(): Promise<Loaded> {
  let toolbarSize = SETTINGS_DEFAULTS.toolbar_size;
  let disabledTools = [...SETTINGS_DEFAULTS.disabled_tools];
  try {
    const s = await invoke("get_settings");
    toolbarSize = s.toolbar_size ?? toolbarSize;
    disabledTools = s.disabled_tools ?? disabledTools;
  } catch {
    // Defaults.
  }
  const image = await invoke("get_editor_image");
  const { w, h } = await innerSize();
  const fit = fitImage(image.width, image.height, w, h);
  return {
    generation: ++generations,
    imageDataUrl: image.data_url,
    width: image.width,
    height: image.height,
    ...fit,
    toolbarSize,
    disabledTools,
  };
}

/** The surface's size in the window as it is now; the same fit as at load. */
function useShownSize(loaded: Loaded | null): { w: number; h: number } | null {
  const [inner, setInner] = useState({ w: window.innerWidth, h: window.innerHeight });
  useEffect(() => {
    const onResize = () => setInner({ w: window.innerWidth, h: window.innerHeight });
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  if (!loaded || inner.w <= 0 || inner.h <= 0) return null;
  const fit = fitImage(loaded.width, loaded.height, inner.w, inner.h);
  return { w: fit.displayW, h: fit.displayH };
}

export default function EditorPage() {
  const [shown, setShown] = useState<Shown>(null);
  const loaded = shown && "loaded" in shown ? shown.loaded : null;
  const size = useShownSize(loaded);

  useEffect(() => {
    let alive = true;
    let latest = 0;
    const reload = () => {
      const mine = ++latest;
      load().then(
        (l) => alive && mine === latest && setShown({ loaded: l }),
        (err) => alive && mine === latest && setShown({ error: String(err) }),
      );
    };
    reload();
    const unlisten = listen("ostrel://editor-reload", reload);
    return () => {
      alive = false;
      unlisten();
    };
  }, []);

  return (
    <main data-page="editor" className="editor-page" style={{ height: "100vh" }}>
      {shown && "error" in shown && (
        <p className="ed-load-error" role="alert">
          Rasmni ochib bo'lmadi: {shown.error}
        </p>
      )}
      {loaded && (
        <Editor
          key={loaded.generation}
          variant="window"
          image={loaded.imageDataUrl}
          displayW={loaded.displayW}
          displayH={loaded.displayH}
          shownW={size?.w}
          shownH={size?.h}
          exportRatio={loaded.exportRatio}
          toolbarSize={loaded.toolbarSize}
          disabledTools={loaded.disabledTools}
          onClose={() => void shell("close").catch(() => {})}
          onDismiss={() => void invoke("finish_editor_window").catch(() => {})}
        />
      )}
    </main>
  );
}

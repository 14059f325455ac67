// The editor window: loads the stored image, fits it once, and starts over on every
// reload from the core (the previous Editor goes with its objects and history).
import { useEffect, useState } from "react";
import { invoke, listen, shell } from "../shell/bridge";
import { Editor } from "./Editor";
import { fitImage } from "./model/geometry";

interface Loaded {
  generation: number;
  imageDataUrl: string;
  displayW: number;
  displayH: number;
  exportRatio: number;
  toolbarSize: string;
  disabledTools: string[];
}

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
  let toolbarSize = "m";
  let disabledTools: string[] = [];
  try {
    const s = await invoke("get_settings");
    toolbarSize = s.toolbar_size ?? "m";
    disabledTools = s.disabled_tools ?? [];
  } catch {
    // Defaults.
  }
  const image = await invoke("get_editor_image");
  const { w, h } = await innerSize();
  const fit = fitImage(image.width, image.height, w, h);
  return { generation: ++generations, imageDataUrl: image.data_url, ...fit, toolbarSize, disabledTools };
}

export default function EditorPage() {
  const [loaded, setLoaded] = useState<Loaded | null>(null);

  useEffect(() => {
    let alive = true;
    let latest = 0;
    const reload = () => {
      const mine = ++latest;
      load().then(
        (l) => alive && mine === latest && setLoaded(l),
        (err) => console.warn("ostrel: get_editor_image:", err),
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
      {loaded && (
        <Editor
          key={loaded.generation}
          variant="window"
          image={loaded.imageDataUrl}
          displayW={loaded.displayW}
          displayH={loaded.displayH}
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

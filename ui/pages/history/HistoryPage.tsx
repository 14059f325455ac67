import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { invoke, listen, shell } from "../../shell/bridge";
import type { HistoryItem } from "../../shell/types";
import { Icon } from "../../shell/Icon";
import { sizeLine } from "./size";
import "./history.css";

const logFailure = (what: string) => (err: unknown) => console.warn(`ostrel: ${what}:`, err);

export default function HistoryPage() {
  const navigate = useNavigate();
  const [items, setItems] = useState<HistoryItem[]>([]);
  const [loading, setLoading] = useState(true);
  // Thumbnails live as long as the page; each path is fetched once.
  const [thumbs, setThumbs] = useState<ReadonlyMap<string, string>>(new Map());
  const thumbsRef = useRef(new Map<string, string>());
  const inFlight = useRef(new Set<string>());
  const alive = useRef(true);

  const fetchThumbs = useCallback((list: HistoryItem[]) => {
    for (const { path } of list) {
      if (thumbsRef.current.has(path) || inFlight.current.has(path)) continue;
      inFlight.current.add(path);
      invoke("read_image", { path }).then(
        (image) => {
          inFlight.current.delete(path);
          thumbsRef.current.set(path, image.data_url);
          if (alive.current) setThumbs(new Map(thumbsRef.current));
        },
        () => inFlight.current.delete(path),
      );
    }
  }, []);

  /** Resolves true when the list was read. */
  const load = useCallback(async (): Promise<boolean> => {
    setLoading(true);
    let list: HistoryItem[];
    try {
      list = await invoke("list_history");
    } catch (err) {
      logFailure("list_history")(err);
      return false; // the placeholders stay until a load succeeds
    }
    if (!alive.current) return true;
    setItems(list);
    setLoading(false);
    fetchThumbs(list);
    return true;
  }, [fetchThumbs]);

  // Follows the folder only after a successful load.
  const unlisten = useRef<(() => void) | null>(null);
  const loadAndFollow = useCallback(async () => {
    if ((await load()) && alive.current && !unlisten.current) {
      unlisten.current = listen("ostrel://history-changed", () => void load());
    }
  }, [load]);

  useEffect(() => {
    alive.current = true;
    void loadAndFollow();
    return () => {
      alive.current = false;
      unlisten.current?.();
      unlisten.current = null;
    };
  }, [loadAndFollow]);

  const open = (path: string) => void invoke("open_editor_window", { path }).catch(logFailure("open"));
  const copy = async (path: string) => {
    try {
      const image = await invoke("read_image", { path });
      await invoke("copy_png", { pngB64: image.data_url.slice(image.data_url.indexOf(",") + 1) });
    } catch (err) {
      logFailure("copy")(err);
    }
  };
  const reveal = (path: string) => void shell("reveal", { path }).catch(logFailure("reveal"));
  const remove = async (path: string) => {
    await invoke("delete_history_item", { path }).catch(logFailure("delete"));
    await load();
  };

  return (
    <main className="history-page">
      <header className="history-header">
        <button type="button" className="head-button" onClick={() => navigate("/")}>
          <Icon name="back" size={15} />
          Orqaga
        </button>
        <h1>Tarix</h1>
        <button type="button" className="head-button" onClick={() => void loadAndFollow()}>
          <Icon name="redo" size={15} />
          Yangilash
        </button>
      </header>

      {loading ? (
        <div className="history-grid" aria-busy="true">
          {Array.from({ length: 6 }, (_, i) => (
            <div key={i} className="card placeholder-card" data-testid="placeholder-card">
              <div className="thumb shimmer" />
              <div className="card-text">
                <div className="bar shimmer" />
                <div className="bar half shimmer" />
              </div>
            </div>
          ))}
        </div>
      ) : items.length === 0 ? (
        <section className="history-empty">
          <div className="empty-tile">
            <Icon name="camera" size={26} />
          </div>
          <p>Hali ostrel yo'q. Boshlash uchun ekrandan bir bo'lak oling.</p>
          <button type="button" className="molten-button empty-button" onClick={() => navigate("/")}>
            <Icon name="camera" size={16} />
            Ostrel ol
          </button>
        </section>
      ) : (
        <ul className="history-grid">
          {items.map((item) => {
            const thumb = thumbs.get(item.path);
            return (
              <li key={item.path} className="card" data-path={item.path}>
                <button
                  type="button"
                  className={thumb ? "thumb" : "thumb striped"}
                  aria-label={item.name}
                  onClick={() => open(item.path)}
                >
                  {thumb && <img src={thumb} alt="" draggable={false} />}
                </button>
                <div className="card-text">
                  <div className="card-date">{new Date(item.ts).toLocaleString()}</div>
                  <div className="card-size">{sizeLine(item)}</div>
                </div>
                <div className="card-actions">
                  <ActionButton icon="pen" tip="Tahrirlash" onClick={() => open(item.path)} />
                  <ActionButton icon="copy" tip="Nusxa" onClick={() => void copy(item.path)} />
                  <ActionButton icon="folder" tip="Papkada ko'rsat" onClick={() => reveal(item.path)} />
                  <ActionButton icon="trash" tip="O'chirish" danger onClick={() => void remove(item.path)} />
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </main>
  );
}

function ActionButton(props: { icon: string; tip: string; danger?: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      className={props.danger ? "card-action danger" : "card-action"}
      title={props.tip}
      aria-label={props.tip}
      onClick={props.onClick}
    >
      <Icon name={props.icon} size={16} />
    </button>
  );
}

import { useEffect, useState, type MouseEvent } from "react";
import { invoke, ownLabel, shell } from "../../shell/bridge";
import { Icon } from "../../shell/Icon";
import { base64Of } from "../../shell/png";
import { nextOpacity, percent } from "./opacity";
import "./pin.css";

const stop = (e: MouseEvent) => e.stopPropagation();

export default function PinPage() {
  const [label] = useState(ownLabel);
  const [image, setImage] = useState("");
  const [opacity, setOpacity] = useState(1);

  useEffect(() => {
    // The window behind the pin must show through the page.
    document.documentElement.classList.add("transparent-page");
    let alive = true;
    invoke("get_pin_image", { label }).then(
      (url) => alive && setImage(url),
      (err) => console.warn("ostrel: get_pin_image:", err),
    );
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      close();
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      alive = false;
      window.removeEventListener("keydown", onKey, true);
      document.documentElement.classList.remove("transparent-page");
    };
  }, [label]);

  function close() {
    void invoke("close_pin", { label }).catch((err) => console.warn("ostrel: close_pin:", err));
  }

  function copy() {
    if (!image) return;
    void invoke("copy_png", { pngB64: base64Of(image) }).catch((err) =>
      console.warn("ostrel: copy_png:", err),
    );
  }

  function onPress(e: MouseEvent) {
    // Only the first press drags, so the second press of a double click can close.
    if (e.button !== 0 || e.detail > 1) return;
    void shell("start_drag").catch(() => {});
  }

  return (
    <main
      className="pin-area"
      title="Sudrab ko'chiring · ikki marta bosish yoki Esc = yopish"
      onMouseDown={onPress}
      onDoubleClick={close}
    >
      {image && <img className="pin-image" src={image} alt="" draggable={false} style={{ opacity }} />}
      <div className="pin-ring" />
      <div className="pin-bar" onMouseDown={stop} onDoubleClick={stop}>
        <button type="button" className="pin-button" title="Nusxa" aria-label="Nusxa" onClick={copy}>
          <Icon name="copy" size={15} />
        </button>
        <button
          type="button"
          className="pin-button"
          title="Shaffoflik"
          aria-label="Shaffoflik"
          onClick={() => setOpacity(nextOpacity)}
        >
          <Icon name="eye" size={15} />
        </button>
        <button
          type="button"
          className="pin-button danger"
          title="Yopish (Esc)"
          aria-label="Yopish (Esc)"
          onClick={close}
        >
          <Icon name="close" size={15} />
        </button>
      </div>
      <div className="pin-opacity">{percent(opacity)}</div>
    </main>
  );
}

// The text box of the text tool: grows with its text, Enter commits, Shift+Enter
// breaks the line, Escape discards.
import { useEffect, type RefObject } from "react";
import { TEXT_FONT } from "../catalog";
import { boxKey, type TextBox } from "../tools/text";

export interface TextFieldProps {
  fieldRef: RefObject<HTMLTextAreaElement | null>;
  box: TextBox;
  /** Shown size ÷ surface size. */
  scale: number;
  onCommit(): void;
  onDiscard(): void;
}

function fit(el: HTMLTextAreaElement) {
  el.style.width = "0px";
  el.style.height = "0px";
  el.style.width = `${Math.max(40, el.scrollWidth + 4)}px`;
  el.style.height = `${el.scrollHeight}px`;
}

export function TextField({ fieldRef, box, scale, onCommit, onDiscard }: TextFieldProps) {
  useEffect(() => {
    const el = fieldRef.current;
    if (!el) return;
    fit(el);
    el.focus({ preventScroll: true });
    // The press that opened the box may still move the focus once its default runs.
    const again = setTimeout(() => el.focus({ preventScroll: true }), 0);
    return () => clearTimeout(again);
  }, [box, fieldRef]);
  return (
    <textarea
      ref={fieldRef}
      className="ed-textbox"
      aria-label="Matn"
      wrap="off"
      spellCheck={false}
      style={{
        left: box.x * scale,
        top: box.y * scale,
        fontSize: box.fontSize * scale,
        color: box.colour,
        borderColor: box.colour,
        fontFamily: TEXT_FONT,
      }}
      onInput={(e) => fit(e.currentTarget)}
      onKeyDown={(e) => {
        const k = boxKey(e);
        if (k === "commit") {
          e.preventDefault();
          onCommit();
        } else if (k === "discard") {
          e.preventDefault();
          onDiscard();
        }
      }}
    />
  );
}

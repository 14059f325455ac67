// The message under everything: a check, a cross or a spinner, then the text.
import { Icon } from "../../shell/Icon";
import type { Message } from "../model/messages";

export function MessageLine({ message }: { message: Message }) {
  if (!message.text) return null;
  return (
    <div className={`ed-message ed-${message.kind}`} role="status">
      {message.kind === "busy" ? (
        <span className="ed-spinner" aria-hidden="true" />
      ) : (
        <Icon name={message.kind === "ok" ? "check" : "close"} size={16} />
      )}
      <span className="ed-message-text">{message.text}</span>
    </div>
  );
}

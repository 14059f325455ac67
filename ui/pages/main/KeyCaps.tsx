import { keyCaps } from "./keycaps";

export function KeyCaps({ hotkey, className }: { hotkey: string; className: string }) {
  const caps = keyCaps(hotkey);
  if (caps.length === 0) return null;
  return (
    <span className="caps">
      {caps.map((cap, i) => (
        <kbd key={i} className={className}>
          {cap}
        </kbd>
      ))}
    </span>
  );
}

import { Switch } from "../../shell/controls";
import { TOOLS } from "./model";

/** A switch per editor tool that can be hidden. */
export function ToolsSection(props: { disabled: readonly string[]; onToggle: (id: string, shown: boolean) => void }) {
  return (
    <>
      <h2 className="panel-heading">Toolbar asboblari</h2>
      <p className="hint">Ostrel muharririda ko'rinadigan asboblarni yoqing yoki o'chiring.</p>
      <div className="tool-list">
        {TOOLS.map(([id, label]) => (
          <Switch
            key={id}
            label={label}
            on={!props.disabled.includes(id)}
            text={label}
            onChange={(on) => props.onToggle(id, on)}
          />
        ))}
      </div>
    </>
  );
}

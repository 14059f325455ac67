import type { Settings } from "../../shell/types";
import { Pieces } from "../../shell/pieces";
import { HINTS } from "./model";

/** The short-link server and its token. */
export function CloudSection(props: { values: Settings; update: (patch: Partial<Settings>) => void }) {
  const { values, update } = props;
  return (
    <>
      <h2 className="panel-heading">Cloud-link (qisqa link ulashuvi)</h2>
      <div className="cloud-fields">
        <input
          className="text-field"
          type="url"
          placeholder="https://link.example.uz"
          value={values.server_url}
          onChange={(e) => update({ server_url: e.target.value })}
        />
        <input
          className="text-field"
          type="password"
          placeholder="Bearer token (OSTREL_TOKEN)"
          autoComplete="off"
          value={values.server_token}
          onChange={(e) => update({ server_token: e.target.value })}
        />
      </div>
      <p className="hint">
        <Pieces pieces={HINTS.cloud} />
      </p>
    </>
  );
}

// The pages' settings defaults are the core's: what ostrel-headless answers for
// get_settings on a fresh configuration (a new, empty home folder).
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { expect, it } from "vitest";
import { SETTINGS_DEFAULTS } from "../shell/settings-defaults";

const HEADLESS = process.env.OSTREL_HEADLESS ?? resolve(import.meta.dirname, "../../build/ostrel-headless");

it("the pages' defaults equal the core's settings on a fresh configuration", () => {
  if (!existsSync(HEADLESS)) throw new Error(`${HEADLESS} is missing: build the core first (cmake --build build)`);
  const home = mkdtempSync(join(tmpdir(), "ostrel-defaults-"));
  try {
    const env = { PATH: process.env.PATH ?? "/usr/bin:/bin", HOME: home };
    const out = execFileSync(HEADLESS, [], {
      input: JSON.stringify({ id: 1, cmd: "get_settings", args: {} }) + "\n",
      encoding: "utf8",
      env,
    });
    const reply = out
      .split("\n")
      .filter((l) => l.startsWith("{"))
      .map((l) => JSON.parse(l) as { id?: number; ok?: Record<string, unknown> })
      .find((r) => r.id === 1);
    const core = reply?.ok;
    expect(core, out).toBeTruthy();
    // The two folders are the values the core derives from the home folder.
    expect([core!.save_dir, core!.export_dir].every((dir) => String(dir).startsWith(home))).toBe(true);
    expect({ ...core, save_dir: "", export_dir: "" }).toEqual(SETTINGS_DEFAULTS);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

// The pages' typed command map (shell/types.ts) and the core's command table
// name the same commands, each with the same argument keys and kinds. The
// table comes from ostrel-headless --commands; the map from the TypeScript
// compiler's own reading of types.ts.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import ts from "typescript";
import { expect, it } from "vitest";

const HEADLESS = process.env.OSTREL_HEADLESS ?? resolve(import.meta.dirname, "../../build/ostrel-headless");
const TYPES = resolve(import.meta.dirname, "../shell/types.ts");

type Table = Record<string, Record<string, string>>;

// The core's kinds as a page's types can tell them apart.
const PAGE_KIND: Record<string, string> = { text: "text", bool: "bool", u32: "number", number: "number", object: "object" };

function coreTable(): Table {
  if (!existsSync(HEADLESS)) throw new Error(`${HEADLESS} is missing: build the core first (cmake --build build)`);
  const table = JSON.parse(execFileSync(HEADLESS, ["--commands"], { encoding: "utf8" })) as Table;
  return Object.fromEntries(
    Object.entries(table).map(([name, args]) => [
      name,
      Object.fromEntries(Object.entries(args).map(([key, kind]) => [key, PAGE_KIND[kind] ?? kind])),
    ]),
  );
}

function kindOf(type: ts.Type): string {
  const parts = type.isUnion() && !(type.flags & ts.TypeFlags.Boolean) ? type.types : [type];
  const all = (flags: ts.TypeFlags) => parts.every((t) => t.flags & flags);
  if (all(ts.TypeFlags.StringLike)) return "text";
  if (all(ts.TypeFlags.BooleanLike)) return "bool";
  if (all(ts.TypeFlags.NumberLike)) return "number";
  if (all(ts.TypeFlags.Object)) return "object";
  return `unsupported (${parts.map((t) => t.flags).join("|")})`;
}

function pagesTable(): Table {
  // The types file alone, with the base library only (Record and friends).
  const program = ts.createProgram([TYPES], {
    strict: true,
    noEmit: true,
    noResolve: true,
    types: [],
    lib: ["lib.es5.d.ts"],
    target: ts.ScriptTarget.ES2022,
  });
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(TYPES)!;
  const map = source.statements.find(
    (s): s is ts.InterfaceDeclaration => ts.isInterfaceDeclaration(s) && s.name.text === "Commands",
  );
  if (!map) throw new Error("shell/types.ts has no interface Commands");
  const at = (symbol: ts.Symbol) => checker.getTypeOfSymbolAtLocation(symbol, map);
  const table: Table = {};
  for (const command of checker.getTypeAtLocation(map).getProperties()) {
    const args = at(at(command).getProperty("args")!);
    table[command.name] = Object.fromEntries(args.getProperties().map((a) => [a.name, kindOf(at(a))]));
  }
  return table;
}

it("the pages' command map matches the core's command table", () => {
  const core = coreTable();
  const pages = pagesTable();
  expect(Object.keys(pages).sort()).toEqual(Object.keys(core).sort());
  expect(pages).toEqual(core);
}, 60000); // the compiler reads its base library first

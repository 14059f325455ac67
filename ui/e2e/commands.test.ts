// The pages' typed command map (shell/types.ts) and the core's command table
// name the same commands, each with the same argument keys and kinds; so do
// the pages' shell operations and the core's table of them. The tables come
// from ostrel-headless --commands and --shell-operations; the maps from the
// TypeScript compiler's own reading of types.ts.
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

function coreTable(flag: "--commands" | "--shell-operations"): Table {
  if (!existsSync(HEADLESS)) throw new Error(`${HEADLESS} is missing: build the core first (cmake --build build)`);
  const table = JSON.parse(execFileSync(HEADLESS, [flag], { encoding: "utf8" })) as Table;
  // An optional key's kind ends in "?".
  const pageKind = (kind: string) =>
    kind.endsWith("?") ? (PAGE_KIND[kind.slice(0, -1)] ?? kind.slice(0, -1)) + "?" : (PAGE_KIND[kind] ?? kind);
  return Object.fromEntries(
    Object.entries(table).map(([name, args]) => [
      name,
      Object.fromEntries(Object.entries(args).map(([key, kind]) => [key, pageKind(kind)])),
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

function pagesTable(mapName: "Commands" | "ShellOps"): Table {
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
    (s): s is ts.InterfaceDeclaration => ts.isInterfaceDeclaration(s) && s.name.text === mapName,
  );
  if (!map) throw new Error(`shell/types.ts has no interface ${mapName}`);
  const at = (symbol: ts.Symbol) => checker.getTypeOfSymbolAtLocation(symbol, map);
  const table: Table = {};
  for (const command of checker.getTypeAtLocation(map).getProperties()) {
    const args = at(at(command).getProperty("args")!);
    table[command.name] = Object.fromEntries(
      args.getProperties().map((a) => {
        const optional = (a.flags & ts.SymbolFlags.Optional) !== 0;
        return [a.name, optional ? kindOf(checker.getNonNullableType(at(a))) + "?" : kindOf(at(a))];
      }),
    );
  }
  return table;
}

it.each([
  ["command map", "Commands", "--commands"],
  ["shell operations", "ShellOps", "--shell-operations"],
] as const)("the pages' %s match the core's table", (_name, map, flag) => {
  const core = coreTable(flag);
  const pages = pagesTable(map);
  expect(Object.keys(pages).sort()).toEqual(Object.keys(core).sort());
  expect(pages).toEqual(core);
}, 60000); // the compiler reads its base library first

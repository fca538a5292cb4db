// A command bridge for unit tests backed by a real SQLite file with the application's schema,
// run through the sqlite3 program. It answers the SQL plug-in's three commands the way the
// shell's plug-in does, so the statements of lib/sql.ts meet real SQLite:
//   - "$n" stands for values[n-1] in every statement of a text, whatever order they appear in;
//   - a string binds as TEXT, null as NULL, a boolean as the TEXT "true"/"false";
//   - an execute text runs inside one transaction with foreign keys on;
//   - a select answers [{column: value}], INTEGER as a number, NULL as null;
//   - a failure rejects with SQLite's own text ("UNIQUE constraint failed: docs_repos.url").
// Values are written into the text as SQL literals (quotes doubled) rather than bound; that
// is sound for a test double whose statements come only from lib/sql.ts. Other commands answer
// null unless `onCommand` says otherwise.
//
//   const backend = installSqliteBackend();   // a fresh temporary database file
//   ... run the code ...
//   backend.query("SELECT * FROM chats");     // read the file directly
//   backend.uninstall();                      // restores the bridge and removes the file

import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { setInvokeTransport, type CommandArgs } from "../lib/backend";
import { DATABASE_URL, forgetDatabaseHandle } from "../lib/sql";

const SCHEMA_SOURCE = join("src", "base", "schema.cpp");

/** The back end's schema source, found from the working directory (frontend/ or the root). */
function schemaSourcePath(): string {
  let dir = resolve(process.cwd());
  for (;;) {
    const candidate = join(dir, SCHEMA_SOURCE);
    if (existsSync(candidate)) return candidate;
    const parent = dirname(dir);
    if (parent === dir) throw new Error(`${SCHEMA_SOURCE} not found above ${process.cwd()}`);
    dir = parent;
  }
}

/** The application's schema script, as the back end's migration holds it. */
export function applicationSchema(): string {
  const path = schemaSourcePath();
  const m = /R"sql\(([\s\S]*?)\)sql"/.exec(readFileSync(path, "utf8"));
  if (!m) throw new Error(`no schema script found in ${path}`);
  return m[1];
}

function literal(v: unknown): string {
  if (v === null || v === undefined) return "NULL";
  if (typeof v === "boolean") return `'${v}'`;
  if (typeof v === "number") return String(v);
  if (typeof v === "string") return `'${v.replaceAll("'", "''")}'`;
  return `'${JSON.stringify(v).replaceAll("'", "''")}'`;
}

function bind(query: string, values: unknown[]): string {
  return query.replace(/\$(\d+)/g, (_, n: string) => literal(values[Number(n) - 1]));
}

function sqliteErrorText(stderr: string): string {
  const line = stderr.trim().split("\n").at(-1) ?? stderr;
  return line.replace(/^.*?error near line \d+:\s*/i, "").replace(/^Error:\s*/, "").replace(/\s*\(\d+\)$/, "");
}

export class SqliteBackend {
  readonly file: string;
  private readonly dir: string;
  /** Answers for commands other than the SQL plug-in's (null when it answers undefined). */
  onCommand: (cmd: string, args: CommandArgs) => unknown = () => null;
  /** Every command received, in order. */
  readonly calls: Array<{ cmd: string; args: CommandArgs }> = [];

  constructor() {
    this.dir = mkdtempSync(join(tmpdir(), "tz-sql-"));
    this.file = join(this.dir, "tovrin_zaza.db");
    this.run(`PRAGMA journal_mode=WAL;\n${applicationSchema()}`);
  }

  private run(script: string, json = false): string {
    const input = `${json ? ".mode json\n" : ""}PRAGMA foreign_keys=ON;\n${script}\n`;
    const r = spawnSync("sqlite3", ["-bail", this.file], { input, encoding: "utf8", timeout: 10_000 });
    if (r.error) throw new Error(`sqlite3 could not run: ${r.error.message}`);
    if (r.status !== 0) throw sqliteErrorText(r.stderr);
    return r.stdout;
  }

  /** Rows of a statement run straight on the file. */
  query(sql: string, values: unknown[] = []): Array<Record<string, unknown>> {
    const out = this.run(bind(sql, values) + ";", true).trim();
    return out ? (JSON.parse(out) as Array<Record<string, unknown>>) : [];
  }

  /** Runs statements straight on the file (for rows the back end would write). */
  exec(sql: string, values: unknown[] = []): void {
    this.run(bind(sql, values));
  }

  readonly transport = async (cmd: string, args: CommandArgs): Promise<unknown> => {
    this.calls.push({ cmd, args });
    await Promise.resolve();
    switch (cmd) {
      case "plugin:sql|load":
        if (args.db !== DATABASE_URL) throw `Database URL "${String(args.db)}" is not allowed`;
        return DATABASE_URL;
      case "plugin:sql|execute": {
        const text = bind(String(args.query), (args.values as unknown[]) ?? []);
        this.run(`BEGIN IMMEDIATE;\n${text.trim().replace(/;?$/, ";")}\nCOMMIT;`);
        return [1, 0];
      }
      case "plugin:sql|select":
        return this.query(String(args.query).replace(/;\s*$/, ""), (args.values as unknown[]) ?? []);
      default:
        return this.onCommand(cmd, args) ?? null;
    }
  };

  uninstall(): void {
    setInvokeTransport(null);
    forgetDatabaseHandle();
    rmSync(this.dir, { recursive: true, force: true });
  }
}

/** Installs a backend over a fresh database file as invoke's transport. */
export function installSqliteBackend(): SqliteBackend {
  const backend = new SqliteBackend();
  forgetDatabaseHandle();
  setInvokeTransport(backend.transport);
  return backend;
}

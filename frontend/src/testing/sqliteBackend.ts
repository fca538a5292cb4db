// A command bridge for unit tests backed by a real SQLite file with the application's schema,
// held open on one connection in the test process (SQLite compiled to WebAssembly, so nothing
// is spawned and a statement costs well under a millisecond). It answers the SQL plug-in's three commands the way the
// shell's plug-in does, so the statements of lib/sql.ts meet real SQLite:
//   - "$n" stands for values[n-1] in every statement of a text, whatever order they appear in;
//   - a string binds as TEXT, null as NULL, a boolean as the TEXT "true"/"false";
//   - an execute text runs inside one transaction with foreign keys on;
//   - a select answers [{column: value}], INTEGER as a number, NULL as null;
//   - a failure rejects with SQLite's own text ("UNIQUE constraint failed: docs_repos.url"),
//     and a failed execute text leaves nothing of itself behind (its transaction rolls back).
// The connection holds the file's lock exclusively and does not sync: the file serves this
// test alone and is removed with it.
// Values are written into the text as SQL literals (quotes doubled) rather than bound; that
// is sound for a test double whose statements come only from lib/sql.ts. Other commands answer
// null unless `onCommand` says otherwise.
//
//   const backend = installSqliteBackend();   // a fresh temporary database file
//   ... run the code ...
//   backend.insert("chats", [zaza("c1", "p1")]); // rows as the store holds them, written as the app writes them
//   backend.refuse("UPDATE", "messages", "database is locked"); // that write now fails with this text
//   ... run the code ...
//   backend.query("SELECT * FROM chats");     // read the file directly
//   backend.uninstall();                      // restores the bridge and removes the file

import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { setInvokeTransport, type CommandArgs } from "../lib/backend";
import { DATABASE_URL, forgetDatabaseHandle } from "../lib/sql";
import sqliteWasm from "node-sqlite3-wasm";

const { Database } = sqliteWasm;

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

/** A table or column name of a test's own rows: word characters only. */
function identifier(name: string): string {
  if (!/^\w+$/.test(name)) throw new Error(`not a plain SQL name: ${name}`);
  return name;
}

function refusalName(operation: string, table: string): string {
  return `refuse_${operation.toLowerCase()}_${identifier(table)}`;
}

function bind(query: string, values: unknown[]): string {
  return query.replace(/\$(\d+)/g, (_, n: string) => literal(values[Number(n) - 1]));
}

/** SQLite's own text of a failure (the binding's error message is exactly that). */
function sqliteErrorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export class SqliteBackend {
  readonly file: string;
  private readonly dir: string;
  /** Answers for commands other than the SQL plug-in's (null when it answers undefined). */
  onCommand: (cmd: string, args: CommandArgs) => unknown = () => null;
  /** Every command received, in order. */
  readonly calls: Array<{ cmd: string; args: CommandArgs }> = [];

  private readonly db: InstanceType<typeof Database>;

  constructor() {
    this.dir = mkdtempSync(join(tmpdir(), "tz-sql-"));
    this.file = join(this.dir, "tovrin_zaza.db");
    this.db = new Database(this.file);
    this.db.exec("PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA foreign_keys=ON;");
    this.run(applicationSchema());
  }

  /** Runs a script of statements; a failure throws SQLite's text. */
  private run(script: string): void {
    try {
      this.db.exec(script);
    } catch (e) {
      throw sqliteErrorText(e);
    }
  }

  /** Rows of a statement run straight on the file. */
  query(sql: string, values: unknown[] = []): Array<Record<string, unknown>> {
    try {
      return this.db.all(bind(sql, values)) as Array<Record<string, unknown>>;
    } catch (e) {
      throw sqliteErrorText(e);
    }
  }

  /** Runs statements straight on the file (for rows the back end would write). */
  exec(sql: string, values: unknown[] = []): void {
    this.run(bind(sql, values));
  }

  /**
   * Inserts rows given as the store holds them (flags as booleans, stored as the texts "true" /
   * "false", as the application's own updates write them; every other value as it is).
   */
  insert(table: string, rows: Array<object>): void {
    for (const row of rows) {
      const entries = Object.entries(row);
      const columns = entries.map(([k]) => identifier(k)).join(", ");
      const values = entries.map(([, v]) => literal(typeof v === "boolean" ? String(v) : v)).join(", ");
      this.run(`INSERT INTO ${identifier(table)} (${columns}) VALUES (${values});`);
    }
  }

  /**
   * Makes every `operation` on a row of `table` fail with `text` (a trigger that raises it, so
   * SQLite itself refuses the statement and rolls its text back) until `allow` is called.
   */
  refuse(operation: "INSERT" | "UPDATE" | "DELETE", table: string, text: string): void {
    this.run(
      `CREATE TEMP TRIGGER ${refusalName(operation, table)} BEFORE ${operation} ON main.${identifier(table)} ` +
        `BEGIN SELECT RAISE(ABORT, ${literal(text)}); END;`,
    );
  }

  /** Ends a refusal made by `refuse`. */
  allow(operation: "INSERT" | "UPDATE" | "DELETE", table: string): void {
    this.run(`DROP TRIGGER IF EXISTS temp.${refusalName(operation, table)};`);
  }

  /** Runs an execute text as the plug-in does: all of it in one transaction, or none of it. */
  private executeText(text: string): void {
    this.run("BEGIN IMMEDIATE;");
    try {
      this.run(text);
      this.run("COMMIT;");
    } catch (e) {
      if (this.db.inTransaction) this.db.exec("ROLLBACK;");
      throw e;
    }
  }

  readonly transport = async (cmd: string, args: CommandArgs): Promise<unknown> => {
    this.calls.push({ cmd, args });
    await Promise.resolve();
    switch (cmd) {
      case "plugin:sql|load":
        if (args.db !== DATABASE_URL) throw `Database URL "${String(args.db)}" is not allowed`;
        return DATABASE_URL;
      case "plugin:sql|execute": {
        this.executeText(bind(String(args.query), (args.values as unknown[]) ?? []));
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
    if (this.db.isOpen) this.db.close();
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

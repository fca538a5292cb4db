// A stand-in for the shell's command bridge in unit tests: it records every command and answers
// like the shell would, with a small memory of the rows the code under test inserted.
//
//   const backend = installRecordingBackend();     // replaces invoke's transport
//   backend.seed("chats", [{ id: "c1", ... }]);      // rows a later SELECT … WHERE id = $1 finds
//   backend.failWhen(/UPDATE messages/, "database is locked");
//   ... run the code ...
//   backend.sqlCalls()                               // [{ kind, query, values }, …] in call order
//   backend.uninstall();
//
// Answers: plugin:sql|load → the database URL; plugin:sql|execute → [1, 0]; plugin:sql|select →
// the first matching `answer` rule, else, for "SELECT * FROM <table> WHERE id = $1", the row
// kept for that id, else []. Every INSERT INTO <table> (…) VALUES (…) of an execute is kept as a
// row the way SQLite would store it ($n → values[n-1], false → 0, null → null, '' → "",
// datetime('now') → FIXED_NOW). Other commands answer null unless a rule says otherwise. A
// failing rule rejects with its text, as the bridge does.

import { setInvokeTransport, type CommandArgs } from "../lib/backend";
import { forgetDatabaseHandle, DATABASE_URL } from "../lib/sql";

export const FIXED_NOW = "2026-03-28 14:05:09";

export interface RecordedCall {
  cmd: string;
  args: CommandArgs;
}

export interface SqlCall {
  kind: "execute" | "select";
  query: string;
  values: unknown[];
}

type Matcher = string | RegExp | ((call: RecordedCall) => boolean);
type Row = Record<string, unknown>;

interface Rule {
  match: (call: RecordedCall) => boolean;
  reply: (call: RecordedCall) => unknown;
  fail: boolean;
}

function toPredicate(m: Matcher): (call: RecordedCall) => boolean {
  if (typeof m === "function") return m;
  return (call) => {
    const text = typeof call.args.query === "string" ? call.args.query : call.cmd;
    return typeof m === "string" ? text === m || call.cmd === m : m.test(text) || m.test(call.cmd);
  };
}

// Columns of every table in schema order, with what SQLite stores when an insert leaves one out.
const COLUMNS: Record<string, Array<[string, unknown]>> = {
  projects: [["id", null], ["project_dir_id", null], ["name", null], ["star", 0], ["img", null], ["created_at", null], ["updated_at", null], ["deleted_at", null]],
  chats: [["id", null], ["project_id", null], ["project_dir_id", null], ["name", null], ["star", 0], ["system_message", null], ["created_at", null], ["updated_at", null], ["deleted_at", null]],
  threads: [["id", null], ["zaza_id", null], ["name", null], ["star", 0], ["created_at", null], ["updated_at", null], ["deleted_at", null]],
  messages: [["id", null], ["thread_id", null], ["star", 0], ["content", null], ["role", null], ["created_at", null], ["updated_at", null], ["deleted_at", null]],
  project_dirs: [["id", null], ["path", null], ["created_at", null], ["is_indexing", 0], ["indexed_at", null]],
  message_attachments: [["id", null], ["message_id", null], ["absolute_path", null], ["name", null], ["ext", null], ["is_dir", 0]],
  zaza_attachments: [["id", null], ["zaza_id", null], ["absolute_path", null], ["name", null], ["ext", null], ["is_dir", 0]],
  docs_repos: [["id", null], ["url", null], ["dir", null], ["status", null], ["last_indexed_at", null], ["error_message", null], ["created_at", null]],
  message_tools: [["id", null], ["message_id", null], ["call_id", null], ["tool_id", null], ["tool_args", null], ["response_success", null], ["response_error", null], ["created_at", null], ["updated_at", null], ["deleted_at", null]],
};

const INSERT = /^INSERT INTO (\w+) \(([^)]*)\) VALUES \((.*)\);?$/s;

function splitList(text: string): string[] {
  // The statements here never put a comma inside a value except in datetime('now').
  return text.split(",").map((s) => s.trim());
}

function literalValue(token: string, values: unknown[]): unknown {
  const param = /^\$(\d+)$/.exec(token);
  if (param) {
    const v = values[Number(param[1]) - 1];
    return typeof v === "boolean" ? String(v) : v;
  }
  if (token === "false") return 0;
  if (token === "true") return 1;
  if (token === "null") return null;
  if (token === "datetime('now')") return FIXED_NOW;
  const quoted = /^'(.*)'$/.exec(token);
  if (quoted) return quoted[1];
  throw new Error(`recording backend cannot read the value ${token}`);
}

export class RecordingBackend {
  readonly calls: RecordedCall[] = [];
  private readonly rules: Rule[] = [];
  private readonly tables = new Map<string, Map<string, Row>>();

  /** Answers matching commands (by query text for SQL, else by command name) with `reply`. */
  answer(match: Matcher, reply: (call: RecordedCall) => unknown): this;
  answer(match: Matcher, reply: unknown): this;
  answer(match: Matcher, reply: unknown): this {
    this.rules.push({
      match: toPredicate(match),
      reply: typeof reply === "function" ? (reply as (call: RecordedCall) => unknown) : () => reply,
      fail: false,
    });
    return this;
  }

  /** Makes matching commands reject with `text`. */
  failWhen(match: Matcher, text: string): this {
    this.rules.push({ match: toPredicate(match), reply: () => text, fail: true });
    return this;
  }

  /** Puts rows into the memory a "SELECT * FROM <table> WHERE id = $1" reads. */
  seed(table: string, rows: Row[]): this {
    const t = this.table(table);
    for (const row of rows) t.set(String(row.id), { ...row });
    return this;
  }

  /** The row kept for `id` in `table`, if any. */
  row(table: string, id: string): Row | undefined {
    return this.tables.get(table)?.get(id);
  }

  /** The SQL calls (execute and select) in call order. */
  sqlCalls(): SqlCall[] {
    return this.calls
      .filter((c) => c.cmd === "plugin:sql|execute" || c.cmd === "plugin:sql|select")
      .map((c) => ({
        kind: c.cmd === "plugin:sql|execute" ? "execute" : "select",
        query: String(c.args.query),
        values: c.args.values as unknown[],
      }));
  }

  /** The calls of one command, in call order. */
  callsOf(cmd: string): RecordedCall[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  /** Forgets the recorded calls (the rows and rules stay). */
  clearCalls(): void {
    this.calls.length = 0;
  }

  readonly transport = async (cmd: string, args: CommandArgs): Promise<unknown> => {
    const call = { cmd, args: structuredClone(args) };
    this.calls.push(call);
    // Settle on a later turn, as a real round trip does.
    await Promise.resolve();
    for (const rule of this.rules) {
      if (rule.match(call)) {
        if (rule.fail) throw rule.reply(call);
        return rule.reply(call);
      }
    }
    switch (cmd) {
      case "plugin:sql|load":
        return DATABASE_URL;
      case "plugin:sql|execute":
        this.remember(String(args.query), (args.values as unknown[]) ?? []);
        return [1, 0];
      case "plugin:sql|select":
        return this.lookUp(String(args.query), (args.values as unknown[]) ?? []);
      default:
        return null;
    }
  };

  private table(name: string): Map<string, Row> {
    let t = this.tables.get(name);
    if (!t) {
      t = new Map();
      this.tables.set(name, t);
    }
    return t;
  }

  private remember(query: string, values: unknown[]): void {
    for (const statement of query.split(/;\s*\n/)) {
      const m = INSERT.exec(statement.trim());
      if (!m) continue;
      const columns = splitList(m[2]);
      const tokens = splitList(m[3]);
      if (tokens.length !== columns.length) continue;
      const row: Row = {};
      for (const [c, fallback] of COLUMNS[m[1]] ?? []) row[c] = fallback;
      columns.forEach((c, i) => (row[c] = literalValue(tokens[i], values)));
      this.table(m[1]).set(String(row.id), row);
    }
  }

  private lookUp(query: string, values: unknown[]): Row[] {
    const m = /^SELECT \* FROM (\w+) WHERE id = \$1$/.exec(query);
    if (!m) return [];
    const row = this.tables.get(m[1])?.get(String(values[0]));
    return row ? [{ ...row }] : [];
  }

  /** Restores the shell's bridge and empties the database handle slot. */
  uninstall(): void {
    setInvokeTransport(null);
    forgetDatabaseHandle();
  }
}

/** Installs a fresh recording backend as invoke's transport, with an empty handle slot. */
export function installRecordingBackend(): RecordingBackend {
  const backend = new RecordingBackend();
  forgetDatabaseHandle();
  setInvokeTransport(backend.transport);
  return backend;
}

// The first start and the load, against a real SQLite file with the application's schema: each
// case starts from rows in the file and checks the rows the start leaves there beside what the
// store publishes.

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { dataStore } from "./dataStore";
import { initDatabase, SEED_ID } from "./dataLoad";
import { settingsStore } from "./settingsStore";
import { uiStore } from "./uiStore";
import { logStore } from "./logStore";
import { setInvokeTransport } from "../lib/backend";
import { installSqliteBackend, type SqliteBackend } from "../testing/sqliteBackend";
import { quietConsole } from "../testing/quietConsole";
import { docsRepo, message, messageTool, project, resetStores, thread, zaza } from "../testing/fixtures";

quietConsole();

let backend: SqliteBackend;
beforeEach(() => {
  resetStores();
  backend = installSqliteBackend();
});
afterEach(() => backend.uninstall());

const rows = (sql: string) => backend.query(sql);
const selects = () => backend.calls.filter((c) => c.cmd === "plugin:sql|select").map((c) => String(c.args.query));
const executes = () => backend.calls.filter((c) => c.cmd === "plugin:sql|execute");
const TABLES = ["projects", "chats", "threads", "messages", "message_tools", "docs_repos"];
const everyRow = () => Object.fromEntries(TABLES.map((t) => [t, rows(`SELECT * FROM ${t} ORDER BY id`)]));

// The load reads the tables in this order; each later read relies on the rows of the ones before.
const LOAD_QUERIES = [
  "SELECT * FROM projects WHERE deleted_at IS NULL",
  "SELECT * FROM chats WHERE deleted_at IS NULL",
  "SELECT * FROM threads WHERE deleted_at IS NULL",
  "SELECT * FROM messages WHERE deleted_at IS NULL",
  /^SELECT ma\.\* FROM message_attachments/,
  /^SELECT ca\.\* FROM zaza_attachments/,
  /^SELECT mt\.\* FROM message_tools/,
  "SELECT * FROM project_dirs",
  "SELECT * FROM docs_repos ORDER BY id DESC",
];

describe("first start", () => {
  it("seeds project, chat and thread under the fixed id on an empty database, then loads them", async () => {
    await expect(initDatabase()).resolves.toBe(true);

    expect(rows("SELECT id, name, star, deleted_at FROM projects")).toEqual([{ id: SEED_ID, name: "TovrinZaza", star: 0, deleted_at: null }]);
    expect(rows("SELECT id, project_id, name, system_message FROM chats")).toEqual([
      { id: SEED_ID, project_id: SEED_ID, name: "Personal", system_message: "You are a helpful assistant" },
    ]);
    expect(rows("SELECT id, zaza_id, name FROM threads")).toEqual([{ id: SEED_ID, zaza_id: SEED_ID, name: "" }]);

    const loads = selects().slice(1);
    expect(selects()[0]).toBe("SELECT COUNT(*) as count FROM projects");
    expect(loads).toHaveLength(LOAD_QUERIES.length);
    loads.forEach((q, i) => {
      const want = LOAD_QUERIES[i];
      if (typeof want === "string") expect(q).toBe(want);
      else expect(q).toMatch(want);
    });

    const s = dataStore.getState();
    expect(Object.keys(s.projects)).toEqual([SEED_ID]);
    expect(s.chats[SEED_ID]).toMatchObject({ name: "Personal", star: false });
    expect(Object.keys(s.threads)).toEqual([SEED_ID]);
    expect(settingsStore.getState().activeZazaId).toBe(SEED_ID);
    expect(logStore.getState().logs.map((e) => e.message)).toContain("Projects count: [0]");
  });

  it("writes no seed project when its chat cannot be written", async () => {
    backend.refuse("INSERT", "chats", "disk I/O error");
    await expect(initDatabase()).resolves.toBe(false);
    // A later start seeds again rather than loading a project without a chat.
    expect(rows("SELECT id FROM projects")).toEqual([]);
    expect(rows("SELECT id FROM chats")).toEqual([]);
    expect(rows("SELECT id FROM threads")).toEqual([]);
  });

  it("does not seed a database whose projects are all deleted", async () => {
    backend.insert("projects", [project("p1", { deleted_at: "2026-01-01 00:00:00" }), project("p2", { deleted_at: "2026-01-02 00:00:00" })]);
    const before = everyRow();
    await expect(initDatabase()).resolves.toBe(true);
    expect(executes()).toEqual([]);
    expect(everyRow()).toEqual(before);
    expect(Object.keys(dataStore.getState().projects)).toEqual([]);
    expect(dataStore.getState().initialized).toBe(true);
  });
});

describe("loading", () => {
  beforeEach(() => {
    backend.insert("projects", [project("p")]);
  });

  it("publishes every table in load order and picks the first loaded chat without a stored one", async () => {
    backend.insert("chats", [zaza("c2", "p", { name: "B", star: true }), zaza("c1", "p", { name: "A" })]);
    backend.insert("threads", [thread("t1", "c2")]);
    backend.insert("messages", [message("m1", "t1")]);
    backend.insert("message_tools", [messageTool("x1", "m1"), messageTool("x2", "m1")]);
    backend.insert("docs_repos", [docsRepo("r1"), docsRepo("r2")]);
    await initDatabase();
    const s = dataStore.getState();
    expect(Object.keys(s.chats)).toEqual(["c2", "c1"]);
    expect(s.chats.c2.star).toBe(true);
    expect(s.chats.c1.star).toBe(false);
    expect(Object.keys(s.docsRepos)).toEqual(["r2", "r1"]);
    expect(s.messageTools.m1.map((t) => t.id)).toEqual(["x1", "x2"]);
    expect(settingsStore.getState().activeZazaId).toBe("c2");
    // The threads are not in the store yet when the chat is chosen, so no thread is selected.
    expect(uiStore.getState().activeThreadId).toBeNull();
  });

  it("leaves out what lies in a deleted thread or chat", async () => {
    backend.insert("chats", [zaza("c1", "p"), zaza("gone", "p", { deleted_at: "2026-01-01 00:00:00" })]);
    backend.insert("threads", [thread("t1", "c1"), thread("t2", "c1", { deleted_at: "2026-01-01 00:00:00" }), thread("t3", "gone")]);
    backend.insert("messages", [message("m1", "t1"), message("m2", "t2"), message("m3", "t3")]);
    backend.insert("message_tools", [messageTool("x1", "m1"), messageTool("x2", "m2"), messageTool("x3", "m3")]);
    await initDatabase();
    const s = dataStore.getState();
    expect(Object.keys(s.chats)).toEqual(["c1"]);
    expect(Object.keys(s.messageTools)).toEqual(["m1"]);
  });

  it("keeps a stored active chat id even when no loaded chat has it", async () => {
    settingsStore.setState({ activeZazaId: "gone" });
    backend.insert("chats", [zaza("c1", "p")]);
    await initDatabase();
    expect(settingsStore.getState().activeZazaId).toBe("gone");
  });

  it("makes no chat active when there is none", async () => {
    await initDatabase();
    expect(settingsStore.getState().activeZazaId).toBeNull();
  });

  it("a second call answers true without touching the database", async () => {
    await initDatabase();
    const seen = backend.calls.length;
    await expect(initDatabase()).resolves.toBe(true);
    expect(backend.calls).toHaveLength(seen);
  });

  it("sends each read only when the one before has answered", async () => {
    // Every select the load sends, with how many commands were still unanswered at that moment.
    const sent: Array<[query: string, unanswered: number]> = [];
    let unanswered = 0;
    setInvokeTransport(async (cmd, args) => {
      if (cmd === "plugin:sql|select") sent.push([String(args.query), unanswered]);
      unanswered += 1;
      try {
        return await backend.transport(cmd, args);
      } finally {
        unanswered -= 1;
      }
    });
    await expect(initDatabase()).resolves.toBe(true);
    const loads = sent.slice(1);
    expect(loads).toHaveLength(LOAD_QUERIES.length);
    loads.forEach(([q, waiting], i) => {
      const want = LOAD_QUERIES[i];
      if (typeof want === "string") expect(q).toBe(want);
      else expect(q).toMatch(want);
      expect({ q, waiting }).toEqual({ q, waiting: 0 });
    });
  });

  it("stops at the first failed read: nothing after it is sent", async () => {
    backend.exec("DROP TABLE threads");
    await expect(initDatabase()).resolves.toBe(false);
    expect(selects().slice(1)).toEqual(LOAD_QUERIES.slice(0, 3));
  });

  it("a failed read answers false, logs SQLite's text, and leaves the store empty", async () => {
    backend.exec("DROP TABLE messages");
    await expect(initDatabase()).resolves.toBe(false);
    expect(dataStore.getState()).toMatchObject({ initialized: false, projects: {} });
    const messages = logStore.getState().logs.filter((e) => e.level === "error").map((e) => e.message);
    expect(messages).toEqual([
      'Database operation failed: ["no such table: messages"]',
      'Failed to initialize SQLite database: ["no such table: messages"]',
    ]);
  });

  it("a failed open answers false and reads nothing", async () => {
    // The shell's plug-in answers an open it cannot make with SQLite's text.
    setInvokeTransport(async (cmd, args) => {
      if (cmd === "plugin:sql|load") throw "unable to open database file";
      return backend.transport(cmd, args);
    });
    await expect(initDatabase()).resolves.toBe(false);
    expect(selects()).toEqual([]);
  });
});

describe("abort", () => {
  it("a signal raised before the start fails with AbortError and reads nothing", async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(initDatabase(controller.signal)).rejects.toMatchObject({
      name: "AbortError",
      message: "Initialization aborted via signal",
    });
    expect(backend.calls).toEqual([]);
  });
});

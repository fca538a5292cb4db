import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { dataStore } from "./dataStore";
import { initDatabase, SEED_ID } from "./dataLoad";
import { settingsStore } from "./settingsStore";
import { uiStore } from "./uiStore";
import { logStore } from "./logStore";
import { installRecordingBackend, type RecordingBackend } from "../testing/recordingInvoke";
import { quietConsole } from "../testing/quietConsole";
import { resetStores } from "../testing/fixtures";

quietConsole();

let backend: RecordingBackend;
beforeEach(() => {
  resetStores();
  backend = installRecordingBackend();
});
afterEach(() => backend.uninstall());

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
  it("seeds project, chat and thread under the fixed id on an empty database, then loads", async () => {
    backend.answer(/COUNT/, [{ count: 0 }]);
    await expect(initDatabase()).resolves.toBe(true);

    const sqlCalls = backend.sqlCalls();
    expect(sqlCalls[0].query).toBe("SELECT COUNT(*) as count FROM projects");
    expect(sqlCalls[1]).toMatchObject({ kind: "execute", values: [SEED_ID, "TovrinZaza"] });
    expect(sqlCalls[2]).toMatchObject({ kind: "execute", values: [SEED_ID, SEED_ID, "Personal", "You are a helpful assistant"] });
    expect(backend.row("projects", SEED_ID)).toMatchObject({ name: "TovrinZaza", star: 0, deleted_at: null });
    expect(backend.row("chats", SEED_ID)).toMatchObject({ project_id: SEED_ID, name: "Personal", system_message: "You are a helpful assistant" });
    expect(backend.row("threads", SEED_ID)).toMatchObject({ zaza_id: SEED_ID, name: "" });

    const loads = sqlCalls.slice(3);
    expect(loads).toHaveLength(9);
    loads.forEach((c, i) => {
      const q = LOAD_QUERIES[i];
      if (typeof q === "string") expect(c.query).toBe(q);
      else expect(c.query).toMatch(q);
    });
    expect(logStore.getState().logs.map((e) => e.message)).toContain("Projects count: [0]");
  });

  it("does not seed a database whose projects are all deleted", async () => {
    backend.answer(/COUNT/, [{ count: 2 }]);
    await expect(initDatabase()).resolves.toBe(true);
    expect(backend.callsOf("plugin:sql|execute")).toEqual([]);
    expect(Object.keys(dataStore.getState().projects)).toEqual([]);
    expect(dataStore.getState().initialized).toBe(true);
  });
});

describe("loading", () => {
  beforeEach(() => {
    backend.answer(/COUNT/, [{ count: 1 }]);
  });

  it("publishes every table in load order and picks the first loaded chat without a stored one", async () => {
    backend.answer("SELECT * FROM chats WHERE deleted_at IS NULL", [
      { id: "c2", project_id: "p", name: "B", star: "true", created_at: "2026-01-01 00:00:00" },
      { id: "c1", project_id: "p", name: "A", star: 0, created_at: "2026-01-01 00:00:00" },
    ]);
    backend.answer("SELECT * FROM docs_repos ORDER BY id DESC", [{ id: "r2" }, { id: "r1" }]);
    backend.answer(/^SELECT mt\.\*/, [{ id: "x1", message_id: "m1" }, { id: "x2", message_id: "m1" }]);
    await initDatabase();
    const s = dataStore.getState();
    expect(Object.keys(s.chats)).toEqual(["c2", "c1"]);
    expect(s.chats.c2.star).toBe(true);
    expect(Object.keys(s.docsRepos)).toEqual(["r2", "r1"]);
    expect(s.messageTools.m1.map((t) => t.id)).toEqual(["x1", "x2"]);
    expect(settingsStore.getState().activeZazaId).toBe("c2");
    // The threads are not in the store yet when the chat is chosen, so no thread is selected.
    expect(uiStore.getState().activeThreadId).toBeNull();
  });

  it("keeps a stored active chat id even when no loaded chat has it", async () => {
    settingsStore.setState({ activeZazaId: "gone" });
    backend.answer("SELECT * FROM chats WHERE deleted_at IS NULL", [{ id: "c1", project_id: "p", star: 0 }]);
    await initDatabase();
    expect(settingsStore.getState().activeZazaId).toBe("gone");
  });

  it("makes no chat active when there is none", async () => {
    await initDatabase();
    expect(settingsStore.getState().activeZazaId).toBeNull();
  });

  it("a second call answers true without touching the database", async () => {
    await initDatabase();
    backend.clearCalls();
    await expect(initDatabase()).resolves.toBe(true);
    expect(backend.calls).toEqual([]);
  });

  it("a failed read answers false, logs, and leaves the store empty", async () => {
    backend.failWhen("SELECT * FROM messages WHERE deleted_at IS NULL", "no such table: messages");
    backend.answer("SELECT * FROM projects WHERE deleted_at IS NULL", [{ id: "p", star: 0 }]);
    await expect(initDatabase()).resolves.toBe(false);
    expect(dataStore.getState()).toMatchObject({ initialized: false, projects: {} });
    const messages = logStore.getState().logs.filter((e) => e.level === "error").map((e) => e.message);
    expect(messages).toEqual([
      'Database operation failed: ["no such table: messages"]',
      'Failed to initialize SQLite database: ["no such table: messages"]',
    ]);
  });

  it("a failed open answers false", async () => {
    backend.failWhen("plugin:sql|load", "unable to open database file");
    await expect(initDatabase()).resolves.toBe(false);
    expect(backend.sqlCalls()).toEqual([]);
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

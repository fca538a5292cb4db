// The database access layer, the seeding and the actions against a real SQLite file holding
// the application's schema (through the sqlite3 program, answering as the SQL plug-in does).

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import * as sql from "../lib/sql";
import { DATABASE_URL, withDatabase } from "../lib/sql";
import { dataActions } from "./dataActions";
import { dataStore } from "./dataStore";
import { initDatabase, SEED_ID } from "./dataLoad";
import { settingsStore } from "./settingsStore";
import { installSqliteBackend, type SqliteBackend } from "../testing/sqliteBackend";
import { quietConsole } from "../testing/quietConsole";
import { projectDirFile, resetStores } from "../testing/fixtures";
import { selectMessagesByThreadId } from "./dataSelectors";

quietConsole();

let backend: SqliteBackend;
const db = DATABASE_URL;
beforeEach(() => {
  resetStores();
  backend = installSqliteBackend();
});
afterEach(() => backend.uninstall());

const settle = () => new Promise((r) => setTimeout(r, 0));

/** As after a reload: empty stores and no database handle, the same file. */
function reloadPage() {
  resetStores();
  sql.forgetDatabaseHandle();
}

describe("first start on an empty database", () => {
  it("creates exactly the seed project, chat and thread, and loads them", async () => {
    await expect(initDatabase()).resolves.toBe(true);
    expect(backend.query("SELECT id, name, star, deleted_at FROM projects")).toEqual([
      { id: SEED_ID, name: "TovrinZaza", star: 0, deleted_at: null },
    ]);
    expect(backend.query("SELECT id, project_id, name, system_message FROM chats")).toEqual([
      { id: SEED_ID, project_id: SEED_ID, name: "Personal", system_message: "You are a helpful assistant" },
    ]);
    expect(backend.query("SELECT id, zaza_id, name FROM threads")).toEqual([{ id: SEED_ID, zaza_id: SEED_ID, name: "" }]);
    const s = dataStore.getState();
    expect(Object.keys(s.projects)).toEqual([SEED_ID]);
    expect(s.chats[SEED_ID]).toMatchObject({ name: "Personal", star: false });
    expect(s.threads[SEED_ID].created_at).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
    expect(settingsStore.getState().activeZazaId).toBe(SEED_ID);
  });

  it("does not seed again, also when every project was deleted", async () => {
    await initDatabase();
    await withDatabase((d) => sql.sqlDeleteProjectById(d, { id: SEED_ID }));
    reloadPage();
    await expect(initDatabase()).resolves.toBe(true);
    expect(backend.query("SELECT COUNT(*) AS n FROM projects")).toEqual([{ n: 1 }]);
    expect(dataStore.getState().projects).toEqual({});
    // The chat of the deleted project is still loaded.
    expect(Object.keys(dataStore.getState().chats)).toEqual([SEED_ID]);
  });
});

describe("stored flags", () => {
  it("read true only for the stored text \"true\"", async () => {
    await sql.sqlCreateProject(db, { id: "p-new", name: "n" });
    await sql.sqlCreateProject(db, { id: "p-true", name: "t" });
    await sql.sqlCreateProject(db, { id: "p-false", name: "f" });
    await sql.sqlUpdateProjectById(db, { id: "p-true", name: "t", star: true });
    await sql.sqlUpdateProjectById(db, { id: "p-false", name: "f", star: false });
    expect(backend.query("SELECT id, star, typeof(star) AS t FROM projects ORDER BY id")).toEqual([
      { id: "p-false", star: "false", t: "text" },
      { id: "p-new", star: 0, t: "integer" },
      { id: "p-true", star: "true", t: "text" },
    ]);
    const all = await sql.sqlGetAllProjects(db);
    expect([all["p-new"].star, all["p-true"].star, all["p-false"].star]).toEqual([false, true, false]);
  });
});

describe("directories", () => {
  beforeEach(async () => {
    await sql.sqlCreateProject(db, { id: "p", name: "P" });
    await sql.sqlCreateZaza(db, { id: "c1", project_id: "p", name: "A", system_message: "S" });
    await sql.sqlCreateZaza(db, { id: "c2", project_id: "p", name: "B", system_message: "S" });
    await sql.sqlCreateProjectDir(db, { id: "d1", path: "/w/one" });
    await sql.sqlCreateProjectDir(db, { id: "d2", path: "/w/two" });
  });

  it("the project takes the first directory given to one of its chats and keeps it", async () => {
    await sql.sqlUpdateZazaProjectDirById(db, { id: "c1", project_id: "p", project_dir_id: "d1" });
    await sql.sqlUpdateZazaProjectDirById(db, { id: "c2", project_id: "p", project_dir_id: "d2" });
    await sql.sqlUpdateZazaProjectDirById(db, { id: "c1", project_id: "p", project_dir_id: "" });
    expect(backend.query("SELECT project_dir_id FROM projects")).toEqual([{ project_dir_id: "d1" }]);
    expect(backend.query("SELECT id, project_dir_id FROM chats ORDER BY id")).toEqual([
      { id: "c1", project_dir_id: null },
      { id: "c2", project_dir_id: "d2" },
    ]);
  });

  it("a second row for a known path fails with SQLite's text", async () => {
    await expect(sql.sqlCreateProjectDir(db, { id: "d3", path: "/w/one" })).rejects.toBe("UNIQUE constraint failed: project_dirs.path");
  });

  it("the file search matches relative paths, skips directories and takes two pieces at most", async () => {
    // Rows as the listing writes them: is_dir and sizes as integers.
    const files: Array<[string, string, number]> = [
      ["f1", "src/App.tsx", 0],
      ["f2", "src/main.ts", 0],
      ["f3", "docs/guide.md", 0],
      ["f4", "src", 1],
      ["f5", "test/app_test.ts", 0],
    ];
    for (const [id, path, isDir] of files) {
      backend.exec(
        "INSERT INTO project_dirs_files (id, project_dir_id, path, absolute_path, name, ext, is_dir, size_bytes, last_modified) VALUES ($1, 'd1', $2, $3, $4, NULL, $5, 10, '1774706709');",
        [id, path, `/w/one/${path}`, path.split("/").at(-1), isDir],
      );
    }
    const search = async (query: string) =>
      (await sql.sqlSearchFilesByQuery(db, { project_dir_id: "d1", query })).map((f) => f.path).sort();
    expect(await search("app")).toEqual(["src/App.tsx", "test/app_test.ts"]);
    expect(await search("guide main ignored")).toEqual(["docs/guide.md", "src/main.ts"]);
    expect(await search("src")).toEqual(["src/App.tsx", "src/main.ts"]);
    expect(await search("zzz ")).toHaveLength(4);
    expect(await search("a_p")).toEqual(["src/App.tsx", "test/app_test.ts"]);
    const [row] = await sql.sqlSearchFilesByQuery(db, { project_dir_id: "d1", query: "guide" });
    expect(row).toMatchObject({ is_dir: false, size_bytes: 10, ext: null });
  });
});

describe("archive and copies", () => {
  it("archives messages of deleted threads and chats, and reads their live threads", async () => {
    await sql.sqlCreateProject(db, { id: "p", name: "P" });
    await sql.sqlCreateZaza(db, { id: "c1", project_id: "p", name: "A", system_message: "S" });
    await sql.sqlCreateZaza(db, { id: "c2", project_id: "p", name: "B", system_message: "S" });
    await sql.sqlCreateThread(db, { id: "t1", zaza_id: "c1", name: "" });
    await sql.sqlCreateMessage(db, { id: "m1", thread_id: "c1", content: "own", role: "user" });
    await sql.sqlCreateMessage(db, { id: "m2", thread_id: "t1", content: "in deleted thread", role: "user" });
    await sql.sqlCreateMessage(db, { id: "m3", thread_id: "c2", content: "in deleted chat", role: "user" });
    await sql.sqlCreateMessage(db, { id: "m4", thread_id: "c1", content: "live", role: "user" });
    await sql.sqlDeleteMessageById(db, { id: "m1" });
    await sql.sqlDeleteThreadById(db, { id: "t1" });
    await sql.sqlDeleteZazaById(db, { id: "c2" });
    const data = await sql.sqlLoadArchivedData(db);
    expect(data.archivedMessages.map((m) => m.id)).toEqual(["m3", "m2", "m1"]);
    expect(data.archivedThreads.map((t) => t.id).sort()).toEqual(["c1", "c2", "t1"]);
    expect(data.archivedChats.map((c) => c.id)).toEqual(["c2", "c1"]);
  });

  it("copied tool calls keep their results after a reload", async () => {
    await sql.sqlCreateProject(db, { id: "p", name: "P" });
    await sql.sqlCreateZaza(db, { id: "c", project_id: "p", name: "A", system_message: "S" });
    await sql.sqlCreateMessage(db, { id: "m1", thread_id: "c", content: "", role: "assistant" });
    await sql.sqlCreateMessage(db, { id: "m2", thread_id: "c", content: "", role: "assistant" });
    await sql.sqlCreateMessageTool(db, { id: "x1", message_id: "m1", call_id: null, tool_id: "echo", tool_args: '{"a":1}' });
    await sql.sqlUpdateMessageToolById(db, { id: "x1", success: "done", error: null });
    await sql.sqlCreateMessageAttachment(db, { id: "a1", message_id: "m1", absolute_path: "/w/a", name: "a", ext: null, is_dir: true });
    await sql.sqlCopyMessageTools(db, { originalMessageId: "m1", copiedMessageId: "m2" });
    const [att] = await sql.sqlCopyMessageAttachments(db, { originalMessageId: "m1", copiedMessageId: "m2" });
    expect(att.is_dir).toBe(true);
    const tools = await sql.sqlGetAllMessageTools(db);
    expect(tools.m2.map((t) => [t.call_id, t.tool_id, t.tool_args, t.response_success, t.response_error])).toEqual([
      [null, "echo", '{"a":1}', "done", null],
    ]);
    expect((await sql.sqlGetAllMessageAttachments(db)).m2.map((a) => [a.name, a.is_dir])).toEqual([["a", true]]);
  });

  it("a missing parent row fails with SQLite's text (foreign keys are on)", async () => {
    await expect(sql.sqlCreateMessageTool(db, { id: "x", message_id: "nope", call_id: null, tool_id: "t", tool_args: "{}" })).rejects.toBe(
      "FOREIGN KEY constraint failed",
    );
  });
});

describe("actions on a real database", () => {
  beforeEach(async () => {
    await initDatabase();
  });

  it("a conversation, its copy and an edit end up in the file as the store shows them", async () => {
    const threadId = SEED_ID;
    const q = await dataActions.createMessage(threadId, "question", "user", [projectDirFile("f1")]);
    const a = await dataActions.createMessage(threadId, "", "assistant", []);
    dataActions.streamMessage(a.id, "Hel");
    dataActions.streamMessage(a.id, "lo");
    expect(backend.query("SELECT content FROM messages WHERE id = $1", [a.id])).toEqual([{ content: "" }]);
    await dataActions.streamMessageComplete(a.id);
    expect(backend.query("SELECT content FROM messages WHERE id = $1", [a.id])).toEqual([{ content: "Hello" }]);
    const toolId = await dataActions.addToolCall(a.id, { name: "echo", arguments: { _raw: "{bad" } });
    await dataActions.setToolCallSuccess(a.id, toolId, "ok");
    expect(backend.query("SELECT call_id, tool_args, response_success FROM message_tools")).toEqual([
      { call_id: null, tool_args: '{"_raw":"{bad"}', response_success: "ok" },
    ]);
    const u2 = await dataActions.createMessage(threadId, "follow-up", "user", []);
    await settle();

    // Copy the chat: an empty first thread plus the copied thread with attachments and tools.
    const copyId = await dataActions.cloneZaza(SEED_ID);
    expect(backend.query("SELECT name FROM chats WHERE id = $1", [copyId])).toEqual([{ name: "Personal (copy)" }]);
    const copyThreads = backend.query("SELECT id FROM threads WHERE zaza_id = $1 ORDER BY id", [copyId]).map((r) => r.id);
    expect(copyThreads).toHaveLength(2);
    expect(copyThreads).toContain(copyId);
    const copied = backend.query(
      "SELECT m.content, (SELECT COUNT(*) FROM message_attachments WHERE message_id = m.id) AS atts, (SELECT response_success FROM message_tools WHERE message_id = m.id) AS tool FROM messages m JOIN threads t ON t.id = m.thread_id WHERE t.zaza_id = $1 ORDER BY m.id",
      [copyId],
    );
    expect(copied).toEqual([
      { content: "question", atts: 1, tool: null },
      { content: "Hello", atts: 0, tool: "ok" },
      { content: "follow-up", atts: 0, tool: null },
    ]);

    // Edit the follow-up in the source chat: all three messages were written within a second or
    // two; both earlier ones are copied, whatever their time stamps.
    const edited = await dataActions.cloneThreadForEditing(u2.id);
    await settle();
    const inEdit = backend.query("SELECT content, role FROM messages WHERE thread_id = $1 ORDER BY id", [edited]);
    expect(inEdit).toEqual([
      { content: "question", role: "user" },
      { content: "Hello", role: "assistant" },
    ]);
    expect(backend.query("SELECT deleted_at IS NOT NULL AS gone FROM threads WHERE id = $1", [threadId])).toEqual([{ gone: 1 }]);
    expect(selectMessagesByThreadId(dataStore.getState().messages, edited).map((m) => m.content)).toEqual(["question", "Hello"]);
    expect(q.thread_id).toBe(threadId);
  });

  it("deleting and restoring a chat goes to the file and back", async () => {
    const second = await dataActions.createZaza(SEED_ID, "Second", "S");
    await dataActions.deleteZaza(second);
    expect(backend.query("SELECT deleted_at IS NOT NULL AS gone FROM chats WHERE id = $1", [second])).toEqual([{ gone: 1 }]);
    expect(settingsStore.getState().activeZazaId).toBe(SEED_ID);
    await dataActions.undoDeleteZaza(second);
    expect(backend.query("SELECT deleted_at FROM chats WHERE id = $1", [second])).toEqual([{ deleted_at: null }]);
    await expect(dataActions.deleteProject(SEED_ID)).rejects.toThrow("Cannot delete the last project");
  });

  it("setting a chat's directory stores the row, links chat and project, and lists it", async () => {
    const listed: unknown[] = [];
    backend.onCommand = (cmd, args) => {
      if (cmd === "index_files") listed.push(args);
      return null;
    };
    await dataActions.updateZazaPath(SEED_ID, SEED_ID, "/w/app");
    await settle();
    const [dir] = backend.query("SELECT id, path FROM project_dirs");
    expect(dir.path).toBe("/w/app");
    expect(listed).toEqual([{ id: dir.id, pathStr: "/w/app" }]);
    expect(backend.query("SELECT project_dir_id FROM chats")).toEqual([{ project_dir_id: dir.id }]);
    expect(backend.query("SELECT project_dir_id FROM projects")).toEqual([{ project_dir_id: dir.id }]);
    expect(dataStore.getState().projectDirs[String(dir.id)]).toMatchObject({ path: "/w/app" });

    await dataActions.updateZazaPath(SEED_ID, SEED_ID, "/w/app");
    await settle();
    expect(backend.query("SELECT COUNT(*) AS n FROM project_dirs")).toEqual([{ n: 1 }]);
    expect(listed).toHaveLength(2);
  });
});

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import * as sql from "./sql";
import { DATABASE_URL, getDatabase, readFlag, withDatabase } from "./sql";
import { installRecordingBackend, type RecordingBackend } from "../testing/recordingInvoke";
import { logStore } from "../stores/logStore";
import { quietConsole } from "../testing/quietConsole";

quietConsole();

let backend: RecordingBackend;
const db = DATABASE_URL;

beforeEach(() => {
  backend = installRecordingBackend();
  logStore.setState({ logs: [], logsEnabled: true });
});
afterEach(() => backend.uninstall());

type Call = [kind: "execute" | "select", query: string, values: unknown[]];

// Each SQL function with its argument record and the exact statements and values it sends.
const statements: Array<[name: string, run: () => Promise<unknown>, calls: Call[]]> = [
  ["sqlGetProjectById", () => sql.sqlGetProjectById(db, { id: "p1" }), [["select", "SELECT * FROM projects WHERE id = $1", ["p1"]]]],
  ["sqlCountProjects", () => sql.sqlCountProjects(db), [["select", "SELECT COUNT(*) as count FROM projects", []]]],
  ["sqlGetAllProjects", () => sql.sqlGetAllProjects(db), [["select", "SELECT * FROM projects WHERE deleted_at IS NULL", []]]],
  [
    "sqlCreateProject",
    () => sql.sqlCreateProject(db, { id: "p1", name: "P" }),
    [["execute", "INSERT INTO projects (id, name, star, img, created_at, updated_at, deleted_at) VALUES ($1, $2, false, null, datetime('now'), datetime('now'), null)", ["p1", "P"]]],
  ],
  [
    "sqlCreateProjectWithZaza",
    () => sql.sqlCreateProjectWithZaza(db, { id: "p1", name: "P", zaza_id: "c1", zaza_name: "C", system_message: "S" }),
    [
      [
        "execute",
        "INSERT INTO projects (id, name, star, img, created_at, updated_at, deleted_at) VALUES ($2, $5, false, null, datetime('now'), datetime('now'), null);\n" +
          "INSERT INTO chats (id, project_id, name, star, system_message, created_at, updated_at) VALUES ($1, $2, $3, false, $4, datetime('now'), datetime('now'));\n" +
          "INSERT INTO threads (id, zaza_id, name, star, created_at, updated_at) VALUES ($1, $1, '', false, datetime('now'), datetime('now'));",
        ["c1", "p1", "C", "S", "P"],
      ],
    ],
  ],
  [
    "sqlUpdateProjectById",
    () => sql.sqlUpdateProjectById(db, { id: "p1", name: "Q", star: true }),
    [["execute", "UPDATE projects SET name = $2, star = $3, updated_at = datetime('now') WHERE id = $1", ["p1", "Q", true]]],
  ],
  ["sqlDeleteProjectById", () => sql.sqlDeleteProjectById(db, { id: "p1" }), [["execute", "UPDATE projects SET deleted_at = datetime('now') WHERE id = $1", ["p1"]]]],
  ["sqlUndoDeleteProjectById", () => sql.sqlUndoDeleteProjectById(db, { id: "p1" }), [["execute", "UPDATE projects SET deleted_at = null WHERE id = $1", ["p1"]]]],
  ["sqlGetZazaById", () => sql.sqlGetZazaById(db, { id: "c1" }), [["select", "SELECT * FROM chats WHERE id = $1", ["c1"]]]],
  ["sqlGetAllChats", () => sql.sqlGetAllChats(db), [["select", "SELECT * FROM chats WHERE deleted_at IS NULL", []]]],
  [
    "sqlCreateZaza",
    () => sql.sqlCreateZaza(db, { id: "c1", project_id: "p1", name: "C", system_message: "S" }),
    [
      [
        "execute",
        "INSERT INTO chats (id, project_id, name, star, system_message, created_at, updated_at) VALUES ($1, $2, $3, false, $4, datetime('now'), datetime('now'));\n" +
          "INSERT INTO threads (id, zaza_id, name, star, created_at, updated_at) VALUES ($1, $1, '', false, datetime('now'), datetime('now'));",
        ["c1", "p1", "C", "S"],
      ],
    ],
  ],
  [
    "sqlUpdateZazaById",
    () => sql.sqlUpdateZazaById(db, { id: "c1", name: "C", star: false }),
    [["execute", "UPDATE chats SET name = $2, star = $3, updated_at = datetime('now') WHERE id = $1", ["c1", "C", false]]],
  ],
  [
    "sqlUpdateZazaSystemMessage",
    () => sql.sqlUpdateZazaSystemMessage(db, { id: "c1", system_message: "S2" }),
    [["execute", "UPDATE chats SET system_message = $2, updated_at = datetime('now') WHERE id = $1", ["c1", "S2"]]],
  ],
  [
    "sqlUpdateZazaProjectDirById with a directory",
    () => sql.sqlUpdateZazaProjectDirById(db, { id: "c1", project_id: "p1", project_dir_id: "d1" }),
    [
      [
        "execute",
        "UPDATE chats SET project_dir_id = $3, updated_at = datetime('now') WHERE id = $1;\n" +
          "UPDATE projects SET project_dir_id = $3, updated_at = datetime('now') WHERE id = $2 AND project_dir_id IS NULL;",
        ["c1", "p1", "d1"],
      ],
    ],
  ],
  [
    "sqlUpdateZazaProjectDirById without one",
    () => sql.sqlUpdateZazaProjectDirById(db, { id: "c1", project_id: "p1", project_dir_id: "" }),
    [["execute", "UPDATE chats SET project_dir_id = null, updated_at = datetime('now') WHERE id = $1;", ["c1"]]],
  ],
  [
    "sqlUpdateZazaProjectDir",
    () => sql.sqlUpdateZazaProjectDir(db, { id: "c1", project_dir_id: "d1" }),
    [["execute", "UPDATE chats SET project_dir_id = $2, updated_at = datetime('now') WHERE id = $1;", ["c1", "d1"]]],
  ],
  ["sqlDeleteZazaById", () => sql.sqlDeleteZazaById(db, { id: "c1" }), [["execute", "UPDATE chats SET deleted_at = datetime('now') WHERE id = $1", ["c1"]]]],
  ["sqlUndoDeleteZazaById", () => sql.sqlUndoDeleteZazaById(db, { id: "c1" }), [["execute", "UPDATE chats SET deleted_at = null WHERE id = $1", ["c1"]]]],
  ["sqlGetThreadById", () => sql.sqlGetThreadById(db, { id: "t1" }), [["select", "SELECT * FROM threads WHERE id = $1", ["t1"]]]],
  ["sqlGetAllThreads", () => sql.sqlGetAllThreads(db), [["select", "SELECT * FROM threads WHERE deleted_at IS NULL", []]]],
  [
    "sqlCreateThread",
    () => sql.sqlCreateThread(db, { id: "t1", zaza_id: "c1", name: "" }),
    [["execute", "INSERT INTO threads (id, zaza_id, name, star, created_at, updated_at) VALUES ($1, $2, $3, false, datetime('now'), datetime('now'));", ["t1", "c1", ""]]],
  ],
  ["sqlDeleteThreadById", () => sql.sqlDeleteThreadById(db, { id: "t1" }), [["execute", "UPDATE threads SET deleted_at = datetime('now') WHERE id = $1", ["t1"]]]],
  ["sqlGetAllMessages", () => sql.sqlGetAllMessages(db), [["select", "SELECT * FROM messages WHERE deleted_at IS NULL", []]]],
  ["sqlGetMessageById", () => sql.sqlGetMessageById(db, { id: "m1" }), [["select", "SELECT * FROM messages WHERE id = $1", ["m1"]]]],
  [
    "sqlCreateMessage",
    () => sql.sqlCreateMessage(db, { id: "m1", thread_id: "t1", content: "hi", role: "user" }),
    [["execute", "INSERT INTO messages (id, thread_id, content, role, star, created_at, updated_at) VALUES ($1, $2, $3, $4, false, datetime('now'), datetime('now'));", ["m1", "t1", "hi", "user"]]],
  ],
  [
    "sqlUpdateMessage",
    () => sql.sqlUpdateMessage(db, { id: "m1", content: "x" }),
    [["execute", "UPDATE messages SET content = $2, updated_at = datetime('now') WHERE id = $1", ["m1", "x"]]],
  ],
  ["sqlDeleteMessageById", () => sql.sqlDeleteMessageById(db, { id: "m1" }), [["execute", "UPDATE messages SET deleted_at = datetime('now') WHERE id = $1", ["m1"]]]],
  ["sqlUndoDeleteMessageById", () => sql.sqlUndoDeleteMessageById(db, { id: "m1" }), [["execute", "UPDATE messages SET deleted_at = null WHERE id = $1", ["m1"]]]],
  [
    "sqlCreateProjectDir",
    () => sql.sqlCreateProjectDir(db, { id: "d1", path: "/w" }),
    [["execute", "INSERT INTO project_dirs (id, path, created_at) VALUES ($1, $2, datetime('now'));", ["d1", "/w"]]],
  ],
  ["sqlGetAllProjectDirs", () => sql.sqlGetAllProjectDirs(db), [["select", "SELECT * FROM project_dirs", []]]],
  ["sqlGetProjectDirIdByPath", () => sql.sqlGetProjectDirIdByPath(db, { path: "/w" }), [["select", "SELECT id FROM project_dirs WHERE path = $1", ["/w"]]]],
  ["sqlGetProjectDirById", () => sql.sqlGetProjectDirById(db, { id: "d1" }), [["select", "SELECT * FROM project_dirs WHERE id = $1", ["d1"]]]],
  [
    "sqlGetAllMessageAttachments",
    () => sql.sqlGetAllMessageAttachments(db),
    [["select", "SELECT ma.* FROM message_attachments ma JOIN messages m on m.id = ma.message_id JOIN threads t on m.thread_id = t.id JOIN chats c on t.zaza_id = c.id WHERE m.deleted_at IS NULL AND t.deleted_at IS NULL AND c.deleted_at IS NULL", []]],
  ],
  [
    "sqlCreateMessageAttachment",
    () => sql.sqlCreateMessageAttachment(db, { id: "a1", message_id: "m1", absolute_path: "/w/a.ts", name: "a.ts", ext: "ts", is_dir: false }),
    [["execute", "INSERT INTO message_attachments (id, message_id, absolute_path, name, ext, is_dir) VALUES ($1, $2, $3, $4, $5, $6);", ["a1", "m1", "/w/a.ts", "a.ts", "ts", false]]],
  ],
  [
    "sqlGetAllZazaAttachments",
    () => sql.sqlGetAllZazaAttachments(db),
    [["select", "SELECT ca.* FROM zaza_attachments ca JOIN chats c on c.id = ca.zaza_id WHERE c.deleted_at IS NULL", []]],
  ],
  [
    "sqlCreateZazaAttachment",
    () => sql.sqlCreateZazaAttachment(db, { id: "a1", zaza_id: "c1", absolute_path: "/w/d", name: "d", ext: null, is_dir: true }),
    [["execute", "INSERT INTO zaza_attachments (id, zaza_id, absolute_path, name, ext, is_dir) VALUES ($1, $2, $3, $4, $5, $6);", ["a1", "c1", "/w/d", "d", null, true]]],
  ],
  ["sqlDeleteZazaAttachmentByZazaId", () => sql.sqlDeleteZazaAttachmentByZazaId(db, { id: "c1" }), [["execute", "DELETE FROM zaza_attachments WHERE zaza_id = $1", ["c1"]]]],
  ["sqlGetAllDocsRepos", () => sql.sqlGetAllDocsRepos(db), [["select", "SELECT * FROM docs_repos ORDER BY id DESC", []]]],
  [
    "sqlCreateDocsRepo",
    () => sql.sqlCreateDocsRepo(db, { id: "r1", url: "https://h/o/n.git", dir: null }),
    [["execute", "INSERT INTO docs_repos (id, url, dir, status, created_at) VALUES ($1, $2, $3, 'pending', datetime('now'));", ["r1", "https://h/o/n.git", null]]],
  ],
  ["sqlDeleteDocsRepoById", () => sql.sqlDeleteDocsRepoById(db, { id: "r1" }), [["execute", "DELETE FROM docs_repos WHERE id = $1", ["r1"]]]],
  [
    "sqlGetAllMessageTools",
    () => sql.sqlGetAllMessageTools(db),
    [["select", "SELECT mt.* FROM message_tools mt JOIN messages m on m.id = mt.message_id JOIN threads t on m.thread_id = t.id JOIN chats c on t.zaza_id = c.id WHERE m.deleted_at IS NULL AND t.deleted_at IS NULL AND c.deleted_at IS NULL", []]],
  ],
  [
    "sqlCreateMessageTool",
    () => sql.sqlCreateMessageTool(db, { id: "x1", message_id: "m1", call_id: null, tool_id: "echo", tool_args: "{}" }),
    [["execute", "INSERT INTO message_tools (id, message_id, call_id, tool_id, tool_args, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, datetime('now'), datetime('now'));", ["x1", "m1", null, "echo", "{}"]]],
  ],
  [
    "sqlUpdateMessageToolById",
    () => sql.sqlUpdateMessageToolById(db, { id: "x1", success: "ok", error: null }),
    [["execute", "UPDATE message_tools SET response_success = $2, response_error = $3, updated_at = datetime('now') WHERE id = $1;", ["x1", "ok", null]]],
  ],
  [
    "sqlSearchFilesByQuery with one word",
    () => sql.sqlSearchFilesByQuery(db, { project_dir_id: "d1", query: "app" }),
    [["select", "SELECT * FROM project_dirs_files WHERE project_dir_id = $1 AND is_dir = 0 AND path LIKE '%' || $2 || '%' LIMIT 10", ["d1", "app"]]],
  ],
  [
    "sqlSearchFilesByQuery with three words (the third is ignored)",
    () => sql.sqlSearchFilesByQuery(db, { project_dir_id: "d1", query: "src app main" }),
    [["select", "SELECT * FROM project_dirs_files WHERE project_dir_id = $1 AND is_dir = 0 AND (path LIKE '%' || $2 || '%' OR path LIKE '%' || $3 || '%') LIMIT 10", ["d1", "src", "app"]]],
  ],
  [
    "sqlSearchFilesByQuery with a trailing blank (an empty piece)",
    () => sql.sqlSearchFilesByQuery(db, { project_dir_id: "d1", query: "app " }),
    [["select", "SELECT * FROM project_dirs_files WHERE project_dir_id = $1 AND is_dir = 0 AND (path LIKE '%' || $2 || '%' OR path LIKE '%' || $3 || '%') LIMIT 10", ["d1", "app", ""]]],
  ],
  ["sqlSearchFilesByQuery with an empty query (no database call)", () => sql.sqlSearchFilesByQuery(db, { project_dir_id: "d1", query: "" }), []],
];

describe("SQL statements", () => {
  it.each(statements)("%s", async (_name, run, calls) => {
    await run();
    expect(backend.sqlCalls().map((c) => [c.kind, c.query, c.values])).toEqual(calls);
    for (const c of backend.callsOf("plugin:sql|execute").concat(backend.callsOf("plugin:sql|select"))) {
      expect(c.args.db).toBe(DATABASE_URL);
    }
  });

  it("each function logs its own name and its argument record before it runs", async () => {
    await sql.sqlGetProjectById(db, { id: "p1" });
    await sql.sqlCountProjects(db);
    expect(logStore.getState().logs.map((e) => e.message)).toEqual(['sqlGetProjectById [{"id":"p1"}]', "sqlCountProjects []"]);
  });

  it("no statement binds a number or a time", async () => {
    for (const [, run] of statements) await run();
    for (const c of backend.sqlCalls()) {
      for (const v of c.values) expect(["string", "boolean", "object"]).toContain(typeof v);
    }
  });
});

describe("reading rows", () => {
  it.each([
    ["true", true],
    ["false", false],
    [0, false],
    [1, false],
    [null, false],
    [true, false],
  ])("flag %j reads %s", (stored, flag) => {
    expect(readFlag(stored)).toBe(flag);
  });

  it("converts star and is_dir and keeps map and group order", async () => {
    backend.answer("SELECT * FROM projects WHERE deleted_at IS NULL", [
      { id: "p2", name: "B", star: "true" },
      { id: "p1", name: "A", star: 0 },
      { id: "p3", name: "C", star: "false" },
    ]);
    const projects = await sql.sqlGetAllProjects(db);
    expect(Object.keys(projects)).toEqual(["p2", "p1", "p3"]);
    expect(Object.values(projects).map((p) => p.star)).toEqual([true, false, false]);

    backend.answer(/FROM zaza_attachments ca/, [
      { id: "a2", zaza_id: "c2", is_dir: "true" },
      { id: "a1", zaza_id: "c1", is_dir: "false" },
      { id: "a3", zaza_id: "c2", is_dir: 0 },
    ]);
    const groups = await sql.sqlGetAllZazaAttachments(db);
    expect(Object.keys(groups)).toEqual(["c2", "c1"]);
    expect(groups.c2.map((a) => [a.id, a.is_dir])).toEqual([
      ["a2", true],
      ["a3", false],
    ]);

    backend.answer(/FROM project_dirs_files/, [{ id: "f1", path: "src/app.ts", is_dir: 0 }]);
    expect((await sql.sqlSearchFilesByQuery(db, { project_dir_id: "d", query: "app" }))[0].is_dir).toBe(false);
  });

  it("answers the count, the first row or null", async () => {
    backend.answer(/COUNT/, [{ count: 3 }]);
    expect(await sql.sqlCountProjects(db)).toBe(3);
    expect(await sql.sqlGetProjectDirById(db, { id: "nope" })).toBeNull();
    expect(await sql.sqlGetProjectDirIdByPath(db, { path: "/nope" })).toBeNull();
    backend.answer(/SELECT id FROM project_dirs/, [{ id: "d9" }]);
    expect(await sql.sqlGetProjectDirIdByPath(db, { path: "/w" })).toBe("d9");
  });

  it.each([
    ["DocsRepo with id r9 not found", () => sql.sqlGetDocsRepoById(db, { id: "r9" })],
    ["MessageTool with id x9 not found", () => sql.sqlGetMessageToolById(db, { id: "x9" })],
  ])("a missing row fails with %s", async (text, run) => {
    await expect(run()).rejects.toThrow(text);
  });
});

describe("archive load", () => {
  it("runs four selects when every archived message lies in a deleted thread", async () => {
    backend.answer(/^SELECT m\.\* FROM messages m/, [{ id: "m1", thread_id: "t1", star: 0 }]);
    backend.answer("SELECT * FROM threads WHERE deleted_at IS NOT NULL ORDER BY id DESC", [{ id: "t1", star: 0 }]);
    const data = await sql.sqlLoadArchivedData(db);
    expect(backend.sqlCalls().map((c) => c.query)).toEqual([
      "SELECT m.* FROM messages m LEFT JOIN threads t on m.thread_id = t.id LEFT JOIN chats c on t.zaza_id = c.id WHERE m.deleted_at IS NOT NULL OR t.deleted_at IS NOT NULL OR c.deleted_at IS NOT NULL ORDER BY id DESC",
      "SELECT * FROM threads WHERE deleted_at IS NOT NULL ORDER BY id DESC",
      "SELECT * FROM chats ORDER BY id DESC",
      "SELECT * FROM projects ORDER BY id DESC",
    ]);
    expect(data.archivedThreads.map((t) => t.id)).toEqual(["t1"]);
  });

  it("reads the live threads of archived messages with one placeholder per distinct id", async () => {
    backend.answer(/^SELECT m\.\* FROM messages m/, [
      { id: "m3", thread_id: "t2", star: "true" },
      { id: "m2", thread_id: "t3", star: 0 },
      { id: "m1", thread_id: "t2", star: 0 },
      { id: "m0", thread_id: "t1", star: 0 },
    ]);
    backend.answer("SELECT * FROM threads WHERE deleted_at IS NOT NULL ORDER BY id DESC", [{ id: "t1", star: 0 }]);
    backend.answer(/WHERE id IN/, [{ id: "t2", star: 0 }, { id: "t3", star: 0 }]);
    const data = await sql.sqlLoadArchivedData(db);
    const last = backend.sqlCalls()[4];
    expect(last).toEqual({ kind: "select", query: "SELECT * FROM threads WHERE id IN ($1, $2)", values: ["t2", "t3"] });
    expect(data.archivedThreads.map((t) => t.id)).toEqual(["t1", "t2", "t3"]);
    expect(data.archivedMessages[0].star).toBe(true);
  });
});

describe("copying a message's attachments and tool calls", () => {
  it("copies attachments with new ids and the copied message's id", async () => {
    backend.answer("SELECT * FROM message_attachments WHERE message_id = $1", [
      { id: "a1", message_id: "m1", absolute_path: "/w/a.ts", name: "a.ts", ext: "ts", is_dir: "false" },
    ]);
    const copies = await sql.sqlCopyMessageAttachments(db, { originalMessageId: "m1", copiedMessageId: "m2" });
    expect(copies).toHaveLength(1);
    expect(copies[0]).toMatchObject({ message_id: "m2", absolute_path: "/w/a.ts", name: "a.ts", ext: "ts", is_dir: false });
    expect(copies[0].id).not.toBe("a1");
    const insert = backend.sqlCalls()[1];
    expect(insert.values).toEqual([copies[0].id, "m2", "/w/a.ts", "a.ts", "ts", false]);
  });

  it("copies tool calls with their results and errors", async () => {
    backend.answer("SELECT * FROM message_tools WHERE message_id = $1", [
      { id: "x1", message_id: "m1", call_id: "call_1", tool_id: "echo", tool_args: '{"a":1}', response_success: "done", response_error: null, created_at: "2026-01-01 00:00:00", updated_at: "2026-01-01 00:00:00", deleted_at: null },
      { id: "x2", message_id: "m1", call_id: null, tool_id: "grep", tool_args: "{}", response_success: null, response_error: "failed", created_at: "2026-01-01 00:00:00", updated_at: "2026-01-01 00:00:00", deleted_at: null },
    ]);
    const copies = await sql.sqlCopyMessageTools(db, { originalMessageId: "m1", copiedMessageId: "m2" });
    expect(copies.map((c) => [c.message_id, c.call_id, c.response_success, c.response_error, c.created_at])).toEqual([
      ["m2", "call_1", "done", null, "2026-01-01 00:00:00"],
      ["m2", null, null, "failed", "2026-01-01 00:00:00"],
    ]);
    const updates = backend.sqlCalls().filter((c) => c.query.startsWith("UPDATE message_tools"));
    expect(updates.map((u) => u.values)).toEqual([
      [copies[0].id, "done", null],
      [copies[1].id, null, "failed"],
    ]);
    const inserted = backend.row("message_tools", copies[1].id);
    expect(inserted).toMatchObject({ message_id: "m2", call_id: null, tool_id: "grep", tool_args: "{}" });
  });

  it("answers an empty list and writes nothing when there is nothing to copy", async () => {
    expect(await sql.sqlCopyMessageTools(db, { originalMessageId: "m1", copiedMessageId: "m2" })).toEqual([]);
    expect(await sql.sqlCopyMessageAttachments(db, { originalMessageId: "m1", copiedMessageId: "m2" })).toEqual([]);
    expect(backend.callsOf("plugin:sql|execute")).toEqual([]);
  });

  it("fails when one copy fails to be written", async () => {
    backend.answer("SELECT * FROM message_tools WHERE message_id = $1", [{ id: "x1", message_id: "m1", call_id: null, tool_id: "t", tool_args: "{}" }]);
    backend.failWhen(/^INSERT INTO message_tools/, "FOREIGN KEY constraint failed");
    await expect(sql.sqlCopyMessageTools(db, { originalMessageId: "m1", copiedMessageId: "m2" })).rejects.toBe("FOREIGN KEY constraint failed");
  });
});

describe("the database handle and withDatabase", () => {
  it("loads the database once and passes the answered name on", async () => {
    backend.answer("plugin:sql|load", "sqlite:tovrin_zaza.db");
    await withDatabase((d) => sql.sqlGetAllProjects(d));
    await withDatabase((d) => sql.sqlGetAllChats(d));
    expect(backend.callsOf("plugin:sql|load")).toEqual([{ cmd: "plugin:sql|load", args: { db: "sqlite:tovrin_zaza.db" } }]);
  });

  it("a failed load leaves the slot empty, so the next call loads again", async () => {
    let attempts = 0;
    backend.answer("plugin:sql|load", () => {
      attempts += 1;
      if (attempts === 1) throw "unable to open database file";
      return DATABASE_URL;
    });
    await expect(getDatabase()).rejects.toBe("unable to open database file");
    await expect(getDatabase()).resolves.toBe(DATABASE_URL);
    expect(attempts).toBe(2);
  });

  it("logs a failure as 'Database operation failed:' and passes it on unchanged", async () => {
    backend.failWhen(/^INSERT INTO docs_repos/, "UNIQUE constraint failed: docs_repos.url");
    await expect(withDatabase((d) => sql.sqlCreateDocsRepo(d, { id: "r", url: "u", dir: null }))).rejects.toBe(
      "UNIQUE constraint failed: docs_repos.url",
    );
    const last = logStore.getState().logs.at(-1)!;
    expect(last).toMatchObject({ level: "error", message: 'Database operation failed: ["UNIQUE constraint failed: docs_repos.url"]' });
  });
});

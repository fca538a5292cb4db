// A chat's project directory, its attached files and the tool calls of a message, against a
// real SQLite file with the application's schema: each case starts from rows in the file and
// the same rows in the store (as after a load), and checks the rows an action leaves in the
// file beside the state it leaves in the store. The directory listing itself is the back end's
// `index_files` command, answered here.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import { dataActions } from "./dataActions";
import { dataStore } from "./dataStore";
import { logStore } from "./logStore";
import { installSqliteBackend, type SqliteBackend } from "../testing/sqliteBackend";
import { quietConsole } from "../testing/quietConsole";
import { eventually } from "../testing/wait";
import { byId, message, messageTool, project, projectDirFile, resetStores, thread, zaza, zazaAttachment } from "../testing/fixtures";
import type { ProjectDir } from "../types/rows";

vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() }) }));

quietConsole();

let backend: SqliteBackend;
beforeEach(() => {
  resetStores();
  vi.mocked(toast.success).mockClear();
  backend = installSqliteBackend();
});
afterEach(() => backend.uninstall());

const rows = (sql: string, values: unknown[] = []) => backend.query(sql, values);
const errorLogs = () => logStore.getState().logs.filter((e) => e.level === "error").map((e) => e.message);
const listings = () => backend.calls.filter((c) => c.cmd === "index_files").map((c) => c.args);
const projectDir = (id: string, path: string): ProjectDir => ({ id, path, created_at: "2026-03-28 09:00:00", is_indexing: 0, indexed_at: null });

describe("a chat's project directory", () => {
  beforeEach(() => {
    const projects = [project("bare"), project("owned", { project_dir_id: "d-old" })];
    const chats = [zaza("c1", "bare"), zaza("c2", "owned", { project_dir_id: "d-old" })];
    backend.insert("project_dirs", [projectDir("d-old", "/work/old")]);
    backend.insert("projects", projects);
    backend.insert("chats", chats);
    dataStore.setState({ projects: byId(...projects), chats: byId(...chats) });
  });

  it("a known path reuses its row, still starts a listing, and a project without a directory takes it", async () => {
    backend.insert("project_dirs", [projectDir("d1", "/work/app")]);
    await dataActions.updateZazaPath("c1", "bare", "/work/app");
    await eventually(() => expect(dataStore.getState().chats.c1.project_dir_id).toBe("d1"));
    await eventually(() => expect(toast.success).toHaveBeenCalledWith("Indexing has been completed"));

    expect(rows("SELECT id, path FROM project_dirs ORDER BY id")).toEqual([
      { id: "d-old", path: "/work/old" },
      { id: "d1", path: "/work/app" },
    ]);
    expect(listings()).toEqual([{ id: "d1", pathStr: "/work/app" }]);
    expect(rows("SELECT project_dir_id FROM chats WHERE id = 'c1'")).toEqual([{ project_dir_id: "d1" }]);
    expect(rows("SELECT project_dir_id FROM projects WHERE id = 'bare'")).toEqual([{ project_dir_id: "d1" }]);
    const s = dataStore.getState();
    expect(s.projects.bare.project_dir_id).toBe("d1");
    expect(s.projectDirs.d1).toMatchObject({ path: "/work/app" });
  });

  it("a new path gets a row; a project that has a directory keeps it", async () => {
    await dataActions.updateZazaPath("c2", "owned", "/work/other");
    const dirId = await eventually(() => {
      const id = dataStore.getState().chats.c2.project_dir_id;
      expect(id).not.toBe("d-old");
      return id!;
    });
    expect(rows("SELECT id FROM project_dirs WHERE path = '/work/other'")).toEqual([{ id: dirId }]);
    expect(rows("SELECT project_dir_id FROM chats WHERE id = 'c2'")).toEqual([{ project_dir_id: dirId }]);
    expect(rows("SELECT project_dir_id FROM projects WHERE id = 'owned'")).toEqual([{ project_dir_id: "d-old" }]);
    await eventually(() => expect(listings()).toEqual([{ id: dirId, pathStr: "/work/other" }]));
    const s = dataStore.getState();
    expect(s.projects.owned.project_dir_id).toBe("d-old");
    expect(s.projectDirs[dirId]).toMatchObject({ id: dirId, path: "/work/other" });
  });

  it("an empty path clears the chat's directory, starts no listing and leaves the project's", async () => {
    await dataActions.updateZazaPath("c2", "owned", "");
    await eventually(() => expect(dataStore.getState().chats.c2.project_dir_id).toBeNull());
    expect(rows("SELECT project_dir_id FROM chats WHERE id = 'c2'")).toEqual([{ project_dir_id: null }]);
    expect(rows("SELECT project_dir_id FROM projects WHERE id = 'owned'")).toEqual([{ project_dir_id: "d-old" }]);
    expect(rows("SELECT id FROM project_dirs")).toEqual([{ id: "d-old" }]);
    expect(listings()).toEqual([]);
    expect(dataStore.getState().projects.owned.project_dir_id).toBe("d-old");
  });

  it("a failed listing is logged, not shown; the chat still takes the directory", async () => {
    backend.onCommand = (cmd) => {
      if (cmd === "index_files") throw "No such file or directory: /gone";
    };
    await dataActions.updateZazaPath("c1", "bare", "/gone");
    await eventually(() => expect(errorLogs()).toContain('Error indexing files: ["No such file or directory: /gone"]'));
    await eventually(() => expect(dataStore.getState().chats.c1.project_dir_id).not.toBeNull());
    expect(toast.success).not.toHaveBeenCalled();
  });

  it("choosing the directory again while its listing runs gives it a listing of its own afterwards", async () => {
    backend.insert("project_dirs", [projectDir("d1", "/work/app")]);
    const runs: Array<{ done: () => void; fail: (e: string) => void }> = [];
    backend.onCommand = (cmd) =>
      cmd === "index_files" ? new Promise<null>((done, fail) => runs.push({ done: () => done(null), fail })) : null;
    await dataActions.updateZazaPath("c1", "bare", "/work/app");
    await eventually(() => expect(listings()).toHaveLength(1));
    await dataActions.updateZazaPath("c2", "owned", "/work/app");
    await eventually(() => expect(dataStore.getState().chats.c2.project_dir_id).toBe("d1"));
    // The second choice waits for the first listing instead of running beside it.
    expect(listings()).toHaveLength(1);

    runs[0].fail("database is locked");
    await eventually(() => expect(listings()).toHaveLength(2));
    expect(errorLogs()).toContain('Error indexing files: ["database is locked"]');
    expect(toast.success).not.toHaveBeenCalled();

    runs[1].done();
    await eventually(() => expect(toast.success).toHaveBeenCalledTimes(1));
    expect(listings()).toEqual([
      { id: "d1", pathStr: "/work/app" },
      { id: "d1", pathStr: "/work/app" },
    ]);
  });

  it("a failed directory insert reaches the caller and changes nothing", async () => {
    backend.refuse("INSERT", "project_dirs", "database is locked");
    const before = dataStore.getState();
    await expect(dataActions.updateZazaPath("c1", "bare", "/x")).rejects.toBe("database is locked");
    expect(rows("SELECT id FROM project_dirs")).toEqual([{ id: "d-old" }]);
    expect(rows("SELECT project_dir_id FROM chats WHERE id = 'c1'")).toEqual([{ project_dir_id: null }]);
    expect(listings()).toEqual([]);
    expect(dataStore.getState()).toBe(before);
  });
});

describe("files of a chat", () => {
  beforeEach(() => {
    backend.insert("projects", [project("p")]);
    backend.insert("chats", [zaza("c", "p"), zaza("other", "p")]);
  });
  const attachmentsOf = (chatId: string) =>
    rows("SELECT id, absolute_path, name, ext, is_dir FROM zaza_attachments WHERE zaza_id = $1 ORDER BY name", [chatId]);

  it("replaces the chat's whole set, each file with a new id", async () => {
    const old = [zazaAttachment("old", "c"), zazaAttachment("keep", "other")];
    backend.insert("zaza_attachments", old);
    dataStore.setState({ zazaAttachments: { c: [old[0]], other: [old[1]] } });
    await dataActions.attachFilesToZaza("c", [projectDirFile("f1"), projectDirFile("f2")]);

    const set = dataStore.getState().zazaAttachments.c;
    expect(set.map((a) => [a.zaza_id, a.name, a.is_dir])).toEqual([
      ["c", "f1.ts", false],
      ["c", "f2.ts", false],
    ]);
    expect(set.some((a) => a.id === "old" || a.id === "f1" || a.id === "f2")).toBe(false);
    await eventually(() =>
      expect(attachmentsOf("c")).toEqual(set.map((a) => ({ id: a.id, absolute_path: a.absolute_path, name: a.name, ext: a.ext, is_dir: "false" }))),
    );
    expect(attachmentsOf("other").map((a) => a.id)).toEqual(["keep"]);
    expect(dataStore.getState().zazaAttachments.other.map((a) => a.id)).toEqual(["keep"]);
  });

  it("an empty list removes every attachment", async () => {
    backend.insert("zaza_attachments", [zazaAttachment("old", "c")]);
    dataStore.setState({ zazaAttachments: { c: [zazaAttachment("old", "c")] } });
    await dataActions.attachFilesToZaza("c", []);
    expect(attachmentsOf("c")).toEqual([]);
    expect(dataStore.getState().zazaAttachments.c).toEqual([]);
  });

  it("searchByQuery answers the listed files whose path holds the query, never directories", async () => {
    backend.insert("project_dirs", [projectDir("dir", "/work")]);
    // The listing writes its flags as integers.
    backend.insert("project_dirs_files", [
      { ...projectDirFile("f1"), is_dir: 0 },
      { ...projectDirFile("f2"), is_dir: 0 },
      { ...projectDirFile("f1-dir", { path: "src/f1-dir" }), is_dir: 1 },
    ]);
    const found = await dataActions.searchByQuery("dir", "f1");
    expect(found.map((f) => [f.name, f.is_dir])).toEqual([["f1.ts", false]]);
  });
});

describe("tool calls", () => {
  beforeEach(() => {
    backend.insert("projects", [project("p")]);
    backend.insert("chats", [zaza("c", "p")]);
    backend.insert("threads", [thread("t", "c")]);
    backend.insert("messages", [message("m", "t", { role: "assistant" })]);
  });
  const toolRows = () => rows("SELECT id, message_id, call_id, tool_id, tool_args, response_success, response_error FROM message_tools ORDER BY id");

  it.each([
    ["an id", { id: "call_1", name: "echo", arguments: { text: "hi" } }, "call_1", '{"text":"hi"}'],
    ["no id", { name: "echo", arguments: {} }, null, "{}"],
    ["an empty id", { id: "", name: "echo", arguments: {} }, null, "{}"],
    ["arguments that did not parse", { id: "c", name: "echo", arguments: { _raw: '{"text": "h' } }, "c", '{"_raw":"{\\"text\\": \\"h"}'],
  ])("a call with %s is stored with call_id %j", async (_, call, callId, args) => {
    const id = await dataActions.addToolCall("m", call);
    const row = { id, message_id: "m", call_id: callId, tool_id: "echo", tool_args: args, response_success: null, response_error: null };
    expect(toolRows()).toEqual([row]);
    expect(dataStore.getState().messageTools.m).toEqual([expect.objectContaining(row)]);
  });

  it("calls of one reply recorded together are all kept", async () => {
    const ids = await Promise.all([
      dataActions.addToolCall("m", { id: "a", name: "x", arguments: {} }),
      dataActions.addToolCall("m", { id: "b", name: "y", arguments: {} }),
      dataActions.addToolCall("m", { id: "c", name: "z", arguments: {} }),
    ]);
    expect(toolRows().map((r) => r.id)).toEqual([...ids].sort());
    expect(dataStore.getState().messageTools.m.map((t) => t.id).sort()).toEqual([...ids].sort());
  });

  it("fails with the not-found text when the row cannot be read back", async () => {
    // Another writer removes the row between the insert and the read.
    backend.exec("CREATE TEMP TRIGGER vanish AFTER INSERT ON main.message_tools BEGIN DELETE FROM message_tools WHERE id = NEW.id; END;");
    await expect(dataActions.addToolCall("m", { name: "x", arguments: {} })).rejects.toThrow(/^MessageTool with id .+ not found$/);
    expect(dataStore.getState().messageTools).toEqual({});
  });

  it("an error after a success leaves only the error", async () => {
    const tools = [messageTool("t1", "m"), messageTool("t2", "m")];
    backend.insert("message_tools", tools);
    dataStore.setState({ messageTools: { m: tools } });
    await dataActions.setToolCallSuccess("m", "t1", "result");
    expect(toolRows()[0]).toMatchObject({ response_success: "result", response_error: null });
    expect(dataStore.getState().messageTools.m[0]).toMatchObject({ response_success: "result", response_error: null });
    await dataActions.setToolCallError("m", "t1", "boom");
    expect(toolRows()[0]).toMatchObject({ response_success: null, response_error: "boom" });
    expect(dataStore.getState().messageTools.m[0]).toMatchObject({ response_success: null, response_error: "boom" });
    expect(toolRows()[1]).toMatchObject({ id: "t2", response_success: null, response_error: null });
    expect(dataStore.getState().messageTools.m[1]).toMatchObject({ id: "t2", response_success: null, response_error: null });
  });

  it("a failed result write leaves the row and the store unchanged", async () => {
    const tools = [messageTool("t1", "m")];
    backend.insert("message_tools", tools);
    dataStore.setState({ messageTools: { m: tools } });
    const before = dataStore.getState();
    backend.refuse("UPDATE", "message_tools", "database is locked");
    await expect(dataActions.setToolCallSuccess("m", "t1", "r")).rejects.toBe("database is locked");
    expect(toolRows()[0]).toMatchObject({ response_success: null, response_error: null });
    expect(dataStore.getState()).toBe(before);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import { dataActions } from "./dataActions";
import { dataStore } from "./dataStore";
import { logStore } from "./logStore";
import { installRecordingBackend, type RecordingBackend } from "../testing/recordingInvoke";
import { quietConsole } from "../testing/quietConsole";
import { byId, messageTool, project, projectDirFile, resetStores, zaza, zazaAttachment } from "../testing/fixtures";

vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() }) }));

quietConsole();

let backend: RecordingBackend;
beforeEach(() => {
  resetStores();
  vi.mocked(toast.success).mockClear();
  backend = installRecordingBackend();
});
afterEach(() => backend.uninstall());

const settle = () => new Promise((r) => setTimeout(r, 0));
const errorLogs = () => logStore.getState().logs.filter((e) => e.level === "error").map((e) => e.message);

describe("a chat's project directory", () => {
  beforeEach(() => {
    dataStore.setState({
      projects: byId(project("bare"), project("owned", { project_dir_id: "d-old" })),
      chats: byId(zaza("c1", "bare"), zaza("c2", "owned", { project_dir_id: "d-old" })),
    });
  });

  it("a known path reuses its row, still starts a listing, and a project without a directory takes it", async () => {
    backend.seed("project_dirs", [{ id: "d1", path: "/work/app", created_at: "2026-03-28 14:05:09", is_indexing: 0, indexed_at: null }]);
    backend.answer("SELECT id FROM project_dirs WHERE path = $1", [{ id: "d1" }]);
    await dataActions.updateZazaPath("c1", "bare", "/work/app");
    await settle();
    expect(backend.sqlCalls().some((c) => c.query.startsWith("INSERT INTO project_dirs"))).toBe(false);
    expect(backend.callsOf("index_files")).toEqual([{ cmd: "index_files", args: { id: "d1", pathStr: "/work/app" } }]);
    expect(toast.success).toHaveBeenCalledWith("Indexing has been completed");
    const s = dataStore.getState();
    expect(s.chats.c1.project_dir_id).toBe("d1");
    expect(s.projects.bare.project_dir_id).toBe("d1");
    expect(s.projectDirs.d1).toMatchObject({ path: "/work/app" });
    expect(backend.sqlCalls().at(-1)).toMatchObject({ values: ["c1", "bare", "d1"] });
  });

  it("a new path gets a row; a project that has a directory keeps it", async () => {
    await dataActions.updateZazaPath("c2", "owned", "/work/other");
    await settle();
    const insert = backend.sqlCalls().find((c) => c.query.startsWith("INSERT INTO project_dirs"))!;
    const dirId = insert.values[0] as string;
    expect(insert.values).toEqual([dirId, "/work/other"]);
    expect(backend.callsOf("index_files")[0].args).toEqual({ id: dirId, pathStr: "/work/other" });
    const s = dataStore.getState();
    expect(s.chats.c2.project_dir_id).toBe(dirId);
    expect(s.projects.owned.project_dir_id).toBe("d-old");
    expect(s.projectDirs[dirId]).toMatchObject({ id: dirId, path: "/work/other" });
  });

  it("an empty path clears the chat's directory, starts no listing and leaves the project's", async () => {
    await dataActions.updateZazaPath("c2", "owned", "");
    await settle();
    expect(backend.callsOf("index_files")).toEqual([]);
    expect(backend.sqlCalls().map((c) => [c.query, c.values])).toEqual([
      ["UPDATE chats SET project_dir_id = null, updated_at = datetime('now') WHERE id = $1;", ["c2"]],
    ]);
    const s = dataStore.getState();
    expect(s.chats.c2.project_dir_id).toBeNull();
    expect(s.projects.owned.project_dir_id).toBe("d-old");
  });

  it("a failed listing is logged, not shown; a failed lookup reaches the caller", async () => {
    backend.failWhen("index_files", "No such file or directory: /gone");
    await dataActions.updateZazaPath("c1", "bare", "/gone");
    await settle();
    expect(toast.success).not.toHaveBeenCalled();
    expect(errorLogs()).toContain('Error indexing files: ["No such file or directory: /gone"]');

    backend.failWhen("SELECT id FROM project_dirs WHERE path = $1", "database is locked");
    await expect(dataActions.updateZazaPath("c1", "bare", "/x")).rejects.toBe("database is locked");
  });
});

describe("files of a chat", () => {
  it("replaces the chat's whole set, each file with a new id", async () => {
    dataStore.setState({ zazaAttachments: { c: [zazaAttachment("old", "c")], other: [zazaAttachment("keep", "other")] } });
    await dataActions.attachFilesToZaza("c", [projectDirFile("f1"), projectDirFile("f2")]);
    await settle();
    const calls = backend.sqlCalls();
    expect(calls[0]).toEqual({ kind: "execute", query: "DELETE FROM zaza_attachments WHERE zaza_id = $1", values: ["c"] });
    const set = dataStore.getState().zazaAttachments.c;
    expect(set.map((a) => [a.zaza_id, a.name, a.is_dir])).toEqual([
      ["c", "f1.ts", false],
      ["c", "f2.ts", false],
    ]);
    expect(calls.slice(1).map((c) => c.values)).toEqual(set.map((a) => [a.id, "c", a.absolute_path, a.name, a.ext, false]));
    expect(dataStore.getState().zazaAttachments.other.map((a) => a.id)).toEqual(["keep"]);
  });

  it("an empty list removes every attachment", async () => {
    dataStore.setState({ zazaAttachments: { c: [zazaAttachment("old", "c")] } });
    await dataActions.attachFilesToZaza("c", []);
    expect(backend.sqlCalls()).toHaveLength(1);
    expect(dataStore.getState().zazaAttachments.c).toEqual([]);
  });

  it("searchByQuery answers the file search's rows", async () => {
    backend.answer(/FROM project_dirs_files/, [{ ...projectDirFile("f1"), is_dir: 0 }]);
    const found = await dataActions.searchByQuery("dir", "f1");
    expect(found.map((f) => [f.name, f.is_dir])).toEqual([["f1.ts", false]]);
  });
});

describe("tool calls", () => {
  it.each([
    ["an id", { id: "call_1", name: "echo", arguments: { text: "hi" } }, "call_1", '{"text":"hi"}'],
    ["no id", { name: "echo", arguments: {} }, null, "{}"],
    ["an empty id", { id: "", name: "echo", arguments: {} }, null, "{}"],
    ["arguments that did not parse", { id: "c", name: "echo", arguments: { _raw: '{"text": "h' } }, "c", '{"_raw":"{\\"text\\": \\"h"}'],
  ])("a call with %s is stored with call_id %j", async (_, call, callId, args) => {
    const id = await dataActions.addToolCall("m", call);
    const insert = backend.sqlCalls()[0];
    expect(insert.values).toEqual([id, "m", callId, "echo", args]);
    expect(dataStore.getState().messageTools.m).toEqual([expect.objectContaining({ id, call_id: callId, tool_args: args, response_success: null })]);
  });

  it("calls of one reply recorded together are all kept", async () => {
    const ids = await Promise.all([
      dataActions.addToolCall("m", { id: "a", name: "x", arguments: {} }),
      dataActions.addToolCall("m", { id: "b", name: "y", arguments: {} }),
      dataActions.addToolCall("m", { id: "c", name: "z", arguments: {} }),
    ]);
    expect(dataStore.getState().messageTools.m.map((t) => t.id).sort()).toEqual([...ids].sort());
  });

  it("fails with the not-found text when the row cannot be read back", async () => {
    backend.answer("SELECT * FROM message_tools WHERE id = $1", []);
    await expect(dataActions.addToolCall("m", { name: "x", arguments: {} })).rejects.toThrow(/^MessageTool with id .+ not found$/);
    expect(dataStore.getState().messageTools).toEqual({});
  });

  it("an error after a success leaves only the error", async () => {
    dataStore.setState({ messageTools: { m: [messageTool("t1", "m"), messageTool("t2", "m")] } });
    await dataActions.setToolCallSuccess("m", "t1", "result");
    expect(dataStore.getState().messageTools.m[0]).toMatchObject({ response_success: "result", response_error: null });
    await dataActions.setToolCallError("m", "t1", "boom");
    expect(dataStore.getState().messageTools.m[0]).toMatchObject({ response_success: null, response_error: "boom" });
    expect(backend.sqlCalls().map((c) => c.values)).toEqual([
      ["t1", "result", null],
      ["t1", null, "boom"],
    ]);
    expect(dataStore.getState().messageTools.m[1]).toMatchObject({ id: "t2", response_success: null, response_error: null });
  });

  it("a failed result write leaves the store unchanged", async () => {
    dataStore.setState({ messageTools: { m: [messageTool("t1", "m")] } });
    const before = dataStore.getState();
    backend.failWhen(/^UPDATE message_tools/, "database is locked");
    await expect(dataActions.setToolCallSuccess("m", "t1", "r")).rejects.toBe("database is locked");
    expect(dataStore.getState()).toBe(before);
  });
});

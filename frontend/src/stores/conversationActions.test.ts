import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { dataActions } from "./dataActions";
import { dataStore } from "./dataStore";
import { settingsStore } from "./settingsStore";
import { uiStore } from "./uiStore";
import { logStore } from "./logStore";
import { selectMessagesByThreadId } from "./dataSelectors";
import { installRecordingBackend, FIXED_NOW, type RecordingBackend } from "../testing/recordingInvoke";
import { quietConsole } from "../testing/quietConsole";
import { byId, message, messageAttachment, messageTool, project, projectDirFile, resetStores, stored, thread, zaza } from "../testing/fixtures";
import { newId } from "../lib/ids";

quietConsole();

let backend: RecordingBackend;
beforeEach(() => {
  resetStores();
  backend = installRecordingBackend();
});
afterEach(() => backend.uninstall());

/** Lets writes that were started without waiting settle. */
const settle = () => new Promise((r) => setTimeout(r, 0));
const errorLogs = () => logStore.getState().logs.filter((e) => e.level === "error").map((e) => e.message);

describe("guards", () => {
  it.each([
    [
      "the only visible project, although deleted ones exist",
      () => dataStore.setState({ projects: byId(project("p1", { deleted_at: "2026-01-01 00:00:00" }), project("p2")) }),
      () => dataActions.deleteProject("p2"),
      "Cannot delete the last project",
    ],
    [
      "the only live chat of all projects",
      () => dataStore.setState({ chats: byId(zaza("c1", "p1", { deleted_at: "2026-01-01 00:00:00" }), zaza("c2", "p2")) }),
      () => dataActions.deleteZaza("c2"),
      "Cannot delete the last chat",
    ],
    ["copying a chat the store does not hold", () => {}, () => dataActions.cloneZaza("nope"), "Zaza not found"],
  ])("refuses %s before any database call", async (_, arrange, act, text) => {
    arrange();
    const before = dataStore.getState();
    await expect(act()).rejects.toThrow(text);
    expect(backend.calls).toEqual([]);
    expect(dataStore.getState()).toBe(before);
  });

  it("deletes one of two visible projects and marks it in memory", async () => {
    dataStore.setState({ projects: byId(project("p1"), project("p2")) });
    await dataActions.deleteProject("p1");
    expect(backend.sqlCalls().map((c) => [c.query, c.values])).toEqual([["UPDATE projects SET deleted_at = datetime('now') WHERE id = $1", ["p1"]]]);
    expect(dataStore.getState().projects.p1.deleted_at).toMatch(/Z$/);
  });
});

describe("chats", () => {
  it.each([
    ["the active chat", "c2"],
    ["another chat", "c3"],
  ])("deleting %s makes the first other live chat active", async (_, active) => {
    dataStore.setState({
      chats: byId(zaza("c1", "p", { deleted_at: "2026-01-01 00:00:00" }), zaza("c2", "p"), zaza("c3", "p"), zaza("c4", "p")),
    });
    settingsStore.setState({ activeZazaId: active });
    await dataActions.deleteZaza("c2");
    expect(settingsStore.getState().activeZazaId).toBe("c3");
    await dataActions.undoDeleteZaza("c2");
    expect(dataStore.getState().chats.c2.deleted_at).toBeNull();
    expect(settingsStore.getState().activeZazaId).toBe("c3");
  });

  it("createProject writes the project, then its chat \"Untitled\", which becomes active", async () => {
    const id = await dataActions.createProject("Work");
    const calls = backend.sqlCalls().map((c) => c.query.split(" (")[0]);
    expect(calls).toEqual([
      "INSERT INTO projects",
      "SELECT * FROM projects WHERE id = $1",
      "INSERT INTO chats",
      "SELECT * FROM chats WHERE id = $1",
      "SELECT * FROM threads WHERE id = $1",
    ]);
    const s = dataStore.getState();
    expect(s.projects[id]).toMatchObject({ name: "Work", star: false, created_at: FIXED_NOW });
    const [chat] = Object.values(s.chats);
    expect(chat).toMatchObject({ project_id: id, name: "Untitled", system_message: "You are a helpful assistant", star: false });
    expect(s.threads[chat.id]).toMatchObject({ zaza_id: chat.id, name: "" });
    expect(settingsStore.getState().activeZazaId).toBe(chat.id);
    expect(uiStore.getState().activeThreadId).toBe(chat.id);
  });

  it("a project whose chat cannot be created stays out of the store", async () => {
    backend.failWhen(/^INSERT INTO chats/, "disk I/O error");
    await expect(dataActions.createProject("Work")).rejects.toBe("disk I/O error");
    expect(dataStore.getState().projects).toEqual({});
  });

  it("copies a chat with its latest thread, messages, attachments and tool results", async () => {
    const [m1, m2, m3] = [newId(), newId(), newId()];
    dataStore.setState({
      projects: byId(project("p")),
      chats: byId(zaza("c", "p", { name: "Research", star: true, project_dir_id: "d", system_message: "Be brief" })),
      threads: byId(
        thread("c", "c", { created_at: "2026-03-28 10:00:00" }),
        thread("t2", "c", { name: "second", created_at: "2026-03-28 11:00:00" }),
      ),
      messages: byId(
        message(m1, "t2", { content: "q" }),
        message(m2, "t2", { content: "gone", deleted_at: "2026-03-28 11:30:00" }),
        message(m3, "t2", { content: "a", role: "assistant" }),
      ),
    });
    backend.answer(
      (c) => /FROM message_attachments WHERE message_id/.test(String(c.args.query)),
      (c) => ((c.args.values as string[])[0] === m1 ? [stored(messageAttachment("a1", m1))] : []),
    );
    backend.answer(
      (c) => /FROM message_tools WHERE message_id/.test(String(c.args.query)),
      (c) => ((c.args.values as string[])[0] === m3 ? [messageTool("x1", m3, { response_success: "42" })] : []),
    );

    const copyId = await dataActions.cloneZaza("c");
    await settle();
    const s = dataStore.getState();
    expect(s.chats[copyId]).toMatchObject({ name: "Research (copy)", system_message: "Be brief", star: false, project_id: "p", project_dir_id: "d" });
    expect(settingsStore.getState().activeZazaId).toBe(copyId);

    const copyThreads = Object.values(s.threads).filter((t) => t.zaza_id === copyId);
    expect(copyThreads.map((t) => t.name)).toEqual(["", "second"]);
    expect(copyThreads[0].id).toBe(copyId);
    const copied = selectMessagesByThreadId(s.messages, copyThreads[1].id);
    expect(copied.map((m) => [m.content, m.role])).toEqual([
      ["q", "user"],
      ["a", "assistant"],
    ]);
    expect(s.messageAttachments[copied[0].id].map((a) => [a.message_id, a.name, a.is_dir])).toEqual([[copied[0].id, "a1.ts", false]]);
    expect(s.messageAttachments[copied[1].id]).toEqual([]);
    expect(s.messageTools[copied[1].id].map((t) => [t.message_id, t.response_success])).toEqual([[copied[1].id, "42"]]);
    expect(backend.sqlCalls().some((c) => c.query.startsWith("UPDATE chats SET project_dir_id = $2") && c.values[1] === "d")).toBe(true);
    // The messages were written one after another, each with its copies right after it.
    const order = backend
      .sqlCalls()
      .filter((c) => /^(INSERT INTO messages|SELECT \* FROM message_(attachments|tools) WHERE message_id)/.test(c.query))
      .map((c) => (c.query.startsWith("INSERT") ? "message" : c.query.includes("attachments") ? "attachments" : "tools"));
    expect(order).toEqual(["message", "attachments", "tools", "message", "attachments", "tools"]);
  });
});

describe("threads", () => {
  it("editing the third message copies the two before it, also those of the same second", async () => {
    const [m1, m2, m3, m4] = [newId(), newId(), newId(), newId()];
    const sameSecond = "2026-03-28 14:05:09";
    dataStore.setState({
      chats: byId(zaza("c", "p")),
      threads: byId(thread("t", "c", { name: "main" })),
      messages: byId(
        message(m1, "t", { content: "first", created_at: "2026-03-28 14:05:01" }),
        message(m2, "t", { content: "second", role: "assistant", created_at: sameSecond }),
        message(m3, "t", { content: "third", created_at: sameSecond }),
        message(m4, "t", { content: "fourth", role: "assistant", created_at: sameSecond }),
      ),
      messageAttachments: { [m1]: [messageAttachment("a", m1)] },
      messageTools: { [m2]: [messageTool("x", m2)] },
    });

    const newThreadId = await dataActions.cloneThreadForEditing(m3);
    await settle();
    const s = dataStore.getState();
    expect(s.threads[newThreadId]).toMatchObject({ zaza_id: "c", name: "main" });
    expect(s.threads.t.deleted_at).not.toBeNull();
    expect(uiStore.getState().activeThreadId).toBe(newThreadId);
    const copies = selectMessagesByThreadId(s.messages, newThreadId);
    expect(copies.map((m) => [m.content, m.role, m.created_at])).toEqual([
      ["first", "user", "2026-03-28 14:05:01"],
      ["second", "assistant", sameSecond],
    ]);
    for (const c of copies) {
      expect(s.messageAttachments[c.id]).toBeUndefined();
      expect(s.messageTools[c.id]).toBeUndefined();
    }
    const inserts = backend.sqlCalls().filter((c) => c.query.startsWith("INSERT INTO messages"));
    expect(inserts.map((c) => c.values.slice(1))).toEqual([
      [newThreadId, "first", "user"],
      [newThreadId, "second", "assistant"],
    ]);
    expect(backend.sqlCalls().some((c) => c.query === "UPDATE threads SET deleted_at = datetime('now') WHERE id = $1" && c.values[0] === "t")).toBe(true);
  });

  it("clearing the context gives the chat a fresh active thread; a failed deletion is only logged", async () => {
    dataStore.setState({ chats: byId(zaza("c", "p")), threads: byId(thread("t", "c")), messages: byId(message("m", "t")) });
    backend.failWhen(/^UPDATE threads SET deleted_at/, "database is locked");
    await dataActions.clearZazaContext("c", "t");
    await settle();
    const s = dataStore.getState();
    const fresh = uiStore.getState().activeThreadId!;
    expect(s.threads[fresh]).toMatchObject({ zaza_id: "c", name: "", deleted_at: null });
    expect(s.threads.t.deleted_at).not.toBeNull();
    expect(s.messages.m.deleted_at).toBeNull();
    expect(errorLogs()).toContain('Error deleting thread: ["database is locked"]');
  });
});

describe("messages", () => {
  it("createMessage without files stores an empty attachment list; files become attachments", async () => {
    const plain = await dataActions.createMessage("t", "hi", "user", []);
    expect(plain).toMatchObject({ thread_id: "t", content: "hi", role: "user", star: false, created_at: FIXED_NOW });
    expect(dataStore.getState().messageAttachments[plain.id]).toEqual([]);

    const withFiles = await dataActions.createMessage("t", "see", "user", [projectDirFile("f1"), projectDirFile("d1", { is_dir: true, ext: null })]);
    await settle();
    const attachments = dataStore.getState().messageAttachments[withFiles.id];
    expect(attachments.map((a) => [a.message_id, a.name, a.ext, a.is_dir])).toEqual([
      [withFiles.id, "f1.ts", "ts", false],
      [withFiles.id, "d1.ts", null, true],
    ]);
    const inserts = backend.sqlCalls().filter((c) => c.query.startsWith("INSERT INTO message_attachments"));
    expect(inserts.map((c) => c.values)).toEqual(attachments.map((a) => [a.id, a.message_id, a.absolute_path, a.name, a.ext, a.is_dir]));
  });

  it("stream, stream, complete: the store joins the chunks and the database gets the joined text once", async () => {
    const m = await dataActions.createMessage("t", "", "assistant", []);
    dataActions.streamMessage(m.id, "Hel");
    dataActions.streamMessage(m.id, "lo");
    expect(dataStore.getState().messages[m.id].content).toBe("Hello");
    expect(backend.row("messages", m.id)?.content).toBe("");
    expect(backend.sqlCalls().filter((c) => c.query.startsWith("UPDATE messages"))).toEqual([]);
    await dataActions.streamMessageComplete(m.id);
    expect(backend.sqlCalls().at(-1)).toEqual({
      kind: "execute",
      query: "UPDATE messages SET content = $2, updated_at = datetime('now') WHERE id = $1",
      values: [m.id, "Hello"],
    });
  });

  it("undo after delete shows the message again in its place", async () => {
    const ids = [newId(), newId(), newId()];
    dataStore.setState({ messages: byId(...ids.map((id) => message(id, "t"))) });
    await dataActions.deleteMessage(ids[1]);
    expect(selectMessagesByThreadId(dataStore.getState().messages, "t").map((m) => m.id)).toEqual([ids[0], ids[2]]);
    await dataActions.undoDeleteMessage(ids[1]);
    expect(Object.keys(dataStore.getState().messages)).toEqual(ids);
    expect(selectMessagesByThreadId(dataStore.getState().messages, "t").map((m) => m.id)).toEqual(ids);
  });
});

describe("a failed write leaves the store unchanged", () => {
  it.each([
    ["updateProject", /^UPDATE projects/, () => dataActions.updateProject("p1", "New", true)],
    ["deleteProject", /^UPDATE projects/, () => dataActions.deleteProject("p1")],
    ["updateZaza", /^UPDATE chats/, () => dataActions.updateZaza("c1", "New", true)],
    ["updateZazaSystemMessage", /^UPDATE chats/, () => dataActions.updateZazaSystemMessage("c1", "New")],
    ["deleteZaza", /^UPDATE chats/, () => dataActions.deleteZaza("c1")],
    ["createZaza", /^INSERT INTO chats/, () => dataActions.createZaza("p1", "x", "y")],
    ["clearZazaContext", /^INSERT INTO threads/, () => dataActions.clearZazaContext("c1", "c1")],
    ["createMessage", /^INSERT INTO messages/, () => dataActions.createMessage("c1", "hi", "user", [projectDirFile("f")])],
    ["deleteMessage", /^UPDATE messages/, () => dataActions.deleteMessage("m1")],
    ["undoDeleteMessage", /^UPDATE messages/, () => dataActions.undoDeleteMessage("m1")],
  ])("%s", async (_, failing, act) => {
    dataStore.setState({
      projects: byId(project("p1"), project("p2")),
      chats: byId(zaza("c1", "p1"), zaza("c2", "p2")),
      threads: byId(thread("c1", "c1")),
      messages: byId(message("m1", "c1", { deleted_at: null })),
    });
    settingsStore.setState({ activeZazaId: "c1" });
    const before = dataStore.getState();
    backend.failWhen(failing, "database is locked");
    await expect(act()).rejects.toBe("database is locked");
    expect(dataStore.getState()).toBe(before);
    expect(settingsStore.getState().activeZazaId).toBe("c1");
    expect(errorLogs()).toEqual(['Database operation failed: ["database is locked"]']);
  });

  it("a failed directory link of a chat is only logged", async () => {
    dataStore.setState({ chats: byId(zaza("c1", "p1")) });
    backend.failWhen(/^UPDATE chats SET project_dir_id/, "FOREIGN KEY constraint failed");
    dataActions.updateZazaProjectDirId("c1", "d1");
    await settle();
    expect(dataStore.getState().chats.c1.project_dir_id).toBeNull();
    expect(errorLogs()).toContain('Error updating chat path: ["FOREIGN KEY constraint failed"]');
  });
});

describe("archive", () => {
  it("loadArchivedData answers the archive record and leaves the store alone", async () => {
    const before = dataStore.getState();
    const data = await dataActions.loadArchivedData();
    expect(data).toEqual({ archivedMessages: [], archivedThreads: [], archivedChats: [], archivedProjects: [] });
    expect(dataStore.getState()).toBe(before);
  });
});

// The conversation actions against a real SQLite file with the application's schema: each case
// starts from rows in the database and the same rows in the store (as after a load), and checks
// the rows the action leaves in the file beside the state it leaves in the store.

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { dataActions } from "./dataActions";
import { dataStore } from "./dataStore";
import { settingsStore } from "./settingsStore";
import { uiStore } from "./uiStore";
import { logStore } from "./logStore";
import { selectMessagesByThreadId } from "./dataSelectors";
import { installSqliteBackend, type SqliteBackend } from "../testing/sqliteBackend";
import { quietConsole } from "../testing/quietConsole";
import { eventually } from "../testing/wait";
import { byId, message, messageAttachment, messageTool, project, projectDirFile, resetStores, thread, zaza } from "../testing/fixtures";
import { newId } from "../lib/ids";
import type { Message, MessageAttachment, MessageTool, Project, ProjectDir, Thread, Zaza } from "../types/rows";

quietConsole();

let backend: SqliteBackend;
beforeEach(() => {
  resetStores();
  backend = installSqliteBackend();
});
afterEach(() => backend.uninstall());

const SQL_TIME = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/;
const errorLogs = () => logStore.getState().logs.filter((e) => e.level === "error").map((e) => e.message);
const rows = (sql: string, values: unknown[] = []) => backend.query(sql, values);

interface Given {
  projectDirs?: ProjectDir[];
  projects?: Project[];
  chats?: Zaza[];
  threads?: Thread[];
  messages?: Message[];
  messageAttachments?: MessageAttachment[];
  messageTools?: MessageTool[];
}

function grouped<T extends { message_id: string }>(list: T[]): Record<string, T[]> {
  const out: Record<string, T[]> = {};
  for (const item of list) (out[item.message_id] ??= []).push(item);
  return out;
}

/** Puts the rows into the database file and the same rows into the store, as a load would. */
function given(g: Given): void {
  backend.insert("project_dirs", g.projectDirs ?? []);
  backend.insert("projects", g.projects ?? []);
  backend.insert("chats", g.chats ?? []);
  backend.insert("threads", g.threads ?? []);
  backend.insert("messages", g.messages ?? []);
  backend.insert("message_attachments", g.messageAttachments ?? []);
  backend.insert("message_tools", g.messageTools ?? []);
  dataStore.setState({
    projects: byId(...(g.projects ?? [])),
    chats: byId(...(g.chats ?? [])),
    threads: byId(...(g.threads ?? [])),
    messages: byId(...(g.messages ?? [])),
    messageAttachments: grouped(g.messageAttachments ?? []),
    messageTools: grouped(g.messageTools ?? []),
  });
}

const TABLES = ["project_dirs", "projects", "chats", "threads", "messages", "message_attachments", "message_tools"];
/** Every row of the conversation tables, to compare before and after. */
const everyRow = () => Object.fromEntries(TABLES.map((t) => [t, rows(`SELECT * FROM ${t} ORDER BY id`)]));

const projectDir = (id: string): ProjectDir => ({ id, path: `/work/${id}`, created_at: "2026-03-28 09:00:00", is_indexing: 0, indexed_at: null });
const deletedIds = (table: string) => rows(`SELECT id FROM ${table} WHERE deleted_at IS NOT NULL ORDER BY id`).map((r) => r.id);

describe("guards", () => {
  it.each([
    [
      "the only visible project, although deleted ones exist",
      { projects: [project("p1", { deleted_at: "2026-01-01 00:00:00" }), project("p2")] },
      () => dataActions.deleteProject("p2"),
      "Cannot delete the last project",
    ],
    [
      "the only live chat of all projects",
      { projects: [project("p1"), project("p2")], chats: [zaza("c1", "p1", { deleted_at: "2026-01-01 00:00:00" }), zaza("c2", "p2")] },
      () => dataActions.deleteZaza("c2"),
      "Cannot delete the last chat",
    ],
    ["copying a chat the store does not hold", { projects: [project("p1")] }, () => dataActions.cloneZaza("nope"), "Zaza not found"],
  ])("refuses %s and changes nothing", async (_, rowsGiven, act, text) => {
    given(rowsGiven);
    const stored = everyRow();
    const before = dataStore.getState();
    await expect(act()).rejects.toThrow(text);
    expect(everyRow()).toEqual(stored);
    expect(dataStore.getState()).toBe(before);
  });

  it("deletes one of two visible projects, in the file and in memory", async () => {
    given({ projects: [project("p1"), project("p2")] });
    await dataActions.deleteProject("p1");
    expect(deletedIds("projects")).toEqual(["p1"]);
    expect(dataStore.getState().projects.p1.deleted_at).toMatch(/Z$/);
    expect(dataStore.getState().projects.p2.deleted_at).toBeNull();
  });
});

describe("chats", () => {
  it.each([
    ["the active chat", "c2"],
    ["another chat", "c3"],
  ])("deleting %s makes the first other live chat active; undo brings it back", async (_, active) => {
    given({
      projects: [project("p")],
      chats: [zaza("c1", "p", { deleted_at: "2026-01-01 00:00:00" }), zaza("c2", "p"), zaza("c3", "p"), zaza("c4", "p")],
    });
    settingsStore.setState({ activeZazaId: active });
    await dataActions.deleteZaza("c2");
    expect(deletedIds("chats")).toEqual(["c1", "c2"]);
    expect(settingsStore.getState().activeZazaId).toBe("c3");
    await dataActions.undoDeleteZaza("c2");
    expect(deletedIds("chats")).toEqual(["c1"]);
    expect(dataStore.getState().chats.c2.deleted_at).toBeNull();
    expect(settingsStore.getState().activeZazaId).toBe("c3");
  });

  it("createProject stores the project and its chat \"Untitled\" with its first thread; the chat becomes active", async () => {
    const id = await dataActions.createProject("Work");
    const [storedProject] = rows("SELECT id, name, star, created_at FROM projects");
    expect(storedProject).toMatchObject({ id, name: "Work", star: 0 });
    expect(storedProject.created_at).toMatch(SQL_TIME);
    const [chat] = rows("SELECT id, project_id, name, system_message FROM chats");
    expect(chat).toEqual({ id: chat.id, project_id: id, name: "Untitled", system_message: "You are a helpful assistant" });
    expect(rows("SELECT id, zaza_id, name FROM threads")).toEqual([{ id: chat.id, zaza_id: chat.id, name: "" }]);

    // The store holds the rows as read back: the database's own time stamps, flags as booleans.
    const s = dataStore.getState();
    expect(s.projects[id]).toMatchObject({ name: "Work", star: false, created_at: storedProject.created_at });
    expect(s.chats[chat.id as string]).toMatchObject({ project_id: id, name: "Untitled", star: false });
    expect(s.threads[chat.id as string]).toMatchObject({ zaza_id: chat.id, name: "" });
    expect(settingsStore.getState().activeZazaId).toBe(chat.id);
    expect(uiStore.getState().activeThreadId).toBe(chat.id);
  });

  it("a project whose chat cannot be created stays out of the store", async () => {
    backend.refuse("INSERT", "chats", "disk I/O error");
    await expect(dataActions.createProject("Work")).rejects.toBe("disk I/O error");
    // Nothing of the project is written: a later start would load a project without a chat.
    expect(rows("SELECT id FROM projects")).toEqual([]);
    expect(rows("SELECT id FROM chats")).toEqual([]);
    expect(rows("SELECT id FROM threads")).toEqual([]);
    expect(dataStore.getState().projects).toEqual({});
    expect(settingsStore.getState().activeZazaId).toBeNull();
  });

  it("copies a chat with its latest thread, its live messages, their attachments and tool results", async () => {
    const [m1, m2, m3] = [newId(), newId(), newId()];
    given({
      projectDirs: [projectDir("d")],
      projects: [project("p")],
      chats: [zaza("c", "p", { name: "Research", star: true, project_dir_id: "d", system_message: "Be brief" })],
      threads: [thread("c", "c", { created_at: "2026-03-28 10:00:00" }), thread("t2", "c", { name: "second", created_at: "2026-03-28 11:00:00" })],
      messages: [
        message(m1, "t2", { content: "q" }),
        message(m2, "t2", { content: "gone", deleted_at: "2026-03-28 11:30:00" }),
        message(m3, "t2", { content: "a", role: "assistant" }),
      ],
      messageAttachments: [messageAttachment("a1", m1)],
      messageTools: [messageTool("x1", m3, { response_success: "42" })],
    });

    const copyId = await dataActions.cloneZaza("c");
    expect(rows("SELECT project_id, name, star, system_message FROM chats WHERE id = $1", [copyId])).toEqual([
      { project_id: "p", name: "Research (copy)", star: 0, system_message: "Be brief" },
    ]);
    // The directory link is written without waiting.
    await eventually(() => expect(rows("SELECT project_dir_id FROM chats WHERE id = $1", [copyId])).toEqual([{ project_dir_id: "d" }]));
    expect(settingsStore.getState().activeZazaId).toBe(copyId);

    const copyThreads = rows("SELECT id, name FROM threads WHERE zaza_id = $1 ORDER BY name", [copyId]);
    expect(copyThreads).toEqual([
      { id: copyId, name: "" },
      { id: expect.any(String), name: "second" },
    ]);
    const copiedThread = copyThreads[1].id as string;
    // Identifiers order messages by creation: the copies were written in the source's order.
    const copied = rows("SELECT id, content, role, deleted_at FROM messages WHERE thread_id = $1 ORDER BY id", [copiedThread]);
    expect(copied.map((m) => [m.content, m.role, m.deleted_at])).toEqual([
      ["q", "user", null],
      ["a", "assistant", null],
    ]);
    const [q, a] = copied.map((m) => m.id as string);
    expect(rows("SELECT message_id, absolute_path, name FROM message_attachments WHERE message_id IN ($1, $2)", [q, a])).toEqual([
      { message_id: q, absolute_path: "/work/a1.ts", name: "a1.ts" },
    ]);
    expect(rows("SELECT message_id, call_id, response_success FROM message_tools WHERE message_id IN ($1, $2)", [q, a])).toEqual([
      { message_id: a, call_id: "call_x1", response_success: "42" },
    ]);
    // The source is untouched.
    expect(rows("SELECT COUNT(*) AS n FROM messages WHERE thread_id = 't2'")).toEqual([{ n: 3 }]);

    // The store shows the same copies.
    const s = dataStore.getState();
    expect(s.chats[copyId]).toMatchObject({ name: "Research (copy)", star: false, project_dir_id: "d" });
    expect(selectMessagesByThreadId(s.messages, copiedThread).map((m) => m.id)).toEqual([q, a]);
    expect(s.messageAttachments[q].map((x) => [x.message_id, x.name, x.is_dir])).toEqual([[q, "a1.ts", false]]);
    expect(s.messageAttachments[a]).toEqual([]);
    expect(s.messageTools[a].map((t) => [t.message_id, t.response_success])).toEqual([[a, "42"]]);
  });
});

describe("threads", () => {
  it("editing the third message copies the two before it, also those of the same second", async () => {
    const [m1, m2, m3, m4] = [newId(), newId(), newId(), newId()];
    const sameSecond = "2026-03-28 14:05:09";
    given({
      projects: [project("p")],
      chats: [zaza("c", "p")],
      threads: [thread("t", "c", { name: "main" })],
      messages: [
        message(m1, "t", { content: "first", created_at: "2026-03-28 14:05:01" }),
        message(m2, "t", { content: "second", role: "assistant", created_at: sameSecond }),
        message(m3, "t", { content: "third", created_at: sameSecond }),
        message(m4, "t", { content: "fourth", role: "assistant", created_at: sameSecond }),
      ],
      messageAttachments: [messageAttachment("a", m1)],
      messageTools: [messageTool("x", m2)],
    });

    const newThreadId = await dataActions.cloneThreadForEditing(m3);
    expect(rows("SELECT zaza_id, name, deleted_at FROM threads WHERE id = $1", [newThreadId])).toEqual([{ zaza_id: "c", name: "main", deleted_at: null }]);
    // The copies and the old thread's deletion are written without waiting.
    await eventually(() => expect(deletedIds("threads")).toEqual(["t"]));
    const copies = await eventually(() => {
      const found = rows("SELECT id, content, role FROM messages WHERE thread_id = $1 ORDER BY id", [newThreadId]);
      expect(found).toHaveLength(2);
      return found;
    });
    expect(copies.map((m) => [m.content, m.role])).toEqual([
      ["first", "user"],
      ["second", "assistant"],
    ]);
    const copyIds = copies.map((m) => m.id as string);
    expect(rows("SELECT id FROM message_attachments WHERE message_id IN ($1, $2)", copyIds)).toEqual([]);
    expect(rows("SELECT id FROM message_tools WHERE message_id IN ($1, $2)", copyIds)).toEqual([]);

    const s = dataStore.getState();
    expect(s.threads.t.deleted_at).not.toBeNull();
    expect(uiStore.getState().activeThreadId).toBe(newThreadId);
    expect(selectMessagesByThreadId(s.messages, newThreadId).map((m) => [m.id, m.content, m.created_at])).toEqual([
      [copyIds[0], "first", "2026-03-28 14:05:01"],
      [copyIds[1], "second", sameSecond],
    ]);
    for (const id of copyIds) {
      expect(s.messageAttachments[id]).toBeUndefined();
      expect(s.messageTools[id]).toBeUndefined();
    }
  });

  it("clearing the context gives the chat a fresh active thread; a failed deletion is only logged", async () => {
    given({ projects: [project("p")], chats: [zaza("c", "p")], threads: [thread("t", "c")], messages: [message("m", "t")] });
    backend.refuse("UPDATE", "threads", "database is locked");
    await dataActions.clearZazaContext("c", "t");
    await eventually(() => expect(errorLogs()).toContain('Error deleting thread: ["database is locked"]'));
    const fresh = uiStore.getState().activeThreadId!;
    expect(rows("SELECT id, zaza_id, name, deleted_at FROM threads ORDER BY id = 't' DESC")).toEqual([
      { id: "t", zaza_id: "c", name: "", deleted_at: null },
      { id: fresh, zaza_id: "c", name: "", deleted_at: null },
    ]);
    const s = dataStore.getState();
    expect(s.threads[fresh]).toMatchObject({ zaza_id: "c", name: "", deleted_at: null });
    expect(s.threads.t.deleted_at).not.toBeNull();
    expect(s.messages.m.deleted_at).toBeNull();
  });
});

describe("messages", () => {
  beforeEach(() => given({ projects: [project("p")], chats: [zaza("c", "p")], threads: [thread("t", "c")] }));

  it("createMessage without files stores no attachment; files become attachments", async () => {
    const plain = await dataActions.createMessage("t", "hi", "user", []);
    expect(rows("SELECT thread_id, content, role, created_at FROM messages WHERE id = $1", [plain.id])).toEqual([
      { thread_id: "t", content: "hi", role: "user", created_at: plain.created_at },
    ]);
    expect(plain).toMatchObject({ star: false, deleted_at: null });
    expect(dataStore.getState().messageAttachments[plain.id]).toEqual([]);

    const withFiles = await dataActions.createMessage("t", "see", "user", [projectDirFile("f1"), projectDirFile("d1", { is_dir: true, ext: null })]);
    const attached = await eventually(() => {
      const found = rows("SELECT id, message_id, absolute_path, name, ext, is_dir FROM message_attachments ORDER BY name DESC");
      expect(found).toHaveLength(2);
      return found;
    });
    expect(attached.map((a) => [a.message_id, a.absolute_path, a.name, a.ext, a.is_dir])).toEqual([
      [withFiles.id, "/work/src/f1.ts", "f1.ts", "ts", "false"],
      [withFiles.id, "/work/src/d1.ts", "d1.ts", null, "true"],
    ]);
    const inStore = dataStore.getState().messageAttachments[withFiles.id];
    expect(inStore.map((a) => [a.id, a.name, a.is_dir])).toEqual([
      [attached[0].id, "f1.ts", false],
      [attached[1].id, "d1.ts", true],
    ]);
  });

  it("stream, stream, complete: the store joins the chunks, the file gets the joined text at the end", async () => {
    const m = await dataActions.createMessage("t", "", "assistant", []);
    const storedText = () => rows("SELECT content FROM messages WHERE id = $1", [m.id])[0].content;
    dataActions.streamMessage(m.id, "Hel");
    dataActions.streamMessage(m.id, "lo");
    expect(dataStore.getState().messages[m.id].content).toBe("Hello");
    expect(storedText()).toBe("");
    await dataActions.streamMessageComplete(m.id);
    expect(storedText()).toBe("Hello");
  });

  it("undo after delete shows the message again in its place", async () => {
    const ids = [newId(), newId(), newId()];
    given({ messages: ids.map((id) => message(id, "t")) });
    await dataActions.deleteMessage(ids[1]);
    expect(deletedIds("messages")).toEqual([ids[1]]);
    expect(selectMessagesByThreadId(dataStore.getState().messages, "t").map((m) => m.id)).toEqual([ids[0], ids[2]]);
    await dataActions.undoDeleteMessage(ids[1]);
    expect(deletedIds("messages")).toEqual([]);
    expect(Object.keys(dataStore.getState().messages)).toEqual(ids);
    expect(selectMessagesByThreadId(dataStore.getState().messages, "t").map((m) => m.id)).toEqual(ids);
  });
});

describe("a failed write leaves the file and the store unchanged", () => {
  it.each([
    ["updateProject", "UPDATE", "projects", () => dataActions.updateProject("p1", "New", true)],
    ["deleteProject", "UPDATE", "projects", () => dataActions.deleteProject("p1")],
    ["updateZaza", "UPDATE", "chats", () => dataActions.updateZaza("c1", "New", true)],
    ["updateZazaSystemMessage", "UPDATE", "chats", () => dataActions.updateZazaSystemMessage("c1", "New")],
    ["deleteZaza", "UPDATE", "chats", () => dataActions.deleteZaza("c1")],
    ["createZaza", "INSERT", "chats", () => dataActions.createZaza("p1", "x", "y")],
    ["clearZazaContext", "INSERT", "threads", () => dataActions.clearZazaContext("c1", "c1")],
    ["createMessage", "INSERT", "messages", () => dataActions.createMessage("c1", "hi", "user", [projectDirFile("f")])],
    ["deleteMessage", "UPDATE", "messages", () => dataActions.deleteMessage("m1")],
    ["undoDeleteMessage", "UPDATE", "messages", () => dataActions.undoDeleteMessage("m1")],
  ] as const)("%s", async (_, operation, table, act) => {
    given({
      projects: [project("p1"), project("p2")],
      chats: [zaza("c1", "p1"), zaza("c2", "p2")],
      threads: [thread("c1", "c1")],
      messages: [message("m1", "c1", { deleted_at: null })],
    });
    settingsStore.setState({ activeZazaId: "c1" });
    const stored = everyRow();
    const before = dataStore.getState();
    backend.refuse(operation, table, "database is locked");
    await expect(act()).rejects.toBe("database is locked");
    expect(everyRow()).toEqual(stored);
    expect(dataStore.getState()).toBe(before);
    expect(settingsStore.getState().activeZazaId).toBe("c1");
    expect(errorLogs()).toEqual(['Database operation failed: ["database is locked"]']);
  });

  it("a chat's link to a directory the database does not hold is refused and only logged", async () => {
    given({ projects: [project("p1")], chats: [zaza("c1", "p1")] });
    dataActions.updateZazaProjectDirId("c1", "d1");
    await eventually(() => expect(errorLogs()).toContain('Error updating chat path: ["FOREIGN KEY constraint failed"]'));
    expect(rows("SELECT project_dir_id FROM chats")).toEqual([{ project_dir_id: null }]);
    expect(dataStore.getState().chats.c1.project_dir_id).toBeNull();
  });
});

describe("archive", () => {
  it("loadArchivedData answers what is archived, with the rows it lies in, and leaves the store alone", async () => {
    given({ projects: [project("p1")], chats: [zaza("c1", "p1")], threads: [thread("t1", "c1")], messages: [message("m1", "t1", { deleted_at: "2026-03-28 12:00:00" })] });
    const before = dataStore.getState();
    const data = await dataActions.loadArchivedData();
    expect(data.archivedMessages.map((m) => m.id)).toEqual(["m1"]);
    expect([data.archivedThreads, data.archivedChats, data.archivedProjects].map((list) => list.map((r) => r.id))).toEqual([["t1"], ["c1"], ["p1"]]);
    expect(dataStore.getState()).toBe(before);
  });
});

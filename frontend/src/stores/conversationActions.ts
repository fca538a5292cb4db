// Data store actions for the conversation tree: projects, chats, threads and messages.
//
// Every action writes the database first (always inside `withDatabase`) and changes the store
// only after that write succeeded; a row needed in memory is read back after its insert, so the
// store holds the database's own time stamps and converted flags. When an awaited write fails,
// the action stops and passes the error on (already logged by `withDatabase`), and the store
// shows nothing the database refused. A few follow-up writes are started without waiting (the
// attachments of a new message, the message copies of an edit, the deletion of a replaced
// thread); their failures reach only the log, and the store shows the change anyway.
//
// Deleting marks the store record with `deleted_at` = isoNow() while the database stamps its
// own time; undoing clears both. Script thread only; each store update is computed from the
// state current at that moment and published in one step.

import { logger } from "../lib/logger";
import { newId } from "../lib/ids";
import { isoNow } from "../lib/time";
import {
  DEFAULT_SYSTEM_MESSAGE,
  sqlCopyMessageAttachments,
  sqlCopyMessageTools,
  sqlCreateMessage,
  sqlCreateMessageAttachment,
  sqlCreateProjectWithZaza,
  sqlCreateThread,
  sqlCreateZaza,
  sqlDeleteMessageById,
  sqlDeleteProjectById,
  sqlDeleteThreadById,
  sqlDeleteZazaById,
  sqlGetMessageById,
  sqlGetProjectById,
  sqlGetThreadById,
  sqlGetZazaById,
  sqlLoadArchivedData,
  sqlUndoDeleteMessageById,
  sqlUndoDeleteProjectById,
  sqlUndoDeleteZazaById,
  sqlUpdateMessage,
  sqlUpdateProjectById,
  sqlUpdateZazaById,
  sqlUpdateZazaProjectDir,
  sqlUpdateZazaSystemMessage,
  withDatabase,
} from "../lib/sql";
import type { ArchivedData, Message, MessageAttachment, MessageTool, ProjectDirFile, Role, RowMap } from "../types/rows";
import { dataStore } from "./dataStore";
import { activeChatActions } from "./activeChat";
import { uiActions } from "./uiStore";

/** The name of a project's first chat. */
export const NEW_PROJECT_ZAZA_NAME = "Untitled";
/** What a copied chat's name ends with. */
export const COPY_SUFFIX = " (copy)";

/** A row the action has just written; its absence means the database lost it. */
function readBack<T>(row: T | null, table: string, id: string): T {
  if (row === null) throw new Error(`Row ${id} of ${table} was not found after it was written`);
  return row;
}

/** Replaces one record of a map (keeping its place) when the map holds it. */
function patched<T>(map: RowMap<T>, id: string, patch: Partial<T>): RowMap<T> {
  const record = map[id];
  return record === undefined ? map : { ...map, [id]: { ...record, ...patch } };
}

/** Messages in id order, which is creation order. */
function byIdOrder(messages: Message[]): Message[] {
  return [...messages].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/** Starts a write without waiting for it; a failure is logged (withDatabase logs it too). */
function startWrite(write: Promise<unknown>, failureLabel?: string): void {
  write.catch((e) => {
    if (failureLabel) logger.error(failureLabel, e);
  });
}

export const conversationActions = {
  // ---- projects ----

  /**
   * Creates a project and its first chat "Untitled" (with its thread) in one write, so that no
   * project is ever stored without a chat; the chat becomes active. Answers the project's id.
   */
  async createProject(name: string): Promise<string> {
    const id = newId();
    const zazaId = newId();
    const [project, zaza, thread] = await withDatabase(async (db) => {
      await sqlCreateProjectWithZaza(db, { id, name, zaza_id: zazaId, zaza_name: NEW_PROJECT_ZAZA_NAME, system_message: DEFAULT_SYSTEM_MESSAGE });
      const p = readBack(await sqlGetProjectById(db, { id }), "projects", id);
      const z = readBack(await sqlGetZazaById(db, { id: zazaId }), "chats", zazaId);
      const t = readBack(await sqlGetThreadById(db, { id: zazaId }), "threads", zazaId);
      return [p, z, t] as const;
    });
    dataStore.setState((s) => ({
      projects: { ...s.projects, [id]: project },
      chats: { ...s.chats, [zazaId]: zaza },
      threads: { ...s.threads, [zazaId]: thread },
    }));
    activeChatActions.setActiveZaza(zazaId);
    return id;
  },

  async updateProject(projectId: string, name: string, star: boolean): Promise<void> {
    await withDatabase((db) => sqlUpdateProjectById(db, { id: projectId, name, star }));
    dataStore.setState((s) => ({ projects: patched(s.projects, projectId, { name, star }) }));
  },

  /** Fails with "Cannot delete the last project" while at most one project is visible. */
  async deleteProject(projectId: string): Promise<void> {
    const visible = Object.values(dataStore.getState().projects).filter((p) => !p.deleted_at);
    if (visible.length <= 1) throw new Error("Cannot delete the last project");
    await withDatabase((db) => sqlDeleteProjectById(db, { id: projectId }));
    dataStore.setState((s) => ({ projects: patched(s.projects, projectId, { deleted_at: isoNow() }) }));
  },

  async undoDeleteProject(projectId: string): Promise<void> {
    await withDatabase((db) => sqlUndoDeleteProjectById(db, { id: projectId }));
    dataStore.setState((s) => ({ projects: patched(s.projects, projectId, { deleted_at: null }) }));
  },

  // ---- chats ----

  /** Creates a chat with its first thread (same id), makes it active, answers the id. */
  async createZaza(projectId: string, name: string, systemMessage: string): Promise<string> {
    const id = newId();
    const [zaza, thread] = await withDatabase(async (db) => {
      await sqlCreateZaza(db, { id, project_id: projectId, name, system_message: systemMessage });
      const z = readBack(await sqlGetZazaById(db, { id }), "chats", id);
      const t = readBack(await sqlGetThreadById(db, { id }), "threads", id);
      return [z, t] as const;
    });
    dataStore.setState((s) => ({ chats: { ...s.chats, [id]: zaza }, threads: { ...s.threads, [id]: thread } }));
    activeChatActions.setActiveZaza(id);
    return id;
  },

  async updateZaza(zazaId: string, name: string, star: boolean): Promise<void> {
    await withDatabase((db) => sqlUpdateZazaById(db, { id: zazaId, name, star }));
    dataStore.setState((s) => ({ chats: patched(s.chats, zazaId, { name, star }) }));
  },

  async updateZazaSystemMessage(zazaId: string, systemMessage: string): Promise<void> {
    await withDatabase((db) => sqlUpdateZazaSystemMessage(db, { id: zazaId, system_message: systemMessage }));
    dataStore.setState((s) => ({ chats: patched(s.chats, zazaId, { system_message: systemMessage }) }));
  },

  /**
   * Starts giving the chat the directory and returns at once; the store follows when the write
   * succeeded, and a failure is logged as "Error updating chat path:".
   */
  updateZazaProjectDirId(zazaId: string, projectDirId: string): void {
    startWrite(
      withDatabase((db) => sqlUpdateZazaProjectDir(db, { id: zazaId, project_dir_id: projectDirId })).then(() =>
        dataStore.setState((s) => ({ chats: patched(s.chats, zazaId, { project_dir_id: projectDirId }) })),
      ),
      "Error updating chat path:",
    );
  },

  /**
   * Fails with "Cannot delete the last chat" while at most one chat of all projects is live.
   * Afterwards the first other live chat in store order becomes active, whichever was active.
   */
  async deleteZaza(zazaId: string): Promise<void> {
    const live = Object.values(dataStore.getState().chats).filter((c) => !c.deleted_at);
    if (live.length <= 1) throw new Error("Cannot delete the last chat");
    await withDatabase((db) => sqlDeleteZazaById(db, { id: zazaId }));
    dataStore.setState((s) => ({ chats: patched(s.chats, zazaId, { deleted_at: isoNow() }) }));
    const next = live.find((c) => c.id !== zazaId);
    if (next) activeChatActions.setActiveZaza(next.id);
  },

  /** Restores the chat; the active chat stays as it is. */
  async undoDeleteZaza(zazaId: string): Promise<void> {
    await withDatabase((db) => sqlUndoDeleteZazaById(db, { id: zazaId }));
    dataStore.setState((s) => ({ chats: patched(s.chats, zazaId, { deleted_at: null }) }));
  },

  /**
   * Copies a chat into its project as "<name> (copy)" with its system message and directory,
   * plus a copy of its latest thread; the copy becomes active. Fails with "Zaza not found".
   */
  async cloneZaza(zazaId: string): Promise<string> {
    const source = dataStore.getState().chats[zazaId];
    if (!source) throw new Error("Zaza not found");
    const copyId = await conversationActions.createZaza(source.project_id, source.name + COPY_SUFFIX, source.system_message);
    if (source.project_dir_id) conversationActions.updateZazaProjectDirId(copyId, source.project_dir_id);
    const latest = activeChatActions.getLatestThreadByZazaId(zazaId);
    if (latest) await conversationActions.cloneThreadWithMessages(latest.id, copyId);
    return copyId;
  },

  // ---- threads ----

  /** Replaces the thread by a fresh empty one, which becomes active. */
  async clearZazaContext(zazaId: string, threadId: string): Promise<void> {
    const id = newId();
    const thread = await withDatabase(async (db) => {
      await sqlCreateThread(db, { id, zaza_id: zazaId, name: "" });
      return readBack(await sqlGetThreadById(db, { id }), "threads", id);
    });
    startWrite(withDatabase((db) => sqlDeleteThreadById(db, { id: threadId })), "Error deleting thread:");
    dataStore.setState((s) => ({
      threads: { ...patched(s.threads, threadId, { deleted_at: isoNow() }), [id]: thread },
    }));
    uiActions.setActiveThreadId(id);
  },

  /**
   * Starts editing a message: a new thread holding copies (text and role only) of the messages
   * written before the edited one, which replaces the old thread and becomes active. The caller
   * then sends the edited text into it. Answers the new thread's id.
   */
  async cloneThreadForEditing(messageId: string): Promise<string> {
    const state = dataStore.getState();
    const edited = state.messages[messageId];
    if (!edited) throw new Error(`Message ${messageId} not found`);
    const oldThread = state.threads[edited.thread_id];
    if (!oldThread) throw new Error(`Thread ${edited.thread_id} not found`);

    const id = newId();
    const thread = await withDatabase(async (db) => {
      await sqlCreateThread(db, { id, zaza_id: oldThread.zaza_id, name: oldThread.name });
      return readBack(await sqlGetThreadById(db, { id }), "threads", id);
    });

    // Identifiers order messages by creation exactly, also within one second (created_at
    // holds whole seconds only), so the cut-off compares them.
    const earlier = byIdOrder(
      Object.values(state.messages).filter(
        (m) => m.thread_id === oldThread.id && !m.deleted_at && m.id < edited.id,
      ),
    );
    const copies = earlier.map((m) => ({ ...m, id: newId(), thread_id: id }));
    for (const copy of copies) {
      startWrite(
        withDatabase((db) =>
          sqlCreateMessage(db, { id: copy.id, thread_id: copy.thread_id, content: copy.content, role: copy.role }),
        ),
      );
    }
    startWrite(withDatabase((db) => sqlDeleteThreadById(db, { id: oldThread.id })), "Error deleting thread:");

    dataStore.setState((s) => {
      const messages = { ...s.messages };
      for (const copy of copies) messages[copy.id] = copy;
      return { threads: { ...patched(s.threads, oldThread.id, { deleted_at: isoNow() }), [id]: thread }, messages };
    });
    uiActions.setActiveThreadId(id);
    return id;
  },

  /**
   * Copies a thread with its live messages, their attachments and tool calls into a chat.
   * The messages are written one after another; the active thread does not change.
   */
  async cloneThreadWithMessages(threadId: string, targetZazaId: string): Promise<string> {
    const state = dataStore.getState();
    const source = state.threads[threadId];
    if (!source) throw new Error(`Thread ${threadId} not found`);
    const sourceMessages = byIdOrder(Object.values(state.messages).filter((m) => m.thread_id === threadId && !m.deleted_at));

    const id = newId();
    const { thread, copies } = await withDatabase(async (db) => {
      await sqlCreateThread(db, { id, zaza_id: targetZazaId, name: source.name });
      const t = readBack(await sqlGetThreadById(db, { id }), "threads", id);
      const written: Array<{ message: Message; attachments: MessageAttachment[]; tools: MessageTool[] }> = [];
      for (const original of sourceMessages) {
        const copy = { ...original, id: newId(), thread_id: id };
        await sqlCreateMessage(db, { id: copy.id, thread_id: id, content: copy.content, role: copy.role });
        const link = { originalMessageId: original.id, copiedMessageId: copy.id };
        const attachments = await sqlCopyMessageAttachments(db, link);
        const tools = await sqlCopyMessageTools(db, link);
        written.push({ message: copy, attachments, tools });
      }
      return { thread: t, copies: written };
    });

    dataStore.setState((s) => {
      const messages = { ...s.messages };
      const messageAttachments = { ...s.messageAttachments };
      const messageTools = { ...s.messageTools };
      for (const { message, attachments, tools } of copies) {
        messages[message.id] = message;
        messageAttachments[message.id] = attachments;
        messageTools[message.id] = tools;
      }
      return { threads: { ...s.threads, [id]: thread }, messages, messageAttachments, messageTools };
    });
    return id;
  },

  // ---- messages ----

  /** One new attachment per file, for the message `messageId`. */
  mapProjectDirFilesToMessageAttachments(messageId: string, files: ProjectDirFile[]): MessageAttachment[] {
    return files.map((f) => ({
      id: newId(),
      message_id: messageId,
      absolute_path: f.absolute_path,
      name: f.name,
      ext: f.ext,
      is_dir: f.is_dir,
    }));
  },

  /** Stores a message with its attached files; answers the message as read back. */
  async createMessage(threadId: string, content: string, role: Role, files: ProjectDirFile[] = []): Promise<Message> {
    const id = newId();
    const attachments = conversationActions.mapProjectDirFilesToMessageAttachments(id, files);
    const message = await withDatabase(async (db) => {
      await sqlCreateMessage(db, { id, thread_id: threadId, content, role });
      return readBack(await sqlGetMessageById(db, { id }), "messages", id);
    });
    for (const attachment of attachments) {
      startWrite(withDatabase((db) => sqlCreateMessageAttachment(db, attachment)));
    }
    dataStore.setState((s) => ({
      messages: { ...s.messages, [id]: message },
      messageAttachments: { ...s.messageAttachments, [id]: attachments },
    }));
    return message;
  },

  /** Appends a chunk of a streamed reply to the message, in the store only. */
  streamMessage(messageId: string, chunk: string): void {
    dataStore.setState((s) => {
      const message = s.messages[messageId];
      if (!message) return {};
      return { messages: { ...s.messages, [messageId]: { ...message, content: message.content + chunk } } };
    });
  },

  /** Writes the message's current content (as the store holds it) to the database. */
  async streamMessageComplete(messageId: string): Promise<void> {
    const message = dataStore.getState().messages[messageId];
    if (!message) return;
    await withDatabase((db) => sqlUpdateMessage(db, { id: messageId, content: message.content }));
  },

  async deleteMessage(messageId: string): Promise<void> {
    await withDatabase((db) => sqlDeleteMessageById(db, { id: messageId }));
    dataStore.setState((s) => ({ messages: patched(s.messages, messageId, { deleted_at: isoNow() }) }));
  },

  async undoDeleteMessage(messageId: string): Promise<void> {
    await withDatabase((db) => sqlUndoDeleteMessageById(db, { id: messageId }));
    dataStore.setState((s) => ({ messages: patched(s.messages, messageId, { deleted_at: null }) }));
  },

  // ---- archive ----

  /** Reads everything archived; the store is not changed. */
  loadArchivedData(): Promise<ArchivedData> {
    return withDatabase((db) => sqlLoadArchivedData(db));
  },
};

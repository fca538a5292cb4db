// Database access: the front end's only path to the application database, through the shell's
// SQL plug-in (the command client's sqlLoad, sqlExecute and sqlSelect; nothing else calls them).
//
// Plug-in commands used:
//   plugin:sql|load    {db: DATABASE_URL}       -> the name to pass as `db` from then on
//   plugin:sql|execute {db, query, values}      -> [rowsAffected, lastInsertId] (ignored here)
//   plugin:sql|select  {db, query, values}      -> [{column: value, …}, …]
// A failed command rejects with SQLite's (or the plug-in's) error text.
//
// Binding: `$n` in a statement stands for values[n-1], in every statement of a text that holds
// two. A string binds as TEXT, null as NULL, a boolean as the TEXT "true" or "false". No number
// and no time is ever bound: every stored time comes from datetime('now') inside the statement.
//
// Flags: `star` is written as the integer 0 by the creating statements (the SQL literal false)
// and as the text "true"/"false" by the updates that bind it; `is_dir` of the attachment tables
// as the text "true"/"false"; the back end writes `is_dir` of project_dirs_files as an integer.
// A flag reads as true exactly when the stored value is the text "true" (`readFlag`), so 0,
// "false" and NULL all read false. Databases written so far rely on this rule: keep it.
//
// Every sql<Verb><Entity> function takes the database handle and, where it has arguments, one
// argument record; it first writes a debug log entry with its own name and that record. The
// data store calls them inside `withDatabase`, which logs and passes on any failure.
//
// The handle is opened on first use and kept for the life of the page; there is no lock, so two
// first calls may both load (both answers name the same database). Script thread only.

import { sqlExecute, sqlLoad, sqlSelect, type SqlRow, type SqlValue } from "./commands";
import { logger } from "./logger";
import { newId } from "./ids";
import type {
  ArchivedData,
  DocsRepo,
  Message,
  MessageAttachment,
  MessageTool,
  Project,
  ProjectDir,
  ProjectDirFile,
  RowGroups,
  RowMap,
  Thread,
  Zaza,
  ZazaAttachment,
} from "../types/rows";

/** The one database the front end opens; the shell preloads and migrates it at start-up. */
export const DATABASE_URL = "sqlite:tovrin_zaza.db";

/** The system message of the seeded chat, of new projects' chats and of "New Zaza". */
export const DEFAULT_SYSTEM_MESSAGE = "You are a helpful assistant";

/** The handle `plugin:sql|load` answered. */
export type Db = string;

type Row = SqlRow;

// ---- the handle and the wrapper ----

let handle: Db | null = null;

/** The database handle, loading it on first use. Rejects with the load's error text. */
export async function getDatabase(): Promise<Db> {
  if (handle !== null) return handle;
  const loaded = await sqlLoad(DATABASE_URL);
  handle = loaded;
  return loaded;
}

/** Empties the handle slot, as at page load (tests). */
export function forgetDatabaseHandle(): void {
  handle = null;
}

/**
 * Runs `operation` with the database handle and answers its result. Any failure (opening the
 * database or running the operation) is logged as "Database operation failed:" and passed on
 * unchanged.
 */
export async function withDatabase<T>(operation: (db: Db) => Promise<T>): Promise<T> {
  try {
    const db = await getDatabase();
    return await operation(db);
  } catch (e) {
    logger.error("Database operation failed:", e);
    throw e;
  }
}

async function execute(db: Db, query: string, values: SqlValue[] = []): Promise<void> {
  await sqlExecute(db, query, values);
}

async function select(db: Db, query: string, values: SqlValue[] = []): Promise<Row[]> {
  return sqlSelect(db, query, values);
}

// ---- reading rows ----

/** A stored flag as a boolean: true exactly for the text "true". */
export function readFlag(value: unknown): boolean {
  return value === "true";
}

const withStar = <T>(row: Row): T => ({ ...row, star: readFlag(row.star) }) as T;
const withIsDir = <T>(row: Row): T => ({ ...row, is_dir: readFlag(row.is_dir) }) as T;
const asIs = <T>(row: Row): T => row as T;

export const toProject = (row: Row): Project => withStar<Project>(row);
export const toZaza = (row: Row): Zaza => withStar<Zaza>(row);
export const toThread = (row: Row): Thread => withStar<Thread>(row);
export const toMessage = (row: Row): Message => withStar<Message>(row);
export const toMessageAttachment = (row: Row): MessageAttachment => withIsDir<MessageAttachment>(row);
export const toZazaAttachment = (row: Row): ZazaAttachment => withIsDir<ZazaAttachment>(row);
export const toProjectDirFile = (row: Row): ProjectDirFile => withIsDir<ProjectDirFile>(row);

function mapById<T extends { id: string }>(rows: Row[], convert: (row: Row) => T): RowMap<T> {
  const map: RowMap<T> = {};
  for (const row of rows) {
    const record = convert(row);
    map[record.id] = record;
  }
  return map;
}

function groupBy<T>(rows: Row[], key: string, convert: (row: Row) => T): RowGroups<T> {
  const groups: RowGroups<T> = {};
  for (const row of rows) {
    const owner = String(row[key]);
    (groups[owner] ??= []).push(convert(row));
  }
  return groups;
}

async function first<T>(db: Db, query: string, values: SqlValue[], convert: (row: Row) => T): Promise<T | null> {
  const rows = await select(db, query, values);
  return rows.length > 0 ? convert(rows[0]) : null;
}

// ---- projects ----

export async function sqlGetProjectById(db: Db, args: { id: string }): Promise<Project | null> {
  logger.debug("sqlGetProjectById", args);
  return first(db, "SELECT * FROM projects WHERE id = $1", [args.id], toProject);
}

/** The number of projects, deleted ones included. */
export async function sqlCountProjects(db: Db): Promise<number> {
  logger.debug("sqlCountProjects");
  const rows = await select(db, "SELECT COUNT(*) as count FROM projects");
  return Number(rows[0]?.count ?? 0);
}

export async function sqlGetAllProjects(db: Db): Promise<RowMap<Project>> {
  logger.debug("sqlGetAllProjects");
  return mapById(await select(db, "SELECT * FROM projects WHERE deleted_at IS NULL"), toProject);
}

/** The insert of a project whose id is `$<id>` and name `$<name>`. */
function insertProject(id: number, name: number): string {
  return `INSERT INTO projects (id, name, star, img, created_at, updated_at, deleted_at) VALUES ($${id}, $${name}, false, null, datetime('now'), datetime('now'), null)`;
}

export async function sqlCreateProject(db: Db, args: { id: string; name: string }): Promise<void> {
  logger.debug("sqlCreateProject", args);
  await execute(db, insertProject(1, 2), [args.id, args.name]);
}

/**
 * Inserts the project, its chat and the chat's first thread (as sqlCreateZaza does) in one
 * text, which the plug-in runs as one transaction: either all three rows are written or none.
 */
export async function sqlCreateProjectWithZaza(
  db: Db,
  args: { id: string; name: string; zaza_id: string; zaza_name: string; system_message: string },
): Promise<void> {
  logger.debug("sqlCreateProjectWithZaza", args);
  await execute(db, `${insertProject(2, 5)};\n${INSERT_ZAZA_AND_THREAD}`, [
    args.zaza_id,
    args.id,
    args.zaza_name,
    args.system_message,
    args.name,
  ]);
}

export async function sqlUpdateProjectById(db: Db, args: { id: string; name: string; star: boolean }): Promise<void> {
  logger.debug("sqlUpdateProjectById", args);
  await execute(db, "UPDATE projects SET name = $2, star = $3, updated_at = datetime('now') WHERE id = $1", [
    args.id,
    args.name,
    args.star,
  ]);
}

export async function sqlDeleteProjectById(db: Db, args: { id: string }): Promise<void> {
  logger.debug("sqlDeleteProjectById", args);
  await execute(db, "UPDATE projects SET deleted_at = datetime('now') WHERE id = $1", [args.id]);
}

export async function sqlUndoDeleteProjectById(db: Db, args: { id: string }): Promise<void> {
  logger.debug("sqlUndoDeleteProjectById", args);
  await execute(db, "UPDATE projects SET deleted_at = null WHERE id = $1", [args.id]);
}

// ---- chats ----

export async function sqlGetZazaById(db: Db, args: { id: string }): Promise<Zaza | null> {
  logger.debug("sqlGetZazaById", args);
  return first(db, "SELECT * FROM chats WHERE id = $1", [args.id], toZaza);
}

export async function sqlGetAllChats(db: Db): Promise<RowMap<Zaza>> {
  logger.debug("sqlGetAllChats");
  return mapById(await select(db, "SELECT * FROM chats WHERE deleted_at IS NULL"), toZaza);
}

// A chat ($1 id, $2 project, $3 name, $4 system message) and its first thread, which takes the
// chat's id and an empty name.
const INSERT_ZAZA_AND_THREAD =
  "INSERT INTO chats (id, project_id, name, star, system_message, created_at, updated_at) VALUES ($1, $2, $3, false, $4, datetime('now'), datetime('now'));\n" +
  "INSERT INTO threads (id, zaza_id, name, star, created_at, updated_at) VALUES ($1, $1, '', false, datetime('now'), datetime('now'));";

/** Inserts the chat and its first thread, which takes the chat's id and an empty name. */
export async function sqlCreateZaza(
  db: Db,
  args: { id: string; project_id: string; name: string; system_message: string },
): Promise<void> {
  logger.debug("sqlCreateZaza", args);
  await execute(db, INSERT_ZAZA_AND_THREAD, [args.id, args.project_id, args.name, args.system_message]);
}

export async function sqlUpdateZazaById(db: Db, args: { id: string; name: string; star: boolean }): Promise<void> {
  logger.debug("sqlUpdateZazaById", args);
  await execute(db, "UPDATE chats SET name = $2, star = $3, updated_at = datetime('now') WHERE id = $1", [
    args.id,
    args.name,
    args.star,
  ]);
}

export async function sqlUpdateZazaSystemMessage(db: Db, args: { id: string; system_message: string }): Promise<void> {
  logger.debug("sqlUpdateZazaSystemMessage", args);
  await execute(db, "UPDATE chats SET system_message = $2, updated_at = datetime('now') WHERE id = $1", [
    args.id,
    args.system_message,
  ]);
}

/**
 * Gives the chat a directory and the project too when it has none; with an empty
 * `project_dir_id`, clears the chat's directory and leaves the project's alone.
 */
export async function sqlUpdateZazaProjectDirById(
  db: Db,
  args: { id: string; project_id: string; project_dir_id: string | null },
): Promise<void> {
  logger.debug("sqlUpdateZazaProjectDirById", args);
  if (args.project_dir_id) {
    await execute(
      db,
      "UPDATE chats SET project_dir_id = $3, updated_at = datetime('now') WHERE id = $1;\n" +
        "UPDATE projects SET project_dir_id = $3, updated_at = datetime('now') WHERE id = $2 AND project_dir_id IS NULL;",
      [args.id, args.project_id, args.project_dir_id],
    );
  } else {
    await execute(db, "UPDATE chats SET project_dir_id = null, updated_at = datetime('now') WHERE id = $1;", [args.id]);
  }
}

export async function sqlUpdateZazaProjectDir(db: Db, args: { id: string; project_dir_id: string | null }): Promise<void> {
  logger.debug("sqlUpdateZazaProjectDir", args);
  await execute(db, "UPDATE chats SET project_dir_id = $2, updated_at = datetime('now') WHERE id = $1;", [
    args.id,
    args.project_dir_id,
  ]);
}

export async function sqlDeleteZazaById(db: Db, args: { id: string }): Promise<void> {
  logger.debug("sqlDeleteZazaById", args);
  await execute(db, "UPDATE chats SET deleted_at = datetime('now') WHERE id = $1", [args.id]);
}

export async function sqlUndoDeleteZazaById(db: Db, args: { id: string }): Promise<void> {
  logger.debug("sqlUndoDeleteZazaById", args);
  await execute(db, "UPDATE chats SET deleted_at = null WHERE id = $1", [args.id]);
}

// ---- threads ----

export async function sqlGetThreadById(db: Db, args: { id: string }): Promise<Thread | null> {
  logger.debug("sqlGetThreadById", args);
  return first(db, "SELECT * FROM threads WHERE id = $1", [args.id], toThread);
}

export async function sqlGetAllThreads(db: Db): Promise<RowMap<Thread>> {
  logger.debug("sqlGetAllThreads");
  return mapById(await select(db, "SELECT * FROM threads WHERE deleted_at IS NULL"), toThread);
}

export async function sqlCreateThread(db: Db, args: { id: string; zaza_id: string; name: string }): Promise<void> {
  logger.debug("sqlCreateThread", args);
  await execute(
    db,
    "INSERT INTO threads (id, zaza_id, name, star, created_at, updated_at) VALUES ($1, $2, $3, false, datetime('now'), datetime('now'));",
    [args.id, args.zaza_id, args.name],
  );
}

export async function sqlDeleteThreadById(db: Db, args: { id: string }): Promise<void> {
  logger.debug("sqlDeleteThreadById", args);
  await execute(db, "UPDATE threads SET deleted_at = datetime('now') WHERE id = $1", [args.id]);
}

// ---- messages ----

export async function sqlGetAllMessages(db: Db): Promise<RowMap<Message>> {
  logger.debug("sqlGetAllMessages");
  return mapById(await select(db, "SELECT * FROM messages WHERE deleted_at IS NULL"), toMessage);
}

export async function sqlGetMessageById(db: Db, args: { id: string }): Promise<Message | null> {
  logger.debug("sqlGetMessageById", args);
  return first(db, "SELECT * FROM messages WHERE id = $1", [args.id], toMessage);
}

export async function sqlCreateMessage(
  db: Db,
  args: { id: string; thread_id: string; content: string; role: string },
): Promise<void> {
  logger.debug("sqlCreateMessage", args);
  await execute(
    db,
    "INSERT INTO messages (id, thread_id, content, role, star, created_at, updated_at) VALUES ($1, $2, $3, $4, false, datetime('now'), datetime('now'));",
    [args.id, args.thread_id, args.content, args.role],
  );
}

export async function sqlUpdateMessage(db: Db, args: { id: string; content: string }): Promise<void> {
  logger.debug("sqlUpdateMessage", args);
  await execute(db, "UPDATE messages SET content = $2, updated_at = datetime('now') WHERE id = $1", [
    args.id,
    args.content,
  ]);
}

export async function sqlDeleteMessageById(db: Db, args: { id: string }): Promise<void> {
  logger.debug("sqlDeleteMessageById", args);
  await execute(db, "UPDATE messages SET deleted_at = datetime('now') WHERE id = $1", [args.id]);
}

export async function sqlUndoDeleteMessageById(db: Db, args: { id: string }): Promise<void> {
  logger.debug("sqlUndoDeleteMessageById", args);
  await execute(db, "UPDATE messages SET deleted_at = null WHERE id = $1", [args.id]);
}

/**
 * Everything the archive shows: messages deleted themselves or lying in a deleted thread or
 * chat (newest first), the deleted threads plus the threads of those messages, and every chat
 * and project, deleted or not.
 */
export async function sqlLoadArchivedData(db: Db): Promise<ArchivedData> {
  logger.debug("sqlLoadArchivedData");
  const messages = await select(
    db,
    "SELECT m.* FROM messages m LEFT JOIN threads t on m.thread_id = t.id LEFT JOIN chats c on t.zaza_id = c.id WHERE m.deleted_at IS NOT NULL OR t.deleted_at IS NOT NULL OR c.deleted_at IS NOT NULL ORDER BY id DESC",
  );
  const threads = await select(db, "SELECT * FROM threads WHERE deleted_at IS NOT NULL ORDER BY id DESC");
  const chats = await select(db, "SELECT * FROM chats ORDER BY id DESC");
  const projects = await select(db, "SELECT * FROM projects ORDER BY id DESC");

  const deletedThreadIds = new Set(threads.map((t) => String(t.id)));
  const missing = [...new Set(messages.map((m) => String(m.thread_id)))].filter((id) => !deletedThreadIds.has(id));
  let liveThreads: Row[] = [];
  if (missing.length > 0) {
    const placeholders = missing.map((_, i) => `$${i + 1}`).join(", ");
    liveThreads = await select(db, `SELECT * FROM threads WHERE id IN (${placeholders})`, missing);
  }

  return {
    archivedMessages: messages.map(toMessage),
    archivedThreads: [...threads, ...liveThreads].map(toThread),
    archivedChats: chats.map(toZaza),
    archivedProjects: projects.map(toProject),
  };
}

// ---- project directories and their files ----

export async function sqlCreateProjectDir(db: Db, args: { id: string; path: string }): Promise<void> {
  logger.debug("sqlCreateProjectDir", args);
  await execute(db, "INSERT INTO project_dirs (id, path, created_at) VALUES ($1, $2, datetime('now'));", [
    args.id,
    args.path,
  ]);
}

export async function sqlGetAllProjectDirs(db: Db): Promise<RowMap<ProjectDir>> {
  logger.debug("sqlGetAllProjectDirs");
  return mapById(await select(db, "SELECT * FROM project_dirs"), asIs<ProjectDir>);
}

/** The id of the directory row with this path, or null. */
export async function sqlGetProjectDirIdByPath(db: Db, args: { path: string }): Promise<string | null> {
  logger.debug("sqlGetProjectDirIdByPath", args);
  const rows = await select(db, "SELECT id FROM project_dirs WHERE path = $1", [args.path]);
  return rows.length > 0 ? String(rows[0].id) : null;
}

export async function sqlGetProjectDirById(db: Db, args: { id: string }): Promise<ProjectDir | null> {
  logger.debug("sqlGetProjectDirById", args);
  return first(db, "SELECT * FROM project_dirs WHERE id = $1", [args.id], asIs<ProjectDir>);
}

/**
 * Up to 10 listed files (never directories) of the directory whose relative path contains the
 * query. A query with blanks counts as its first two blank-separated pieces, either of which may
 * match; pieces are bound as they are, so % and _ act as LIKE wildcards. An empty query answers
 * an empty list without asking the database.
 */
export async function sqlSearchFilesByQuery(
  db: Db,
  args: { project_dir_id: string; query: string },
): Promise<ProjectDirFile[]> {
  logger.debug("sqlSearchFilesByQuery", args);
  if (args.query === "") return [];
  let rows: Row[];
  if (args.query.includes(" ")) {
    const pieces = args.query.split(" ");
    rows = await select(
      db,
      "SELECT * FROM project_dirs_files WHERE project_dir_id = $1 AND is_dir = 0 AND (path LIKE '%' || $2 || '%' OR path LIKE '%' || $3 || '%') LIMIT 10",
      [args.project_dir_id, pieces[0], pieces[1]],
    );
  } else {
    rows = await select(
      db,
      "SELECT * FROM project_dirs_files WHERE project_dir_id = $1 AND is_dir = 0 AND path LIKE '%' || $2 || '%' LIMIT 10",
      [args.project_dir_id, args.query],
    );
  }
  return rows.map(toProjectDirFile);
}

// ---- message attachments ----

export async function sqlGetAllMessageAttachments(db: Db): Promise<RowGroups<MessageAttachment>> {
  logger.debug("sqlGetAllMessageAttachments");
  const rows = await select(
    db,
    "SELECT ma.* FROM message_attachments ma JOIN messages m on m.id = ma.message_id JOIN threads t on m.thread_id = t.id JOIN chats c on t.zaza_id = c.id WHERE m.deleted_at IS NULL AND t.deleted_at IS NULL AND c.deleted_at IS NULL",
  );
  return groupBy(rows, "message_id", toMessageAttachment);
}

export async function sqlCreateMessageAttachment(
  db: Db,
  args: { id: string; message_id: string; absolute_path: string; name: string; ext: string | null; is_dir: boolean },
): Promise<void> {
  logger.debug("sqlCreateMessageAttachment", args);
  await execute(
    db,
    "INSERT INTO message_attachments (id, message_id, absolute_path, name, ext, is_dir) VALUES ($1, $2, $3, $4, $5, $6);",
    [args.id, args.message_id, args.absolute_path, args.name, args.ext, args.is_dir],
  );
}

/**
 * Copies every attachment of one message to another, each with a new id; the inserts run
 * together and the call fails as soon as one fails. Answers the copies, converted.
 */
export async function sqlCopyMessageAttachments(
  db: Db,
  args: { originalMessageId: string; copiedMessageId: string },
): Promise<MessageAttachment[]> {
  logger.debug("sqlCopyMessageAttachments", args);
  const rows = await select(db, "SELECT * FROM message_attachments WHERE message_id = $1", [args.originalMessageId]);
  if (rows.length === 0) return [];
  const copies = rows.map((row) => toMessageAttachment({ ...row, id: newId(), message_id: args.copiedMessageId }));
  await Promise.all(copies.map((copy) => sqlCreateMessageAttachment(db, copy)));
  return copies;
}

// ---- chat attachments ----

export async function sqlGetAllZazaAttachments(db: Db): Promise<RowGroups<ZazaAttachment>> {
  logger.debug("sqlGetAllZazaAttachments");
  const rows = await select(
    db,
    "SELECT ca.* FROM zaza_attachments ca JOIN chats c on c.id = ca.zaza_id WHERE c.deleted_at IS NULL",
  );
  return groupBy(rows, "zaza_id", toZazaAttachment);
}

export async function sqlCreateZazaAttachment(
  db: Db,
  args: { id: string; zaza_id: string; absolute_path: string; name: string; ext: string | null; is_dir: boolean },
): Promise<void> {
  logger.debug("sqlCreateZazaAttachment", args);
  await execute(
    db,
    "INSERT INTO zaza_attachments (id, zaza_id, absolute_path, name, ext, is_dir) VALUES ($1, $2, $3, $4, $5, $6);",
    [args.id, args.zaza_id, args.absolute_path, args.name, args.ext, args.is_dir],
  );
}

/** Removes every attachment of the chat whose id is `id`. */
export async function sqlDeleteZazaAttachmentByZazaId(db: Db, args: { id: string }): Promise<void> {
  logger.debug("sqlDeleteZazaAttachmentByZazaId", args);
  await execute(db, "DELETE FROM zaza_attachments WHERE zaza_id = $1", [args.id]);
}

// ---- documentation repositories ----

/** The repository row; fails with "DocsRepo with id <id> not found" when there is none. */
export async function sqlGetDocsRepoById(db: Db, args: { id: string }): Promise<DocsRepo> {
  logger.debug("sqlGetDocsRepoById", args);
  const repo = await first(db, "SELECT * FROM docs_repos WHERE id = $1", [args.id], asIs<DocsRepo>);
  if (!repo) throw new Error(`DocsRepo with id ${args.id} not found`);
  return repo;
}

/** Every repository, newest id first. */
export async function sqlGetAllDocsRepos(db: Db): Promise<RowMap<DocsRepo>> {
  logger.debug("sqlGetAllDocsRepos");
  return mapById(await select(db, "SELECT * FROM docs_repos ORDER BY id DESC"), asIs<DocsRepo>);
}

/** Inserts the repository with the status "pending". */
export async function sqlCreateDocsRepo(db: Db, args: { id: string; url: string; dir: string | null }): Promise<void> {
  logger.debug("sqlCreateDocsRepo", args);
  await execute(
    db,
    "INSERT INTO docs_repos (id, url, dir, status, created_at) VALUES ($1, $2, $3, 'pending', datetime('now'));",
    [args.id, args.url, args.dir],
  );
}

export async function sqlDeleteDocsRepoById(db: Db, args: { id: string }): Promise<void> {
  logger.debug("sqlDeleteDocsRepoById", args);
  await execute(db, "DELETE FROM docs_repos WHERE id = $1", [args.id]);
}

// ---- tool calls of messages ----

export async function sqlGetAllMessageTools(db: Db): Promise<RowGroups<MessageTool>> {
  logger.debug("sqlGetAllMessageTools");
  const rows = await select(
    db,
    "SELECT mt.* FROM message_tools mt JOIN messages m on m.id = mt.message_id JOIN threads t on m.thread_id = t.id JOIN chats c on t.zaza_id = c.id WHERE m.deleted_at IS NULL AND t.deleted_at IS NULL AND c.deleted_at IS NULL",
  );
  return groupBy(rows, "message_id", asIs<MessageTool>);
}

export async function sqlCreateMessageTool(
  db: Db,
  args: { id: string; message_id: string; call_id: string | null; tool_id: string; tool_args: string },
): Promise<void> {
  logger.debug("sqlCreateMessageTool", args);
  await execute(
    db,
    "INSERT INTO message_tools (id, message_id, call_id, tool_id, tool_args, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, datetime('now'), datetime('now'));",
    [args.id, args.message_id, args.call_id, args.tool_id, args.tool_args],
  );
}

/** The tool-call row; fails with "MessageTool with id <id> not found" when there is none. */
export async function sqlGetMessageToolById(db: Db, args: { id: string }): Promise<MessageTool> {
  logger.debug("sqlGetMessageToolById", args);
  const tool = await first(db, "SELECT * FROM message_tools WHERE id = $1", [args.id], asIs<MessageTool>);
  if (!tool) throw new Error(`MessageTool with id ${args.id} not found`);
  return tool;
}

export async function sqlUpdateMessageToolById(
  db: Db,
  args: { id: string; success: string | null; error: string | null },
): Promise<void> {
  logger.debug("sqlUpdateMessageToolById", args);
  await execute(
    db,
    "UPDATE message_tools SET response_success = $2, response_error = $3, updated_at = datetime('now') WHERE id = $1;",
    [args.id, args.success, args.error],
  );
}

/**
 * Copies every tool call of one message to another, each with a new id and the source's result
 * and error; the copies are written together and the call fails as soon as one write fails.
 * Answers the copies as read (they keep the source rows' time stamps).
 */
export async function sqlCopyMessageTools(
  db: Db,
  args: { originalMessageId: string; copiedMessageId: string },
): Promise<MessageTool[]> {
  logger.debug("sqlCopyMessageTools", args);
  const rows = await select(db, "SELECT * FROM message_tools WHERE message_id = $1", [args.originalMessageId]);
  if (rows.length === 0) return [];
  const copies = rows.map((row) => ({ ...row, id: newId(), message_id: args.copiedMessageId }) as MessageTool);
  await Promise.all(
    copies.map(async (copy) => {
      await sqlCreateMessageTool(db, {
        id: copy.id,
        message_id: copy.message_id,
        call_id: copy.call_id,
        tool_id: copy.tool_id,
        tool_args: copy.tool_args,
      });
      await sqlUpdateMessageToolById(db, {
        id: copy.id,
        success: copy.response_success,
        error: copy.response_error,
      });
    }),
  );
  return copies;
}

// The rows of the application database as the data store holds them.
//
// One record per table row, fields in column order. Flags (`star`, `is_dir`) are booleans,
// converted on read (see lib/sql.ts: a flag is set exactly when the stored value is the text
// "true"). Times are text as SQLite's datetime('now') writes them ("YYYY-MM-DD HH:MM:SS",
// UTC, no zone; read them with lib/time.ts), except `deleted_at` marks set in memory, which
// are ISO 8601 texts; readers only test whether `deleted_at` is set.

export type Role = "user" | "assistant";

export interface Project {
  id: string;
  project_dir_id: string | null;
  name: string;
  star: boolean;
  img: string | null; // carried, never read
  created_at: string;
  updated_at: string;
  deleted_at: string | null;
}

/** A chat of a project, with its system message. */
export interface Zaza {
  id: string;
  project_id: string;
  project_dir_id: string | null;
  name: string;
  star: boolean;
  system_message: string;
  created_at: string;
  updated_at: string;
  deleted_at: string | null;
}

/** A line of conversation inside a chat; a chat's first thread has the chat's id. */
export interface Thread {
  id: string;
  zaza_id: string;
  name: string;
  star: boolean;
  created_at: string;
  updated_at: string;
  deleted_at: string | null;
}

export interface Message {
  id: string;
  thread_id: string;
  star: boolean;
  content: string;
  role: Role;
  created_at: string;
  updated_at: string;
  deleted_at: string | null;
}

/** A directory on disk that chats and projects point to. The listing writes the last two. */
export interface ProjectDir {
  id: string;
  path: string;
  created_at: string;
  is_indexing: unknown;
  indexed_at: string | null;
}

export interface MessageAttachment {
  id: string;
  message_id: string;
  absolute_path: string;
  name: string;
  ext: string | null;
  is_dir: boolean;
}

/** A file attached to a chat as a whole. */
export interface ZazaAttachment {
  id: string;
  zaza_id: string;
  absolute_path: string;
  name: string;
  ext: string | null;
  is_dir: boolean;
}

/** One tool call made by the model in an assistant message, with its outcome. */
export interface MessageTool {
  id: string;
  message_id: string;
  call_id: string | null;
  tool_id: string; // the tool's name as the model called it
  tool_args: string; // JSON text of the arguments
  response_success: string | null;
  response_error: string | null;
  created_at: string;
  updated_at: string;
  deleted_at: string | null;
}

/**
 * A documentation repository. `status` is the stored word ("pending", "Cloning", "Fetching",
 * "Indexing", "ready", "Error") or one the front end sets in memory while it runs a clone
 * ("indexing", "ready", "error").
 */
export interface DocsRepo {
  id: string;
  url: string;
  dir: string | null;
  status: string;
  last_indexed_at: string | null;
  error_message: string | null;
  created_at: string;
}

/** A listed file of a project directory, as the file search answers it; not kept in the store. */
export interface ProjectDirFile {
  id: string;
  project_dir_id: string;
  path: string; // relative to the directory
  absolute_path: string;
  name: string;
  ext: string | null;
  is_dir: boolean;
  size_bytes: number | null;
  last_modified: string;
}

/**
 * Rows keyed by id, in the order they were first added; replacing a row keeps its place.
 * Plain objects keep insertion order for keys that are not array indexes, which UUIDs never are.
 */
export type RowMap<T> = Record<string, T>;

/** Rows grouped by an owner id, each list in the order the database returned it. */
export type RowGroups<T> = Record<string, T[]>;

/** What the archive reads: everything deleted, and the chats and projects to place it in. */
export interface ArchivedData {
  archivedMessages: Message[];
  archivedThreads: Thread[];
  archivedChats: Zaza[];
  archivedProjects: Project[];
}

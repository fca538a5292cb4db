// The typed command client: one function per command the front end sends, with its arguments
// and reply typed. It is the only module that imports the command bridge (lib/backend.ts), so
// command names appear nowhere else.
//
// The application's own commands (answered by the back end's dispatcher):
//   indexFiles                 index_files                {id, pathStr}              -> null
//   deleteDocsRepo             delete_docs_repo           {id}                       -> null
//   searchRepository           search_repository          {repoId, query}            -> SearchResult[]
//   searchRepositoryContent    search_repository_content  {repoId, query}            -> SearchResultWithContent[]
//   cloneAndIndexRepository    clone_and_index_repository {repoId, url, dir?}        -> null
//   validateGitRepoUrl         validate_git_repo_url      {url}                      -> null
//   mcpClientLaunch            mcp_client_launch          {clientId, command, args}  -> null
//   mcpClientListTools         mcp_client_list_tools      {clientId}                 -> McpTool[]
//   mcpClientCallTool          mcp_client_call_tool       {serverId, toolName, arguments} -> JSON
//   mcpClientRemove            mcp_client_remove          {clientId}                 -> null
// The shell's plug-in commands ("plugin:<plug-in>|<command>"):
//   sqlLoad / sqlExecute / sqlSelect        plugin:sql|load, execute, select
//   fileExists / readTextFile               plugin:fs|exists, read_text_file
//   openDialog                              plugin:dialog|open
//   getCredential / setCredential / deleteCredential / credentialStatus
//                                           plugin:credentials|get, set, delete, status
//   reportPageReady                         plugin:page|ready (the shell's own plug-in)
//   reportPageResponsiveness                plugin:page|responsiveness (the same plug-in)
//
// Every function rejects with the back end's (or the shell's) error text, as the bridge does.
// API keys pass through the credential functions only and never into a log or an error text.
// Script thread only; calls may be in flight together and settle in any order.

import { invoke } from "./backend";

// ---- the application's commands ----

/** One hit of a documentation search. */
export interface SearchResult {
  path: string;
  title: string;
  score: number;
}

/** A hit with the whole text of its file. */
export interface SearchResultWithContent extends SearchResult {
  content: string;
}

/** An MCP tool as `mcp_client_list_tools` answers it. */
export interface McpTool {
  name: string;
  description?: string;
  inputSchema?: Record<string, unknown>;
}

/** Lists the directory `pathStr` into the `project_dirs` row `id`; resolves when it is done. */
export async function indexFiles(id: string, pathStr: string): Promise<void> {
  await invoke("index_files", { id, pathStr });
}

/** Removes a documentation repository's checkout and index. */
export async function deleteDocsRepo(id: string): Promise<void> {
  await invoke("delete_docs_repo", { id });
}

/** The best hits of `query` in a documentation repository. */
export function searchRepository(repoId: string, query: string): Promise<SearchResult[]> {
  return invoke<SearchResult[]>("search_repository", { repoId, query });
}

/** The best hits of `query` with their files' texts. */
export function searchRepositoryContent(repoId: string, query: string): Promise<SearchResultWithContent[]> {
  return invoke<SearchResultWithContent[]>("search_repository_content", { repoId, query });
}

/** Clones (or fetches) and indexes a documentation repository; `dir` is its start directory. */
export async function cloneAndIndexRepository(repoId: string, url: string, dir?: string | null): Promise<void> {
  await invoke("clone_and_index_repository", dir === undefined ? { repoId, url } : { repoId, url, dir });
}

/** Resolves when `url` names a Git repository that can be fetched. */
export async function validateGitRepoUrl(url: string): Promise<void> {
  await invoke("validate_git_repo_url", { url });
}

/** Starts the MCP server `clientId` (`command` with `args`); succeeds at once when it runs. */
export async function mcpClientLaunch(clientId: string, command: string, args: string[]): Promise<void> {
  await invoke("mcp_client_launch", { clientId, command, args });
}

/** The tools of the running MCP server `clientId` (null from the back end reads as none). */
export async function mcpClientListTools(clientId: string): Promise<McpTool[]> {
  return (await invoke<McpTool[] | null>("mcp_client_list_tools", { clientId })) ?? [];
}

/** Runs a tool of the MCP server `serverId`; `args` is an object or null. Answers the reply. */
export function mcpClientCallTool(serverId: string, toolName: string, args: unknown): Promise<unknown> {
  return invoke<unknown>("mcp_client_call_tool", { serverId, toolName, arguments: args });
}

/** Stops the MCP server `clientId`. */
export async function mcpClientRemove(clientId: string): Promise<void> {
  await invoke("mcp_client_remove", { clientId });
}

// ---- the SQL plug-in ----

/** A row of a select: column name to value. */
export type SqlRow = Record<string, unknown>;
export type SqlValue = string | boolean | null;

/** Opens the database `url`; answers the name to pass as `db` from then on. */
export function sqlLoad(url: string): Promise<string> {
  return invoke<string>("plugin:sql|load", { db: url });
}

/** Runs a statement (the plug-in's answer, rows affected and last id, is not used). */
export async function sqlExecute(db: string, query: string, values: SqlValue[]): Promise<void> {
  await invoke("plugin:sql|execute", { db, query, values });
}

/** The rows of a query. */
export async function sqlSelect(db: string, query: string, values: SqlValue[]): Promise<SqlRow[]> {
  return (await invoke<SqlRow[] | null>("plugin:sql|select", { db, query, values })) ?? [];
}

// ---- the file-system plug-in ----

/** Whether a file exists at `path`. */
export async function fileExists(path: string): Promise<boolean> {
  return (await invoke<unknown>("plugin:fs|exists", { path })) === true;
}

function bytesOf(reply: unknown): Uint8Array {
  if (reply instanceof ArrayBuffer) return new Uint8Array(reply);
  if (ArrayBuffer.isView(reply)) return new Uint8Array(reply.buffer, reply.byteOffset, reply.byteLength);
  if (Array.isArray(reply)) return Uint8Array.from(reply as number[]);
  if (typeof reply === "string") return new TextEncoder().encode(reply);
  throw new Error("The file-system plug-in answered something that is not file content");
}

/**
 * The text of the file at `path`. The plug-in answers the bytes (a list of byte values or an
 * ArrayBuffer), decoded here as UTF-8: invalid sequences become U+FFFD and a leading byte-order
 * mark is dropped.
 */
export async function readTextFile(path: string): Promise<string> {
  const reply = await invoke<unknown>("plugin:fs|read_text_file", { path });
  return new TextDecoder("utf-8").decode(bytesOf(reply));
}

// ---- the dialog plug-in ----

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
}

/** Shows the system's open dialog; answers what the user chose (null when cancelled). */
export function openDialog(options: OpenDialogOptions): Promise<unknown> {
  return invoke<unknown>("plugin:dialog|open", { options });
}

// ---- the credentials plug-in (one key per provider id) ----

export interface CredentialStatus {
  /** False when no system keyring answers: keys then live in memory for this run only. */
  persistent: boolean;
  /** What to tell the user when keys are not kept, else null. */
  notice: string | null;
}

/** The stored key of `provider`, or null when there is none. */
export async function getCredential(provider: string): Promise<string | null> {
  const key = await invoke<unknown>("plugin:credentials|get", { provider });
  return typeof key === "string" ? key : null;
}

/** Stores `key` as the key of `provider`, replacing any earlier one. */
export async function setCredential(provider: string, key: string): Promise<void> {
  await invoke("plugin:credentials|set", { provider, key });
}

/** Removes the key of `provider`; succeeds when there was none. */
export async function deleteCredential(provider: string): Promise<void> {
  await invoke("plugin:credentials|delete", { provider });
}

/** Whether keys outlive this run, and the notice to show when they do not. */
export async function credentialStatus(): Promise<CredentialStatus> {
  const s = await invoke<Partial<CredentialStatus> | null>("plugin:credentials|status");
  return {
    persistent: s?.persistent !== false,
    notice: typeof s?.notice === "string" && s.notice !== "" ? s.notice : null,
  };
}

// ---- the shell's page report ----

/** The page's clock readings when it became ready: milliseconds since its navigation began. */
export interface PageReadyReport {
  drawnMs: number;
  usableMs: number;
  /** The navigation's start, in milliseconds since the Unix epoch. */
  timeOriginMs: number;
}

/** Tells the shell that the real interface is drawn and takes input; the shell logs it. */
export async function reportPageReady(report: PageReadyReport): Promise<void> {
  await invoke("plugin:page|ready", { ...report });
}

/** The page's clock readings of its first seconds (lib/pageResponsiveness.ts). */
export interface PageResponsivenessReport {
  firstFrameMs: number;
  answeredMs: number;
  longestGapMs: number;
  watchedMs: number;
  /** The navigation's start, in milliseconds since the Unix epoch. */
  timeOriginMs: number;
}

/** Tells the shell how soon the page answered its first press and how long its frames paused; the shell logs it. */
export async function reportPageResponsiveness(report: PageResponsivenessReport): Promise<void> {
  await invoke("plugin:page|responsiveness", { ...report });
}

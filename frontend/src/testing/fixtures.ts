// Small row builders and a store reset for unit tests. Rows come as the store holds them
// (flags as booleans); `stored…` variants give the database's form for a recording backend.

import { vi } from "vitest";
import type { DocsRepo, Message, MessageAttachment, MessageTool, Project, ProjectDirFile, Thread, Zaza, ZazaAttachment } from "../types/rows";
import { dataStore, emptyDataState } from "../stores/dataStore";
import { settingsStore } from "../stores/settingsStore";
import { uiStore } from "../stores/uiStore";
import { logStore } from "../stores/logStore";

export const T0 = "2026-03-28 14:05:09";

export function project(id: string, over: Partial<Project> = {}): Project {
  return { id, project_dir_id: null, name: `Project ${id}`, star: false, img: null, created_at: T0, updated_at: T0, deleted_at: null, ...over };
}

export function zaza(id: string, projectId: string, over: Partial<Zaza> = {}): Zaza {
  return {
    id,
    project_id: projectId,
    project_dir_id: null,
    name: `Chat ${id}`,
    star: false,
    system_message: "You are a helpful assistant",
    created_at: T0,
    updated_at: T0,
    deleted_at: null,
    ...over,
  };
}

export function thread(id: string, zazaId: string, over: Partial<Thread> = {}): Thread {
  return { id, zaza_id: zazaId, name: "", star: false, created_at: T0, updated_at: T0, deleted_at: null, ...over };
}

export function message(id: string, threadId: string, over: Partial<Message> = {}): Message {
  return { id, thread_id: threadId, star: false, content: `text ${id}`, role: "user", created_at: T0, updated_at: T0, deleted_at: null, ...over };
}

export function messageAttachment(id: string, messageId: string, over: Partial<MessageAttachment> = {}): MessageAttachment {
  return { id, message_id: messageId, absolute_path: `/work/${id}.ts`, name: `${id}.ts`, ext: "ts", is_dir: false, ...over };
}

export function zazaAttachment(id: string, zazaId: string, over: Partial<ZazaAttachment> = {}): ZazaAttachment {
  return { id, zaza_id: zazaId, absolute_path: `/work/${id}.ts`, name: `${id}.ts`, ext: "ts", is_dir: false, ...over };
}

export function messageTool(id: string, messageId: string, over: Partial<MessageTool> = {}): MessageTool {
  return {
    id,
    message_id: messageId,
    call_id: `call_${id}`,
    tool_id: "echo",
    tool_args: "{}",
    response_success: null,
    response_error: null,
    created_at: T0,
    updated_at: T0,
    deleted_at: null,
    ...over,
  };
}

export function docsRepo(id: string, over: Partial<DocsRepo> = {}): DocsRepo {
  return { id, url: `https://example.test/owner/${id}.git`, dir: null, status: "ready", last_indexed_at: null, error_message: null, created_at: T0, ...over };
}

export function projectDirFile(id: string, over: Partial<ProjectDirFile> = {}): ProjectDirFile {
  return {
    id,
    project_dir_id: "dir",
    path: `src/${id}.ts`,
    absolute_path: `/work/src/${id}.ts`,
    name: `${id}.ts`,
    ext: "ts",
    is_dir: false,
    size_bytes: 10,
    last_modified: "1774706709",
    ...over,
  };
}

/** A record in its stored form: booleans become the texts the database holds. */
export function stored<T extends object>(row: T): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(row)) out[k] = typeof v === "boolean" ? String(v) : v;
  return out;
}

/** Every store back to its page-load state. */
export function resetStores(): void {
  dataStore.setState(emptyDataState(), true);
  settingsStore.setState({ activeZazaId: null });
  uiStore.setState({ activeThreadId: null });
  logStore.setState({ logs: [], logsEnabled: true });
}

/** Puts records into the data store, keyed by id, in the order given. */
export function byId<T extends { id: string }>(...records: T[]): Record<string, T> {
  return Object.fromEntries(records.map((r) => [r.id, r]));
}

/**
 * jsdom has no media queries, and the toaster and the theme ask for the colour scheme: a
 * matchMedia that matches nothing (a light scheme). `vi.unstubAllGlobals()` removes it.
 */
export function stubMatchMedia(): void {
  vi.stubGlobal("matchMedia", (media: string) => ({
    matches: false,
    media,
    addEventListener() {},
    removeEventListener() {},
    addListener() {},
    removeListener() {},
  }));
}

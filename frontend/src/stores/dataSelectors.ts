// The read side of the data store for views.
//
// Each `dataSelectors` member but `getAttachmentsByZazaId` is a React hook: it subscribes the
// calling view to the part of the store it reads, and its answer keeps its identity until that
// part changes (lists are recomputed only when their source map or argument changes). The pure
// `select…` functions behind them take a state and are what non-view code and tests use.

import { useMemo } from "react";
import { storedTimeMs } from "../lib/time";
import type { DocsRepo, Message, MessageAttachment, MessageTool, Project, ProjectDir, RowMap, Thread, Zaza, ZazaAttachment } from "../types/rows";
import { dataStore } from "./dataStore";

const EMPTY: readonly never[] = Object.freeze([]);
function empty<T>(): T[] {
  return EMPTY as unknown as T[];
}

/** Live records, starred ones first, otherwise in map order (the sort is stable). */
function starredFirst<T extends { star: boolean; deleted_at: string | null }>(records: T[]): T[] {
  return records.filter((r) => !r.deleted_at).sort((a, b) => Number(b.star) - Number(a.star));
}

export function selectVisibleProjects(projects: RowMap<Project>): Project[] {
  return starredFirst(Object.values(projects));
}

export function selectVisibleChatsByProjectId(chats: RowMap<Zaza>, projectId: string): Zaza[] {
  return starredFirst(Object.values(chats).filter((c) => c.project_id === projectId));
}

/** The thread's live messages in ascending id order, which is creation order. */
export function selectMessagesByThreadId(messages: RowMap<Message>, threadId: string): Message[] {
  return Object.values(messages)
    .filter((m) => m.thread_id === threadId && !m.deleted_at)
    .sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/**
 * The chat's live thread with the latest `created_at` (compared as points in time); of two
 * with the same time, the later one in the map's order. Null when the chat has none.
 */
export function selectLatestThreadByZazaId(threads: RowMap<Thread>, zazaId: string): Thread | null {
  let latest: Thread | null = null;
  let latestMs = -Infinity;
  for (const thread of Object.values(threads)) {
    if (thread.zaza_id !== zazaId || thread.deleted_at) continue;
    const ms = storedTimeMs(thread.created_at);
    const at = Number.isNaN(ms) ? -Infinity : ms;
    if (latest === null || at >= latestMs) {
      latest = thread;
      latestMs = at;
    }
  }
  return latest;
}

export function selectVisibleDocsRepos(docsRepos: RowMap<DocsRepo>): DocsRepo[] {
  return Object.values(docsRepos);
}

// Every member but `getAttachmentsByZazaId` is a hook (see the header) under the table's `get…` names.
/* eslint-disable react-hooks/rules-of-hooks */
export const dataSelectors = {
  getVisibleProjects(): Project[] {
    const projects = dataStore((s) => s.projects);
    return useMemo(() => selectVisibleProjects(projects), [projects]);
  },

  getVisibleChatsByProjectId(projectId: string): Zaza[] {
    const chats = dataStore((s) => s.chats);
    return useMemo(() => selectVisibleChatsByProjectId(chats, projectId), [chats, projectId]);
  },

  getMessagesByThreadId(threadId: string): Message[] {
    const messages = dataStore((s) => s.messages);
    return useMemo(() => selectMessagesByThreadId(messages, threadId), [messages, threadId]);
  },

  getZazaById(zazaId: string | null | undefined): Zaza | undefined {
    return dataStore((s) => (zazaId ? s.chats[zazaId] : undefined));
  },

  getProjectDirById(dirId: string | null | undefined): ProjectDir | undefined {
    return dataStore((s) => (dirId ? s.projectDirs[dirId] : undefined));
  },

  getAttachmentsByMessageId(messageId: string): MessageAttachment[] {
    return dataStore((s) => s.messageAttachments[messageId] ?? empty<MessageAttachment>());
  },

  getMessageToolsByMessageId(messageId: string): MessageTool[] {
    return dataStore((s) => s.messageTools[messageId] ?? empty<MessageTool>());
  },

  getVisibleDocsRepos(): DocsRepo[] {
    const docsRepos = dataStore((s) => s.docsRepos);
    return useMemo(() => selectVisibleDocsRepos(docsRepos), [docsRepos]);
  },

  /** Reads the current state once; does not subscribe. */
  getAttachmentsByZazaId(zazaId: string | null | undefined): ZazaAttachment[] {
    if (!zazaId) return empty<ZazaAttachment>();
    return dataStore.getState().zazaAttachments[zazaId] ?? empty<ZazaAttachment>();
  },
};

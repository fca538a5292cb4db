// The archive's snapshot and its filters: what the page "/archive" shows.
//
// `initializeArchive` reads once per opening what has left the chat view (messages deleted
// themselves or lying in a deleted thread or chat, those threads, and every chat and project)
// into four maps keyed by row id, in load order. The page then narrows that snapshot by chat,
// by text, by a two-day window of local calendar days and by role; nothing here writes the
// database, and later changes there reach the snapshot only at the next opening.
//
// Days and instants. The window's ends are local calendar dates written "YYYY-MM-DD". Calendar
// arithmetic (the day before, the day after) is done on the date alone, never through a local
// midnight, so a zone that skipped a whole day or moves its clocks at midnight cannot shift it.
// The window covers the instants from 00:00:00.000 local time of `filterDateFrom` through
// 23:59:59.999 local time of `filterDateTo`. Stored times are UTC without a zone and are read
// only through lib/time.ts; a message whose time cannot be read lies in no window.
//
// Memory only; script thread only; every action is one change of the store.

import { create } from "zustand";
import { useMemo } from "react";
import { storedTimeMs } from "../lib/time";
import type { Message, Project, RowMap, Thread, Zaza } from "../types/rows";
import { dataActions } from "./dataActions";

export interface ArchiveState {
  messages: RowMap<Message>;
  threads: RowMap<Thread>;
  chats: RowMap<Zaza>;
  projects: RowMap<Project>;
  /** The chat whose threads are shown; null shows all. */
  activeZazaId: string | null;
  filterQuery: string;
  /** First local day of the window, "YYYY-MM-DD". */
  filterDateFrom: string;
  /** Last local day of the window, "YYYY-MM-DD". */
  filterDateTo: string;
  filterShowUserMessages: boolean;
  filterShowAssistantMessages: boolean;
}

/** A thread with the messages of it that the filters let through, in creation order. */
export interface ThreadGroup {
  thread: Thread;
  messages: Message[];
}

// ---- local calendar days ----

const DATE_TEXT = /^(\d{4})-(\d{2})-(\d{2})$/;

function pad(n: number, width = 2): string {
  return String(n).padStart(width, "0");
}

function parts(dateText: string): [number, number, number] {
  const m = DATE_TEXT.exec(dateText);
  if (!m) throw new Error(`Not a date: ${dateText}`);
  return [Number(m[1]), Number(m[2]), Number(m[3])];
}

/** The local calendar date of an instant as "YYYY-MM-DD". */
export function localDateText(instant: Date = new Date()): string {
  return `${pad(instant.getFullYear(), 4)}-${pad(instant.getMonth() + 1)}-${pad(instant.getDate())}`;
}

/** The date `days` calendar days after `dateText` (before it when negative). */
export function addDays(dateText: string, days: number): string {
  const [y, mo, d] = parts(dateText);
  const t = new Date(Date.UTC(y, mo - 1, d + days));
  return `${pad(t.getUTCFullYear(), 4)}-${pad(t.getUTCMonth() + 1)}-${pad(t.getUTCDate())}`;
}

/** Milliseconds of 00:00:00.000 local time of the day (the first instant after a gap at midnight). */
export function dayStartMs(dateText: string): number {
  const [y, mo, d] = parts(dateText);
  return new Date(y, mo - 1, d, 0, 0, 0, 0).getTime();
}

/** Milliseconds of 23:59:59.999 local time of the day. */
export function dayEndMs(dateText: string): number {
  const [y, mo, d] = parts(dateText);
  return new Date(y, mo - 1, d, 23, 59, 59, 999).getTime();
}

/**
 * The window's label: "Mar 27 - Mar 28, 2026" in an English locale. Month and day are written
 * in the user's locale; the year is the one of the last day.
 */
export function formatDateRange(from: string, to: string, locale?: string): string {
  const format = (dateText: string) => {
    const [y, mo, d] = parts(dateText);
    // A calendar date, not an instant: written in UTC so that no zone can move it.
    return new Date(Date.UTC(y, mo - 1, d)).toLocaleDateString(locale, { month: "short", day: "numeric", timeZone: "UTC" });
  };
  return `${format(from)} - ${format(to)}, ${parts(to)[0]}`;
}

/** Whether "next" is refused: the window already reaches past today (its last day is tomorrow). */
export function isNextWindowDisabled(filterDateTo: string, now: Date = new Date()): boolean {
  return filterDateTo > localDateText(now);
}

// ---- the store ----

/** The start values: no rows, no chat, no query, the window (yesterday, today), both roles. */
export function initialArchiveState(now: Date = new Date()): ArchiveState {
  const today = localDateText(now);
  return {
    messages: {},
    threads: {},
    chats: {},
    projects: {},
    activeZazaId: null,
    filterQuery: "",
    filterDateFrom: addDays(today, -1),
    filterDateTo: today,
    filterShowUserMessages: true,
    filterShowAssistantMessages: true,
  };
}

export const archiveStore = create<ArchiveState>()(() => initialArchiveState());

function keyed<T extends { id: string }>(rows: T[]): RowMap<T> {
  const map: RowMap<T> = {};
  for (const row of rows) map[row.id] = row;
  return map;
}

export const archiveActions = {
  /** Loads the snapshot; a failed load leaves the store as it was and passes the error on. */
  async initializeArchive(): Promise<void> {
    const data = await dataActions.loadArchivedData();
    archiveStore.setState({
      messages: keyed(data.archivedMessages),
      threads: keyed(data.archivedThreads),
      chats: keyed(data.archivedChats),
      projects: keyed(data.archivedProjects),
    });
  },

  setActiveZazaId(zazaId: string | null): void {
    archiveStore.setState({ activeZazaId: zazaId });
  },

  setFilterQuery(query: string): void {
    archiveStore.setState({ filterQuery: query });
  },

  toggleUserMessages(show: boolean): void {
    archiveStore.setState({ filterShowUserMessages: show });
  },

  toggleAssistantMessages(show: boolean): void {
    archiveStore.setState({ filterShowAssistantMessages: show });
  },

  /** Empty query, the window (yesterday, today), both roles; the selected chat stays. */
  resetFilters(now: Date = new Date()): void {
    const start = initialArchiveState(now);
    archiveStore.setState({
      filterQuery: start.filterQuery,
      filterDateFrom: start.filterDateFrom,
      filterDateTo: start.filterDateTo,
      filterShowUserMessages: true,
      filterShowAssistantMessages: true,
    });
  },

  /** Moves the two-day window by one day: "previous" ends it at the old first day, "next" starts it at the old last day. */
  navigateWeek(direction: "previous" | "next"): void {
    archiveStore.setState((s) =>
      direction === "previous"
        ? { filterDateFrom: addDays(s.filterDateFrom, -1), filterDateTo: s.filterDateFrom }
        : { filterDateFrom: s.filterDateTo, filterDateTo: addDays(s.filterDateTo, 1) },
    );
  },

  /** Puts the whole store back to its start values. */
  closeArchive(now: Date = new Date()): void {
    archiveStore.setState(initialArchiveState(now));
  },
};

// ---- the shown threads ----

type GroupInputs = Pick<
  ArchiveState,
  | "messages"
  | "threads"
  | "activeZazaId"
  | "filterQuery"
  | "filterDateFrom"
  | "filterDateTo"
  | "filterShowUserMessages"
  | "filterShowAssistantMessages"
>;

/**
 * The shown thread groups: messages through the role filter, then either the text (when a query
 * is set; any date) or the date window; grouped by thread in id order; archived threads with a
 * group (only the active chat's, when one is selected), most recently updated first, ties in
 * load order. Messages whose thread is not in the snapshot are not shown.
 */
export function selectThreadsWithMessages(s: GroupInputs): ThreadGroup[] {
  const query = s.filterQuery.toLowerCase();
  const windowStart = dayStartMs(s.filterDateFrom);
  const windowEnd = dayEndMs(s.filterDateTo);
  const groups = new Map<string, Message[]>();
  for (const m of Object.values(s.messages)) {
    if (m.role === "user" && !s.filterShowUserMessages) continue;
    if (m.role === "assistant" && !s.filterShowAssistantMessages) continue;
    if (query === "") {
      const t = storedTimeMs(m.created_at);
      if (!(t >= windowStart && t <= windowEnd)) continue;
    } else if (!m.content.toLowerCase().includes(query)) {
      continue;
    }
    const group = groups.get(m.thread_id);
    if (group) group.push(m);
    else groups.set(m.thread_id, [m]);
  }

  const threads = Object.values(s.threads).filter(
    (t) => groups.has(t.id) && (s.activeZazaId === null || t.zaza_id === s.activeZazaId),
  );
  // A stable sort, so threads with equal times keep their load order; unreadable times go last.
  const updated = (t: Thread) => {
    const ms = storedTimeMs(t.updated_at);
    return Number.isNaN(ms) ? -Infinity : ms;
  };
  threads.sort((a, b) => updated(b) - updated(a));
  return threads.map((thread) => ({
    thread,
    messages: groups.get(thread.id)!.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)),
  }));
}

/** The archived chats whose names contain the query, both taken in lower case, in load order. */
export function selectChatsMatching(chats: RowMap<Zaza>, query: string): Zaza[] {
  const q = query.toLowerCase();
  return Object.values(chats).filter((c) => c.name.toLowerCase().includes(q));
}

// Every member is a hook (see the header) under the table's `get…` names.
/* eslint-disable react-hooks/rules-of-hooks */
export const archiveSelectors = {
  getProjects(): Project[] {
    const projects = archiveStore((s) => s.projects);
    return useMemo(() => Object.values(projects), [projects]);
  },

  getChats(): Zaza[] {
    const chats = archiveStore((s) => s.chats);
    return useMemo(() => Object.values(chats), [chats]);
  },

  getThreadById(threadId: string | null | undefined): Thread | undefined {
    return archiveStore((s) => (threadId ? s.threads[threadId] : undefined));
  },

  getZazaById(zazaId: string | null | undefined): Zaza | undefined {
    return archiveStore((s) => (zazaId ? s.chats[zazaId] : undefined));
  },

  getProjectById(projectId: string | null | undefined): Project | undefined {
    return archiveStore((s) => (projectId ? s.projects[projectId] : undefined));
  },

  getThreadsWithMessages(): ThreadGroup[] {
    const messages = archiveStore((s) => s.messages);
    const threads = archiveStore((s) => s.threads);
    const activeZazaId = archiveStore((s) => s.activeZazaId);
    const filterQuery = archiveStore((s) => s.filterQuery);
    const filterDateFrom = archiveStore((s) => s.filterDateFrom);
    const filterDateTo = archiveStore((s) => s.filterDateTo);
    const filterShowUserMessages = archiveStore((s) => s.filterShowUserMessages);
    const filterShowAssistantMessages = archiveStore((s) => s.filterShowAssistantMessages);
    return useMemo(
      () =>
        selectThreadsWithMessages({
          messages,
          threads,
          activeZazaId,
          filterQuery,
          filterDateFrom,
          filterDateTo,
          filterShowUserMessages,
          filterShowAssistantMessages,
        }),
      [messages, threads, activeZazaId, filterQuery, filterDateFrom, filterDateTo, filterShowUserMessages, filterShowAssistantMessages],
    );
  },
};

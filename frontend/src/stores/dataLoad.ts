// The start of the data store: open the database, seed a first start, read every table into
// the store in one update, and choose the active chat.
//
// Script thread only; `initDatabase` runs once per page (the start sequence shares a run under way).

import { logger } from "../lib/logger";
import {
  DEFAULT_SYSTEM_MESSAGE,
  getDatabase,
  sqlCountProjects,
  sqlCreateProjectWithZaza,
  sqlGetAllChats,
  sqlGetAllDocsRepos,
  sqlGetAllMessageAttachments,
  sqlGetAllMessages,
  sqlGetAllMessageTools,
  sqlGetAllProjectDirs,
  sqlGetAllProjects,
  sqlGetAllThreads,
  sqlGetAllZazaAttachments,
  withDatabase,
} from "../lib/sql";
import { activeChatActions } from "./activeChat";
import { dataStore } from "./dataStore";
import { settingsStore } from "./settingsStore";

/** The identifier of the first-start project, its chat and that chat's first thread. */
export const SEED_ID = "0195e826-98e2-7e9f-9056-1f0ae8fae403";
export const SEED_PROJECT_NAME = "TovrinZaza";
export const SEED_ZAZA_NAME = "Personal";

/**
 * On a database without any project (deleted ones count), creates the project "TovrinZaza"
 * and its chat "Personal" with its first thread, all under SEED_ID, in one transaction.
 */
export async function seedDefaultData(): Promise<void> {
  const count = await withDatabase((db) => sqlCountProjects(db));
  logger.debug("Projects count:", count);
  if (count > 0) return;
  // One write: a start that ends between the project and its chat (a crash, a reload while
  // the first page still starts) must not leave a project without a chat for every later start.
  await withDatabase((db) =>
    sqlCreateProjectWithZaza(db, {
      id: SEED_ID,
      name: SEED_PROJECT_NAME,
      zaza_id: SEED_ID,
      zaza_name: SEED_ZAZA_NAME,
      system_message: DEFAULT_SYSTEM_MESSAGE,
    }),
  );
}

/** The values of `reads` once all have ended; fails with the first failure in their order. */
async function allInOrder<T extends readonly unknown[]>(reads: { [K in keyof T]: Promise<T[K]> }): Promise<T> {
  const settled = await Promise.allSettled(reads);
  const values: unknown[] = [];
  for (const s of settled) {
    if (s.status === "rejected") throw s.reason;
    values.push(s.value);
  }
  return values as unknown as T;
}

/**
 * Reads the nine tables, chooses the active chat, and publishes everything in one update with
 * `initialized` true. Nothing is published when a read fails.
 */
export async function loadAllData(): Promise<void> {
  // The reads are sent together: each is a round trip to the shell, and the database serves
  // them on connections of its own, so waiting for one before sending the next only adds up
  // the trips before the first paint. A failure is the first failed read in this order, as
  // when they ran one after another.
  const [projects, chats, threads, messages, messageAttachments, zazaAttachments, messageTools, projectDirs, docsRepos] =
    await withDatabase((db) =>
      allInOrder([
        sqlGetAllProjects(db),
        sqlGetAllChats(db),
        sqlGetAllThreads(db),
        sqlGetAllMessages(db),
        sqlGetAllMessageAttachments(db),
        sqlGetAllZazaAttachments(db),
        sqlGetAllMessageTools(db),
        sqlGetAllProjectDirs(db),
        sqlGetAllDocsRepos(db),
      ]),
    );

  logger.debug("INITIALIZED DATA", {
    projects,
    chats,
    threads,
    messages,
    projectDirs,
    messageAttachments,
    zazaAttachments,
    messageTools,
    docsRepos,
  });

  // The stored active chat stays chosen even when no loaded chat has it; without one, the
  // first loaded chat is taken. This runs before the store holds the threads, so no thread is
  // selected here: the chat view selects the latest one when none is active.
  let activeZazaId = settingsStore.getState().activeZazaId;
  logger.debug("Active chat id", activeZazaId);
  const firstChatId = Object.keys(chats)[0];
  if (!activeZazaId && firstChatId !== undefined) {
    logger.debug("Setting active chat to first chat");
    activeZazaId = firstChatId;
  }
  if (activeZazaId) activeChatActions.setActiveZaza(activeZazaId);

  dataStore.setState({
    initialized: true,
    projects,
    chats,
    threads,
    messages,
    messageAttachments,
    zazaAttachments,
    messageTools,
    projectDirs,
    docsRepos,
  });
}

function abortError(): Error {
  const e = new Error("Initialization aborted via signal");
  e.name = "AbortError";
  return e;
}

/**
 * Opens the database, seeds it on a first start and loads every table into the store.
 * Answers true when the store is ready (at once when it already is) and false when the
 * database could not be initialised (logged as "Failed to initialize SQLite database:").
 * Fails with an AbortError when `signal` is already raised; the signal is consulted only
 * before the first step.
 */
export async function initDatabase(signal?: AbortSignal): Promise<boolean> {
  if (dataStore.getState().initialized) return true;
  try {
    if (signal?.aborted) throw abortError();
    await getDatabase();
    await seedDefaultData();
    await loadAllData();
    return true;
  } catch (e) {
    if (e instanceof Error && e.name === "AbortError") throw e;
    logger.error("Failed to initialize SQLite database:", e);
    return false;
  }
}

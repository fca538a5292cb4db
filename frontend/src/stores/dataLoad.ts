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

/**
 * Reads the nine tables one after another, chooses the active chat, and publishes everything
 * in one update with `initialized` true. Nothing is published when a read fails.
 */
export async function loadAllData(): Promise<void> {
  // Strictly one read after another, in this order: the next is sent only when the one before
  // has answered, so the first failed read is the failure and nothing after it is read.
  const projects = await withDatabase((db) => sqlGetAllProjects(db));
  const chats = await withDatabase((db) => sqlGetAllChats(db));
  const threads = await withDatabase((db) => sqlGetAllThreads(db));
  const messages = await withDatabase((db) => sqlGetAllMessages(db));
  const messageAttachments = await withDatabase((db) => sqlGetAllMessageAttachments(db));
  const zazaAttachments = await withDatabase((db) => sqlGetAllZazaAttachments(db));
  const messageTools = await withDatabase((db) => sqlGetAllMessageTools(db));
  const projectDirs = await withDatabase((db) => sqlGetAllProjectDirs(db));
  const docsRepos = await withDatabase((db) => sqlGetAllDocsRepos(db));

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

// The data store: the front end's in-memory copy of the conversation rows of the database.
//
// Filled once at start by `initDatabase` (dataLoad.ts: seed on an empty database, then read every table),
// changed afterwards only by the actions (stores/dataActions.ts), which write the database
// first and publish the matching change here after the write succeeded. Views read it through
// `dataSelectors` (stores/dataSelectors.ts).
//
// Maps are plain objects keyed by id, in the order their keys were first added: the load adds
// rows in the order the database returned them, later additions go to the end, and replacing a
// record keeps its place. Every update publishes a new state in one step: a changed map is a new
// object, a changed record a new record; unchanged maps and records keep their identity.
// Records are never changed in place once published.
//
// Script thread only. Actions may interleave at their awaited database calls; each update is
// computed from the state current at that moment, so two actions never lose each other's changes.

import { create } from "zustand";
import type {
  DocsRepo,
  Message,
  MessageAttachment,
  MessageTool,
  Project,
  ProjectDir,
  RowGroups,
  RowMap,
  Thread,
  Zaza,
  ZazaAttachment,
} from "../types/rows";

export interface DataState {
  /** False until the load has filled the store, then true for the life of the page. */
  initialized: boolean;
  projects: RowMap<Project>;
  chats: RowMap<Zaza>;
  threads: RowMap<Thread>;
  messages: RowMap<Message>;
  /** Attachments per message id. */
  messageAttachments: RowGroups<MessageAttachment>;
  /** Attachments per chat id. */
  zazaAttachments: RowGroups<ZazaAttachment>;
  /** Tool calls per message id. */
  messageTools: RowGroups<MessageTool>;
  projectDirs: RowMap<ProjectDir>;
  docsRepos: RowMap<DocsRepo>;
}

export function emptyDataState(): DataState {
  return {
    initialized: false,
    projects: {},
    chats: {},
    threads: {},
    messages: {},
    messageAttachments: {},
    zazaAttachments: {},
    messageTools: {},
    projectDirs: {},
    docsRepos: {},
  };
}

export const dataStore = create<DataState>()(() => emptyDataState());

// Data store actions for a chat's project directory and its attached files.
//
// Same rules as the conversation actions: the database first, then the store; awaited failures
// pass to the caller and change nothing. The directory listing (lib/listingRefresh.ts) and the
// chat's directory link run in the background: their outcome reaches the user as a toast or the
// log. Script thread only.

import { listChosenDirectory } from "../lib/listingRefresh";
import { logger } from "../lib/logger";
import { newId } from "../lib/ids";
import {
  sqlCreateProjectDir,
  sqlCreateZazaAttachment,
  sqlDeleteZazaAttachmentByZazaId,
  sqlGetProjectDirById,
  sqlGetProjectDirIdByPath,
  sqlSearchFilesByQuery,
  sqlUpdateZazaProjectDirById,
  withDatabase,
} from "../lib/sql";
import type { ProjectDir, ProjectDirFile, ZazaAttachment } from "../types/rows";
import { dataStore } from "./dataStore";

export const directoryActions = {
  /**
   * Gives the chat the directory at `path` (absolute), or clears it when `path` is empty.
   * A path finds or creates its `project_dirs` row and starts a new listing of it; the project
   * takes the directory only when it has none. Returns once the chat's update has been started;
   * failures of the lookup, insert or read pass to the caller, those of the listing and the
   * chat's update reach only the log.
   */
  async updateZazaPath(zazaId: string, projectId: string, path: string): Promise<void> {
    let dirId: string | null = null;
    if (path) {
      dirId = await withDatabase(async (db) => {
        const known = await sqlGetProjectDirIdByPath(db, { path });
        if (known) return known;
        const id = newId();
        await sqlCreateProjectDir(db, { id, path });
        return id;
      });
      void listChosenDirectory(dirId, path);
    }

    let dir: ProjectDir | null = null;
    if (dirId) {
      const id = dirId;
      dir = await withDatabase((db) => sqlGetProjectDirById(db, { id }));
    }

    withDatabase((db) => sqlUpdateZazaProjectDirById(db, { id: zazaId, project_id: projectId, project_dir_id: dirId })).then(
      () =>
        dataStore.setState((s) => {
          const changes: Partial<typeof s> = {};
          const chat = s.chats[zazaId];
          if (chat) changes.chats = { ...s.chats, [zazaId]: { ...chat, project_dir_id: dirId } };
          const project = s.projects[projectId];
          if (project && !project.project_dir_id && dirId) {
            changes.projects = { ...s.projects, [projectId]: { ...project, project_dir_id: dirId } };
          }
          if (dir) changes.projectDirs = { ...s.projectDirs, [dir.id]: dir };
          return changes;
        }),
      (e) => logger.error("Error updating chat path:", e),
    );
  },

  /** Up to 10 listed files of the directory whose path contains the query (see the SQL). */
  searchByQuery(projectDirId: string, query: string): Promise<ProjectDirFile[]> {
    return withDatabase((db) => sqlSearchFilesByQuery(db, { project_dir_id: projectDirId, query }));
  },

  /** One new chat attachment per file. */
  mapProjectDirFilesToZazaAttachments(zazaId: string, files: ProjectDirFile[]): ZazaAttachment[] {
    return files.map((f) => ({
      id: newId(),
      zaza_id: zazaId,
      absolute_path: f.absolute_path,
      name: f.name,
      ext: f.ext,
      is_dir: f.is_dir,
    }));
  },

  /**
   * Replaces the chat's attached files by `files` (its whole new set, each with a new id).
   * The removal is awaited; the inserts are started without waiting.
   */
  async attachFilesToZaza(zazaId: string, files: ProjectDirFile[]): Promise<void> {
    await withDatabase((db) => sqlDeleteZazaAttachmentByZazaId(db, { id: zazaId }));
    const attachments = directoryActions.mapProjectDirFilesToZazaAttachments(zazaId, files);
    for (const attachment of attachments) {
      withDatabase((db) => sqlCreateZazaAttachment(db, attachment)).catch(() => {
        // logged by withDatabase; the store shows the new set anyway
      });
    }
    dataStore.setState((s) => ({ zazaAttachments: { ...s.zazaAttachments, [zazaId]: attachments } }));
  },
};

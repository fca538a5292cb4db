// Keeps a chat's project directory listing fresh: the chat view asks the back end to list the
// directory again (`index_files`) when it opens and on every focus of the window, so that the
// file search finds current files.
//
// A listing run holds the database's write lock for its whole walk; a second run of the same
// directory started meanwhile would only wait on that lock (and fail when the wait runs out)
// to write the same rows again. So a refresh is skipped while a run of the same directory
// started here is still under way. Runs of different directories go ahead side by side.
//
// A success shows nothing; a failure is logged and shown as the toast "Indexing Error: <error>".
// Script thread only.

import { toast } from "sonner";
import { errorText, invoke } from "../../lib/backend";
import { logger } from "../../lib/logger";

// Directory ids with a run under way.
const running = new Set<string>();

/**
 * Starts a listing of the directory `dirId` at `path`, unless one of it is still running.
 * Resolves when the run has ended (or at once when skipped); never fails.
 */
export function refreshListing(dirId: string, path: string): Promise<void> {
  if (running.has(dirId)) return Promise.resolve();
  running.add(dirId);
  return invoke("index_files", { id: dirId, pathStr: path }).then(
    () => {
      running.delete(dirId);
    },
    (e: unknown) => {
      running.delete(dirId);
      const text = errorText(e);
      logger.error(`Error indexing files for project ${dirId} path ${path}: ${text}`);
      toast.error(`Indexing Error: ${text}`);
    },
  );
}

/** Whether a listing of `dirId` started here is still under way. */
export function isListing(dirId: string): boolean {
  return running.has(dirId);
}

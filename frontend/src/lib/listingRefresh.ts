// Runs of the back end's directory listing (`index_files`), which keep a chat's project
// directory listing fresh so that the file search finds current files. Two callers:
//   - the chat view refreshes the listing when it opens and on every focus of the window
//     (`refreshListing`): a success shows nothing; a failure is logged and shown as the toast
//     "Indexing Error: <error>";
//   - choosing a chat's directory lists it (`listChosenDirectory`): a success shows the toast
//     "Indexing has been completed"; a failure is logged as "Error indexing files:".
//
// A listing run holds the database's write lock for its whole walk; a second run of the same
// directory started meanwhile would only wait on that lock (and fail when the wait runs out)
// to write the same rows again. So this module is the one place that starts runs, and it never
// starts a second run of a directory while one is under way: a refresh is then skipped, and a
// chosen directory's caller waits for the run already under way. Runs of different directories
// go ahead side by side.
//
// Script thread only.

import { toast } from "sonner";
import { indexFiles } from "./commands";
import { errorText } from "./errorText";
import { logger } from "./logger";

// Directory id to its run under way.
const running = new Map<string, Promise<void>>();

/** The run of `dirId` under way, or a new one. Settles with the run's outcome. */
function runListing(dirId: string, path: string): Promise<void> {
  const current = running.get(dirId);
  if (current) return current;
  const run = indexFiles(dirId, path).finally(() => {
    running.delete(dirId);
  });
  running.set(dirId, run);
  return run;
}

/**
 * Starts a listing of the directory `dirId` at `path`, unless one of it is still running.
 * Resolves when the run has ended (or at once when skipped); never fails.
 */
export function refreshListing(dirId: string, path: string): Promise<void> {
  if (running.has(dirId)) return Promise.resolve();
  return runListing(dirId, path).then(
    () => {},
    (e: unknown) => {
      const text = errorText(e);
      logger.error(`Error indexing files for project ${dirId} path ${path}: ${text}`);
      toast.error(`Indexing Error: ${text}`);
    },
  );
}

/**
 * Lists the directory just chosen for a chat (or joins its run under way), and reports the
 * outcome as the header says. Resolves when the run has ended; never fails.
 */
export function listChosenDirectory(dirId: string, path: string): Promise<void> {
  return runListing(dirId, path).then(
    () => {
      toast.success("Indexing has been completed");
    },
    (e: unknown) => logger.error("Error indexing files:", e),
  );
}

/** Whether a listing of `dirId` is still under way. */
export function isListing(dirId: string): boolean {
  return running.has(dirId);
}

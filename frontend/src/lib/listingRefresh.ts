// Runs of the back end's directory listing (`index_files`), which keep a chat's project
// directory listing fresh so that the file search finds current files. Two callers:
//   - the chat view refreshes the listing when it opens and on every focus of the window
//     (`refreshListing`): a success shows nothing; a failure is logged and shown as the toast
//     "Indexing Error: <error>";
//   - choosing a chat's directory lists it (`listChosenDirectory`): a success shows the toast
//     "Indexing has been completed"; a failure is logged as "Error indexing files:".
//
// A listing run holds the database's write lock for its whole walk; a second run of the same
// directory started meanwhile would only wait on that lock (and fail when the wait runs out).
// So this module is the one place that starts runs, and it never runs two listings of a
// directory at once: every refresh and every chosen directory gets a listing of its own (the
// directory may have changed since the run under way began), queued behind the runs of that
// directory already under way or queued, and each reports its own outcome. Runs of different
// directories go ahead side by side.
//
// Script thread only.

import { toast } from "sonner";
import { indexFiles } from "./commands";
import { errorText } from "./errorText";
import { logger } from "./logger";

// Directory id to the end of its last started or queued run; settles (never fails) once that
// run has ended. An entry leaves when its last run has ended.
const running = new Map<string, Promise<void>>();

/**
 * A new run of `dirId`, started at once or, when one is under way or queued, after it.
 * Settles with the new run's own outcome.
 */
function queueListing(dirId: string, path: string): Promise<void> {
  const before = running.get(dirId);
  const run = before ? before.then(() => indexFiles(dirId, path)) : indexFiles(dirId, path);
  const ended = run.then(
    () => {},
    () => {},
  );
  running.set(dirId, ended);
  void ended.then(() => {
    if (running.get(dirId) === ended) running.delete(dirId);
  });
  return run;
}

/**
 * Lists the directory `dirId` at `path`, after the runs of it under way or queued, and reports
 * a failure as the header says. Resolves when this listing has ended; never fails.
 */
export function refreshListing(dirId: string, path: string): Promise<void> {
  return queueListing(dirId, path).then(
    () => {},
    (e: unknown) => {
      const text = errorText(e);
      logger.error(`Error indexing files for project ${dirId} path ${path}: ${text}`);
      toast.error(`Indexing Error: ${text}`);
    },
  );
}

/**
 * Lists the directory just chosen for a chat, after the run of it under way if there is one,
 * and reports this listing's own outcome as the header says. Resolves when it has ended; never
 * fails.
 */
export function listChosenDirectory(dirId: string, path: string): Promise<void> {
  return queueListing(dirId, path).then(
    () => {
      toast.success("Indexing has been completed");
    },
    (e: unknown) => logger.error("Error indexing files:", e),
  );
}

// Data store actions for documentation repositories: validating a repository's URL against its
// remote, adding a repository (its row, then the back end's clone and index run in the
// background) and deleting one (its checkout and index in the background, then its row); plus
// the naming functions of lib/docsRepoNames.ts, which the views and the tool loop use.
//
// Status in memory: a repository added here shows "indexing" from its insert on, then "ready"
// or "error" when the back end's run ends. The row in the database starts as "pending" and is
// written by the back end only; the front end never writes a status back, so after the next
// start the row shows what the back end stored. A repository deleted while its run is under way
// is not put back into the store when the run ends, and its run's success shows no toast (the
// back end builds nothing for a repository whose deletion came first); a failure's toast still
// shows.
//
// Same rules as the other actions: the database first, then the store; awaited failures pass
// to the caller. Script thread only.

import { toast } from "sonner";
import { cloneAndIndexRepository, deleteDocsRepo as deleteRepoFiles, validateGitRepoUrl } from "../lib/commands";
import { docsToolName, repoNameFromUrl, repoOwnerFromUrl, repoSlugFromUrl } from "../lib/docsRepoNames";
import { errorText } from "../lib/errorText";
import { newId } from "../lib/ids";
import { logger } from "../lib/logger";
import { sqlCreateDocsRepo, sqlDeleteDocsRepoById, sqlGetDocsRepoById, withDatabase } from "../lib/sql";
import type { DocsRepo } from "../types/rows";
import { dataStore } from "./dataStore";

/** The answer of a URL check: valid, or not with the reason. */
export interface DocsRepoUrlCheck {
  isValid: boolean;
  error?: string;
}

/** Replaces the stored record of `id` by a copy with `patch`, when the store still holds it. */
function patchRepo(id: string, patch: Partial<DocsRepo>): void {
  dataStore.setState((s) => {
    const repo = s.docsRepos[id];
    if (!repo) return {};
    return { docsRepos: { ...s.docsRepos, [id]: { ...repo, ...patch } } };
  });
}

/** Runs the back end's clone and index of a just-added repository and reports its outcome. */
function startIndexing(id: string, url: string, dir: string | null): void {
  const name = repoNameFromUrl(url);
  cloneAndIndexRepository(id, url, dir).then(
    () => {
      if (!(id in dataStore.getState().docsRepos)) return;
      toast.success(`${name} indexed successfully`);
      patchRepo(id, { status: "ready" });
    },
    (e: unknown) => {
      const text = errorText(e);
      logger.error("Error indexing repository:", e);
      toast.error(`Idx Err ${name}: ${text}`);
      patchRepo(id, { status: "error", error_message: text });
    },
  );
}

export const docsRepoActions = {
  /** Asks the back end whether `url` names a repository it can fetch (nothing is stored). */
  async validateDocsRepoUrl(url: string): Promise<DocsRepoUrlCheck> {
    logger.info(`Validating docs repo ${url}`);
    try {
      await validateGitRepoUrl(url);
      console.log(`Repository validation successful for: ${url}`);
      return { isValid: true };
    } catch (e) {
      console.error(`Repository validation failed for: ${url}`, e);
      return { isValid: false, error: typeof e === "string" ? e : "Unknown validation error" };
    }
  },

  /**
   * Adds the repository at `url` with the start directory `dir`: validates the URL (failing with
   * the validation's text, nothing stored), stores the row as "pending", lists it as "indexing"
   * and starts the back end's clone and index without waiting for it. Answers the listed record.
   */
  async addDocsRepo(url: string, dir: string | null): Promise<DocsRepo> {
    const check = await docsRepoActions.validateDocsRepoUrl(url);
    if (!check.isValid) throw new Error(check.error);
    const id = newId();
    const stored = await withDatabase(async (db) => {
      await sqlCreateDocsRepo(db, { id, url, dir });
      return sqlGetDocsRepoById(db, { id });
    });
    const repo: DocsRepo = { ...stored, status: "indexing" };
    dataStore.setState((s) => ({ docsRepos: { ...s.docsRepos, [id]: repo } }));
    startIndexing(id, url, dir);
    return repo;
  },

  /**
   * Deletes the repository `id`: starts the removal of its checkout and index (a failure is only
   * logged), deletes its row and drops it from the store. A run under way is not stopped.
   */
  async deleteDocsRepo(id: string): Promise<void> {
    deleteRepoFiles(id).catch((e: unknown) => logger.error("[Backend] Deletion error:", e));
    await withDatabase((db) => sqlDeleteDocsRepoById(db, { id }));
    dataStore.setState((s) => {
      if (!(id in s.docsRepos)) return {};
      const docsRepos = { ...s.docsRepos };
      delete docsRepos[id];
      return { docsRepos };
    });
  },

  repoNameFromUrl,
  repoOwnerFromUrl,
  repoSlugFromUrl,
  docsToolName,
};

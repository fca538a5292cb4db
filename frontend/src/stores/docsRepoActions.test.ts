// The documentation repository actions and naming functions over a real SQLite file; the back
// end's three repository commands are answered by the test.

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installSqliteBackend, type SqliteBackend } from "../testing/sqliteBackend";
import { quietConsole } from "../testing/quietConsole";
import { spyOnToasts, type ToastSpies } from "../testing/toasts";
import { eventually } from "../testing/wait";
import { resetStores } from "../testing/fixtures";
import { logStore } from "./logStore";
import { dataActions } from "./dataActions";
import { dataStore } from "./dataStore";

quietConsole();

let backend: SqliteBackend;
/** The back end's answer per repository command; a thrown text is its failure. */
let answers: Record<string, (args: Record<string, unknown>) => unknown>;
let toasts: ToastSpies;

const URL = "https://git.example.test/acme/guides.git";
const OTHER_URL = "https://git.example.test/acme/manuals.git";

beforeEach(() => {
  resetStores();
  backend = installSqliteBackend();
  answers = {};
  backend.onCommand = (cmd, args) => (answers[cmd] ? answers[cmd](args) : null);
  toasts = spyOnToasts();
});
afterEach(() => backend.uninstall());

const repoCommands = () => backend.calls.filter((c) => !c.cmd.startsWith("plugin:"));
const storedRows = () => backend.query("SELECT url, dir, status, error_message FROM docs_repos ORDER BY id");

/** Holds every clone until the returned function settles it (with a failure text, or success). */
function holdClones(): (failure?: string) => Promise<void> {
  const waiting: Array<(failure?: string) => void> = [];
  answers.clone_and_index_repository = () =>
    new Promise((resolve, reject) => waiting.push((failure) => (failure === undefined ? resolve(null) : reject(failure))));
  return async (failure) => {
    await eventually(() => expect(waiting.length).toBeGreaterThan(0));
    waiting.splice(0).forEach((settle) => settle(failure));
  };
}

describe("naming", () => {
  it.each([
    // url, name, owner, slug
    ["https://git.example.test/acme/guides.git", "guides", "acme", "acme/guides"],
    ["https://git.example.test/acme/guides", "guides", "acme", "acme/guides"],
    ["git@git.example.test:acme/guides.git", "guides", "git@git.example.test:acme", "git@git.example.test:acme/guides"],
    ["https://git.example.test/acme/guides/", "", "guides", "guides/"],
    ["https://git.example.test/acme/guides.git.git", "guides.git", "acme", "acme/guides.git"],
    ["file:///srv/git/docs.git", "docs", "git", "git/docs"],
    ["guides.git", "guides", "", "/guides"],
  ])("%s: name %j, owner %j, slug %j", (url, name, owner, slug) => {
    expect(dataActions.repoNameFromUrl(url)).toBe(name);
    expect(dataActions.repoOwnerFromUrl(url)).toBe(owner);
    expect(dataActions.repoSlugFromUrl(url)).toBe(slug);
  });

  it("a tool name is the prefix and the id with every hyphen made an underscore", () => {
    const id = "0193f2a4-7b1c-7d2e-8f3a-4b5c6d7e8f90";
    expect(dataActions.docsToolName({ id })).toBe("search_docs_0193f2a4_7b1c_7d2e_8f3a_4b5c6d7e8f90");
  });
});

describe("validateDocsRepoUrl", () => {
  it.each([
    ["a reachable remote", () => null, { isValid: true }],
    [
      "the back end's text",
      () => {
        throw "Failed to validate repository 'x'. Reason: connection refused";
      },
      { isValid: false, error: "Failed to validate repository 'x'. Reason: connection refused" },
    ],
  ])("%s", async (_what, answer, expected) => {
    answers.validate_git_repo_url = answer;
    expect(await dataActions.validateDocsRepoUrl(" " + URL)).toEqual(expected);
    expect(repoCommands()).toEqual([{ cmd: "validate_git_repo_url", args: { url: " " + URL } }]);
    expect(logStore.getState().logs.map((l) => l.message)).toContain(`Validating docs repo  ${URL} []`);
  });
});

describe("addDocsRepo", () => {
  it("stores a pending row, lists it as indexing, and shows ready with a toast when the run succeeds", async () => {
    const settle = holdClones();
    const repo = await dataActions.addDocsRepo(URL, "docs");

    expect(repo).toMatchObject({ url: URL, dir: "docs", status: "indexing", error_message: null });
    expect(storedRows()).toEqual([{ url: URL, dir: "docs", status: "pending", error_message: null }]);
    expect(dataStore.getState().docsRepos).toEqual({ [repo.id]: repo });
    expect(repoCommands()).toEqual([
      { cmd: "validate_git_repo_url", args: { url: URL } },
      { cmd: "clone_and_index_repository", args: { repoId: repo.id, url: URL, dir: "docs" } },
    ]);

    await settle();
    await eventually(() => expect(dataStore.getState().docsRepos[repo.id]?.status).toBe("ready"));
    expect(toasts.success).toHaveBeenCalledWith("guides indexed successfully");
    // The front end writes no status back: the row says what the back end stored.
    expect(storedRows()[0].status).toBe("pending");
  });

  it("a failed run shows the error badge's text and the error toast, and logs it", async () => {
    const settle = holdClones();
    const repo = await dataActions.addDocsRepo(URL, null);
    expect(repoCommands().at(-1)).toEqual({ cmd: "clone_and_index_repository", args: { repoId: repo.id, url: URL, dir: null } });

    await settle("Failed to clone repository: not found");
    await eventually(() =>
      expect(dataStore.getState().docsRepos[repo.id]).toMatchObject({ status: "error", error_message: "Failed to clone repository: not found" }),
    );
    expect(toasts.error).toHaveBeenCalledWith("Idx Err guides: Failed to clone repository: not found");
    expect(logStore.getState().logs.some((l) => l.level === "error" && l.message.startsWith("Error indexing repository:"))).toBe(true);
  });

  it("an unreachable remote fails with the back end's text and stores nothing", async () => {
    answers.validate_git_repo_url = () => {
      throw "Failed to validate repository 'https://git.example.test/acme/guides.git'. Reason: unreachable";
    };
    await expect(dataActions.addDocsRepo(URL, "docs")).rejects.toThrow(
      "Failed to validate repository 'https://git.example.test/acme/guides.git'. Reason: unreachable",
    );
    expect(storedRows()).toEqual([]);
    expect(dataStore.getState().docsRepos).toEqual({});
    expect(repoCommands().map((c) => c.cmd)).toEqual(["validate_git_repo_url"]);
  });

  it("a URL already stored fails at the insert and starts no second run", async () => {
    holdClones();
    const first = await dataActions.addDocsRepo(URL, "docs");
    await expect(dataActions.addDocsRepo(URL, "other")).rejects.toBe("UNIQUE constraint failed: docs_repos.url");
    expect(storedRows()).toEqual([{ url: URL, dir: "docs", status: "pending", error_message: null }]);
    expect(Object.keys(dataStore.getState().docsRepos)).toEqual([first.id]);
    expect(repoCommands().filter((c) => c.cmd === "clone_and_index_repository")).toHaveLength(1);
  });
});

describe("deleteDocsRepo", () => {
  it("removes the row and the store's record and asks the back end to remove the files", async () => {
    answers.clone_and_index_repository = () => null;
    const repo = await dataActions.addDocsRepo(URL, "docs");
    await dataActions.deleteDocsRepo(repo.id);
    expect(storedRows()).toEqual([]);
    expect(dataStore.getState().docsRepos).toEqual({});
    expect(repoCommands().at(-1)).toEqual({ cmd: "delete_docs_repo", args: { id: repo.id } });
  });

  it("a repository deleted during its run stays deleted when the run ends, without a success toast", async () => {
    const settle = holdClones();
    const repo = await dataActions.addDocsRepo(URL, "docs");
    const kept = await dataActions.addDocsRepo(OTHER_URL, null);
    await dataActions.deleteDocsRepo(repo.id);
    expect(Object.keys(dataStore.getState().docsRepos)).toEqual([kept.id]);

    // Both runs end in the order they began: once the kept one's toast shows, the deleted one's
    // outcome has been handled too.
    await settle();
    await eventually(() => expect(toasts.success).toHaveBeenCalledWith("manuals indexed successfully"));
    expect(toasts.success).toHaveBeenCalledTimes(1);
    expect(Object.keys(dataStore.getState().docsRepos)).toEqual([kept.id]);
    expect(dataStore.getState().docsRepos[kept.id].status).toBe("ready");
    expect(storedRows().map((r) => r.url)).toEqual([OTHER_URL]);
  });

  it("the row goes even when the back end cannot remove the files; the failure is logged", async () => {
    answers.clone_and_index_repository = () => null;
    answers.delete_docs_repo = () => {
      throw "Failed to delete repository directory for /data/docs_repos/x: busy";
    };
    const repo = await dataActions.addDocsRepo(URL, "docs");
    await dataActions.deleteDocsRepo(repo.id);
    expect(storedRows()).toEqual([]);
    await eventually(() =>
      expect(logStore.getState().logs.map((l) => l.message)).toContain(
        '[Backend] Deletion error: ["Failed to delete repository directory for /data/docs_repos/x: busy"]',
      ),
    );
  });
});

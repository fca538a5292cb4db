import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { installSqliteBackend, type SqliteBackend } from "../../testing/sqliteBackend";
import { quietConsole } from "../../testing/quietConsole";
import { spyOnToasts, type ToastSpies } from "../../testing/toasts";
import { eventually } from "../../testing/wait";
import { byId, docsRepo, resetStores } from "../../testing/fixtures";
import { dataStore } from "../../stores/dataStore";
import { DocsReposDialog } from "./DocsReposDialog";
import { DocsRepoStatusBadge } from "./DocsRepoStatusBadge";

quietConsole();

let backend: SqliteBackend;
let answers: Record<string, (args: Record<string, unknown>) => unknown>;
let toasts: ToastSpies;

const URL = "https://git.example.test/acme/guides.git";

beforeEach(() => {
  resetStores();
  backend = installSqliteBackend();
  answers = {};
  backend.onCommand = (cmd, args) => (answers[cmd] ? answers[cmd](args) : null);
  toasts = spyOnToasts();
});
afterEach(() => {
  cleanup();
  backend.uninstall();
});

const urlField = () => document.getElementById("repo-url") as HTMLInputElement;
const dirField = () => document.getElementById("repo-name") as HTMLInputElement;
const addButton = () => screen.getByRole("button", { name: /Add Repository|Adding\.\.\./ }) as HTMLButtonElement;
const formError = () => document.querySelector("[data-part=form-error]")?.textContent ?? null;
const rows = () => [...document.querySelectorAll<HTMLElement>("li[data-repo-id]")];
const storedUrls = () => backend.query("SELECT url, dir FROM docs_repos").map((r) => [r.url, r.dir]);

function fill(url: string, dir: string): void {
  fireEvent.change(urlField(), { target: { value: url } });
  fireEvent.change(dirField(), { target: { value: dir } });
}

describe("adding", () => {
  it("needs both fields: empty keeps the button disabled, blanks ask for both and call nothing", () => {
    render(<DocsReposDialog isOpen onClose={() => {}} />);
    fill(URL, "");
    expect(addButton().disabled).toBe(true);
    fill(URL, "   ");
    expect(addButton().disabled).toBe(false);
    fireEvent.click(addButton());
    expect(formError()).toBe("Both Name and URL are required.");
    expect(backend.calls.filter((c) => !c.cmd.startsWith("plugin:"))).toEqual([]);
  });

  it("validates the URL as typed, stores the trimmed texts, empties the fields and lists the row", async () => {
    // The dialog's own check is held; the one addDocsRepo makes answers at once.
    let release: (() => void) | null = null;
    answers.validate_git_repo_url = () => (release ? null : new Promise((resolve) => (release = () => resolve(null))));
    answers.clone_and_index_repository = () => new Promise(() => {});
    render(<DocsReposDialog isOpen onClose={() => {}} />);
    expect(screen.getByText("No repositories added yet.")).toBeTruthy();
    fill(` ${URL} `, " docs ");
    fireEvent.click(addButton());

    // Busy while the remote is asked: fields and button disabled, the button says so.
    expect(addButton().textContent).toBe("Adding...");
    expect([urlField().disabled, dirField().disabled, addButton().disabled]).toEqual([true, true, true]);
    await eventually(() => expect(release).toBeTypeOf("function"));
    expect(backend.calls.find((c) => c.cmd === "validate_git_repo_url")?.args).toEqual({ url: ` ${URL} ` });
    release!();
    await eventually(() => expect(rows()).toHaveLength(1));
    // addDocsRepo checked the trimmed URL once more before storing it.
    expect(backend.calls.filter((c) => c.cmd === "validate_git_repo_url").map((c) => c.args.url)).toEqual([` ${URL} `, URL]);

    expect(storedUrls()).toEqual([[URL, "docs"]]);
    expect([urlField().value, dirField().value]).toEqual(["", ""]);
    expect(toasts.success).toHaveBeenCalledWith('Repository "docs" added. Indexing...');
    const row = within(rows()[0]);
    expect(row.getByText("Indexing")).toBeTruthy();
    expect(row.getByTitle(URL).textContent).toBe(URL);
    expect(addButton().textContent).toBe("Add Repository");
  });

  it.each([
    ["the back end's text", "Failed to validate repository 'x'. Reason: unreachable", "Failed to validate repository 'x'. Reason: unreachable"],
    ["an empty text", "", "Invalid repository URL."],
  ])("a URL that does not validate shows %s and stores nothing", async (_what, text, shown) => {
    answers.validate_git_repo_url = () => {
      throw text;
    };
    render(<DocsReposDialog isOpen onClose={() => {}} />);
    fill(URL, "docs");
    fireEvent.click(addButton());
    await eventually(() => expect(formError()).toBe(shown));
    expect(storedUrls()).toEqual([]);
    expect(urlField().value).toBe(URL);
    expect(addButton().disabled).toBe(false);
  });

  it("a URL already listed: the failure toast and the error line", async () => {
    backend.insert("docs_repos", [docsRepo("r1", { url: URL, dir: "docs" })]);
    dataStore.setState({ docsRepos: byId(docsRepo("r1", { url: URL, dir: "docs" })) });
    render(<DocsReposDialog isOpen onClose={() => {}} />);
    fill(URL, "again");
    fireEvent.click(addButton());
    await eventually(() => expect(formError()).toBe("An unexpected error occurred."));
    expect(toasts.error).toHaveBeenCalledWith("Failed to add repository.");
    expect(storedUrls()).toEqual([[URL, "docs"]]);
  });
});

describe("the list", () => {
  it("shows each stored word's badge and the error text only for the error word", () => {
    const repos = [
      docsRepo("r1", { status: "Error", error_message: "Failed to clone: denied", dir: "one" }),
      docsRepo("r2", { status: "Indexing", error_message: "stale", dir: "two" }),
      docsRepo("r3", { status: "Cloning", dir: "three" }),
    ];
    dataStore.setState({ docsRepos: byId(...repos) });
    render(<DocsReposDialog isOpen onClose={() => {}} />);
    const shown = rows().map((li) => [
      li.querySelector("[data-part=dir]")?.textContent,
      li.querySelector("[data-status]")?.textContent,
      li.querySelector("[data-part=error]")?.textContent ?? null,
    ]);
    expect(shown).toEqual([
      ["one", " Error", "Failed to clone: denied"],
      ["two", " Indexing", null],
      ["three", "Cloning", null],
    ]);
  });

  it("deleting a row removes it at once and names the repository in the toast", async () => {
    const repo = docsRepo("r1", { url: "https://git.example.test/acme/guides.git", dir: "docs" });
    backend.insert("docs_repos", [repo]);
    dataStore.setState({ docsRepos: byId(repo) });
    render(<DocsReposDialog isOpen onClose={() => {}} />);
    fireEvent.click(screen.getByTitle("Delete guides"));
    await eventually(() => expect(rows()).toHaveLength(0));
    expect(toasts.info).toHaveBeenCalledWith('Repository "guides" deleted.');
    expect(storedUrls()).toEqual([]);
    expect(backend.calls.find((c) => c.cmd === "delete_docs_repo")?.args).toEqual({ id: "r1" });
  });

  it("a failed row deletion keeps the row and says so", async () => {
    const repo = docsRepo("r1", { dir: "docs" });
    backend.insert("docs_repos", [repo]);
    dataStore.setState({ docsRepos: byId(repo) });
    backend.refuse("DELETE", "docs_repos", "database is locked");
    render(<DocsReposDialog isOpen onClose={() => {}} />);
    fireEvent.click(screen.getByTitle("Delete r1"));
    await eventually(() => expect(toasts.error).toHaveBeenCalledWith("Failed to delete repository."));
    expect(rows()).toHaveLength(1);
  });

  it("the footer's Close asks to close", () => {
    const onClose = vi.fn();
    render(<DocsReposDialog isOpen onClose={onClose} />);
    fireEvent.click(screen.getAllByRole("button", { name: "Close" }).find((b) => b.textContent === "Close")!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("the status badge", () => {
  it.each([
    ["pending", "secondary", "Pending", true],
    ["PENDING", "secondary", "Pending", true],
    ["indexing", "outline", "Indexing", true],
    ["ready", "outline", "Ready", true],
    ["Error", "destructive", "Error", true],
    ["Fetching", "secondary", "Fetching", false],
  ])("%s: %s badge reading %j", (status, variant, label, icon) => {
    const { container } = render(<DocsRepoStatusBadge status={status} />);
    const badge = container.querySelector("[data-slot=badge]")!;
    expect(badge.textContent?.trim()).toBe(label);
    expect(badge.querySelector("svg") !== null).toBe(icon);
    const variantClass = { secondary: "bg-secondary", outline: "text-", destructive: "bg-destructive" }[variant]!;
    expect(badge.className).toContain(variantClass);
  });
});

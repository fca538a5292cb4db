// The edit dialogs over a real SQLite file, with the file search inside the edit-chat dialog.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { Toaster, toast } from "sonner";
import { installSqliteBackend, type SqliteBackend } from "../../testing/sqliteBackend";
import { quietConsole } from "../../testing/quietConsole";
import { resetStores, stubMatchMedia } from "../../testing/fixtures";
import { dataStore } from "../../stores/dataStore";
import { loadAllData } from "../../stores/dataLoad";
import { logStore } from "../../stores/logStore";
import { uiActions, uiStore } from "../../stores/uiStore";
import { EditProjectDialog } from "./EditProjectDialog";
import { EditZazaDialog } from "./EditZazaDialog";

quietConsole();

let backend: SqliteBackend;
const AT = "'2026-03-28 14:05:09'";

beforeEach(async () => {
  resetStores();
  localStorage.clear();
  backend = installSqliteBackend();
  stubMatchMedia();
  backend.exec(`
    INSERT INTO project_dirs (id, path, created_at) VALUES ('d1', '/work/app', ${AT});
    INSERT INTO projects (id, name, star, created_at, updated_at) VALUES ('p1', 'Work', 'true', ${AT}, ${AT});
    INSERT INTO chats (id, project_id, project_dir_id, name, system_message, star, created_at, updated_at) VALUES
      ('a', 'p1', NULL, 'alpha', 'Be brief', 'true', ${AT}, ${AT}),
      ('b', 'p1', 'd1', 'beta', 'Be kind', 'false', ${AT}, ${AT});
    INSERT INTO project_dirs_files (id, project_dir_id, path, absolute_path, name, ext, is_dir, last_modified) VALUES
      ('f1', 'd1', 'src/index.tsx', '/work/app/src/index.tsx', 'index.tsx', 'tsx', 0, '1'),
      ('f2', 'd1', 'src/util.ts', '/work/app/src/util.ts', 'util.ts', 'ts', 0, '1'),
      ('f3', 'd1', 'src', '/work/app/src', 'src', NULL, 1, '1');
    INSERT INTO zaza_attachments (id, zaza_id, absolute_path, name, ext, is_dir) VALUES
      ('z1', 'b', '/work/app/README.md', 'README.md', 'md', 0);`);
  await loadAllData();
});

afterEach(() => {
  act(() => {
    toast.dismiss();
  });
  cleanup();
  backend.uninstall();
  vi.unstubAllGlobals();
});

function openZaza(id: string) {
  uiActions.setEditZazaModal(true, id);
  return render(
    <>
      <EditZazaDialog isOpen />
      <Toaster />
    </>,
  );
}

const systemMessage = () => document.getElementById("system-message") as HTMLTextAreaElement;
const chips = () => [...document.querySelectorAll('[data-view="ZazaAttachmentChips"] > span')].map((c) => [c.textContent, c.getAttribute("title")]);

describe("the edit-project dialog", () => {
  it("renames with the trimmed name, keeps the star, closes; a blank name cannot be saved", async () => {
    uiActions.setEditProjectModal(true, "p1");
    render(<EditProjectDialog isOpen />);
    const input = screen.getByPlaceholderText("Enter project name") as HTMLInputElement;
    expect(input.value).toBe("Work");
    fireEvent.change(input, { target: { value: "   " } });
    expect((screen.getByText("Save changes") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(input, { target: { value: "  Renamed  " } });
    fireEvent.click(screen.getByText("Save changes"));
    await waitFor(() => expect(uiStore.getState().editProjectModalOpen).toBe(false));
    expect(backend.query("SELECT name, star FROM projects")).toEqual([{ name: "Renamed", star: "true" }]);
  });

  it("a failed save is logged and the dialog stays", async () => {
    uiActions.setEditProjectModal(true, "p1");
    render(<EditProjectDialog isOpen />);
    backend.exec("DROP TABLE chats; DROP TABLE projects");
    fireEvent.click(screen.getByText("Save changes"));
    await waitFor(() => expect(logStore.getState().logs.some((l) => l.message.startsWith("Error updating project:"))).toBe(true));
    expect(uiStore.getState().editProjectModalOpen).toBe(true);
  });

  it("the footer reads Cancel, then Save changes", () => {
    uiActions.setEditProjectModal(true, "p1");
    render(<EditProjectDialog isOpen />);
    const footer = screen.getByText("Save changes").parentElement!;
    expect([...footer.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Cancel", "Save changes"]);
  });
});

describe("the edit-chat dialog", () => {
  it("shows the stored values; a blank system message keeps the stored one; the star stays", async () => {
    openZaza("a");
    expect((screen.getByPlaceholderText("Enter chat name") as HTMLInputElement).value).toBe("alpha");
    expect(systemMessage().value).toBe("Be brief");
    expect(screen.getByText("(not specified)")).toBeTruthy();
    expect(screen.getByText("Set Path")).toBeTruthy();
    expect(screen.queryByText("(You can use @@ to attach files)")).toBeNull();
    fireEvent.change(screen.getByPlaceholderText("Enter chat name"), { target: { value: " Alpha 2 " } });
    fireEvent.change(systemMessage(), { target: { value: "   " } });
    fireEvent.click(screen.getByText("Save changes"));
    await screen.findByText("Zaza updated successfully");
    expect(uiStore.getState().editZazaModalOpen).toBe(false);
    expect(backend.query("SELECT name, system_message, star FROM chats WHERE id = 'a'")).toEqual([
      { name: "Alpha 2", system_message: "Be brief", star: "true" },
    ]);
  });

  it('"@@" without a directory is removed and nothing opens', () => {
    openZaza("a");
    fireEvent.change(systemMessage(), { target: { value: "Look at @@" } });
    expect(systemMessage().value).toBe("Look at ");
    expect(screen.queryByText("Attach File")).toBeNull();
    expect(screen.getByText("Edit Zaza")).toBeTruthy();
  });

  it('"@@" with a directory opens the search; a chosen file replaces it and adds a chip', async () => {
    openZaza("b");
    expect(screen.getByText("(You can use @@ to attach files)")).toBeTruthy();
    expect(chips()).toEqual([["README.md", "/work/app/README.md"]]);
    fireEvent.change(systemMessage(), { target: { value: "Read @@" } });
    await screen.findByText("Attach File");
    expect(screen.queryByText("Edit Zaza")).toBeNull();

    const search = screen.getByPlaceholderText("Search files (e.g., index.tsx)");
    fireEvent.change(search, { target: { value: "SRC" } });
    // Directories are never offered; letters match in either case.
    await waitFor(() => expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["index.tsxsrc/index.tsx", "util.tssrc/util.ts"]));
    fireEvent.keyDown(search, { key: "ArrowUp" });
    expect(screen.getAllByRole("option")[1]!.getAttribute("aria-selected")).toBe("true");
    expect(search.getAttribute("aria-activedescendant")).toBe("file-option-1");
    fireEvent.keyDown(search, { key: "ArrowDown" });
    fireEvent.keyDown(search, { key: "Enter" });

    await screen.findByText("Edit Zaza");
    expect(systemMessage().value).toBe("Read index.tsx");
    expect(chips()).toEqual([
      ["README.md", "/work/app/README.md"],
      ["index.tsx", "src/index.tsx"],
    ]);
  });

  it("saving writes the attachment list whole: removed chips go, a file picked twice stays twice", async () => {
    openZaza("b");
    fireEvent.click(screen.getByTitle("Remove /work/app/README.md"));
    for (let i = 0; i < 2; i++) {
      fireEvent.change(systemMessage(), { target: { value: systemMessage().value + "@@" } });
      const search = await screen.findByPlaceholderText("Search files (e.g., index.tsx)");
      fireEvent.change(search, { target: { value: "util" } });
      fireEvent.click(await screen.findByRole("option"));
      await screen.findByText("Edit Zaza");
    }
    expect(systemMessage().value).toBe("Be kindutil.tsutil.ts");
    fireEvent.click(screen.getByText("Save changes"));
    await screen.findByText("Zaza updated successfully");
    await waitFor(() =>
      expect(backend.query("SELECT zaza_id, absolute_path, name, ext, is_dir FROM zaza_attachments")).toEqual([
        { zaza_id: "b", absolute_path: "/work/app/src/util.ts", name: "util.ts", ext: "ts", is_dir: "false" },
        { zaza_id: "b", absolute_path: "/work/app/src/util.ts", name: "util.ts", ext: "ts", is_dir: "false" },
      ]),
    );
    // The save with a directory starts a new listing of it.
    expect(backend.calls.filter((c) => c.cmd === "index_files").map((c) => c.args)).toEqual([{ id: "d1", pathStr: "/work/app" }]);
  });

  it("a second press of Save while a save runs writes nothing more: the attachments are stored once", async () => {
    openZaza("b");
    const save = screen.getByText("Save changes");
    fireEvent.click(save);
    fireEvent.click(save);
    await screen.findByText("Zaza updated successfully");
    await waitFor(() => expect(uiStore.getState().editZazaModalOpen).toBe(false));
    // A second save would have begun at its press, with the rename, long before the first ended.
    const renames = backend.calls.filter((c) => c.cmd === "plugin:sql|execute" && String(c.args.query).startsWith("UPDATE chats SET name"));
    expect(renames).toHaveLength(1);
    expect(backend.query("SELECT zaza_id, absolute_path FROM zaza_attachments")).toEqual([
      { zaza_id: "b", absolute_path: "/work/app/README.md" },
    ]);
    expect(backend.calls.filter((c) => c.cmd === "index_files")).toHaveLength(1);
  });

  it("a picked directory is applied at once, so Cancel keeps it; a cancelled pick changes nothing", async () => {
    const replies: Array<string | null> = [null, "/work/other"];
    backend.onCommand = (cmd) => (cmd === "plugin:dialog|open" ? replies.shift() : null);
    openZaza("a");
    fireEvent.click(screen.getByText("Set Path"));
    await waitFor(() => expect(backend.calls.some((c) => c.cmd === "plugin:dialog|open")).toBe(true));
    expect(screen.getByText("(not specified)")).toBeTruthy();

    fireEvent.click(screen.getByText("Set Path"));
    await screen.findByText("/work/other");
    expect(screen.getByText("Change")).toBeTruthy();
    expect(backend.calls.find((c) => c.cmd === "plugin:dialog|open")!.args).toEqual({
      options: { directory: true, multiple: false, title: "Select Project Directory" },
    });
    await screen.findByText("Indexing has been completed");
    await waitFor(() => expect(dataStore.getState().chats.a?.project_dir_id).toBeTruthy());
    fireEvent.click(screen.getByText("Cancel"));
    expect(uiStore.getState().editZazaModalOpen).toBe(false);
    expect(backend.query("SELECT d.path FROM chats c JOIN project_dirs d ON d.id = c.project_dir_id WHERE c.id = 'a'")).toEqual([
      { path: "/work/other" },
    ]);
  });

  it("a chat that has gone gives \"Zaza not found\"; a failed write \"Failed to update chat\" and the dialog stays", async () => {
    openZaza("a");
    act(() => dataStore.setState((s) => ({ chats: { b: s.chats.b! } })));
    fireEvent.click(screen.getByText("Save changes"));
    await screen.findByText("Zaza not found");
    cleanup();

    await loadAllData();
    openZaza("a");
    backend.exec("DROP TABLE zaza_attachments");
    fireEvent.click(screen.getByText("Save changes"));
    await screen.findByText("Failed to update chat");
    expect(uiStore.getState().editZazaModalOpen).toBe(true);
    // The steps before the failure have taken effect.
    expect(backend.query("SELECT name FROM chats WHERE id = 'a'")).toEqual([{ name: "alpha" }]);
    expect(logStore.getState().logs.some((l) => l.message.startsWith("Error updating chat:"))).toBe(true);
  });
});

describe("the file search", () => {
  it("Tab cycles through -1; Escape closes; a query without matches says so", async () => {
    openZaza("b");
    fireEvent.change(systemMessage(), { target: { value: "@@" } });
    const search = await screen.findByPlaceholderText("Search files (e.g., index.tsx)");
    fireEvent.change(search, { target: { value: "nothing-here" } });
    await screen.findByText("No files found.");
    fireEvent.change(search, { target: { value: "index util" } });
    await waitFor(() => expect(screen.getAllByRole("option")).toHaveLength(2));
    const selected = () => screen.getAllByRole("option").findIndex((o) => o.getAttribute("aria-selected") === "true");
    fireEvent.keyDown(search, { key: "Tab" });
    expect(selected()).toBe(0);
    fireEvent.keyDown(search, { key: "Tab", shiftKey: true });
    expect(selected()).toBe(-1);
    expect(document.activeElement).toBe(search);
    fireEvent.keyDown(search, { key: "Escape" });
    await screen.findByText("Edit Zaza");
    expect(chips()).toEqual([["README.md", "/work/app/README.md"]]);
  });
});

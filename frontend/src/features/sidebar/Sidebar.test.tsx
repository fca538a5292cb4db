// The sidebar over a real SQLite file: ordering, the starting expanded state, the version line,
// and the reporting rules of its actions (alerts for projects, toasts with "Undo" for deletions).

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { appLogo } from "../../components";
import { MemoryRouter, Route, Routes } from "react-router";
import { Toaster, toast } from "sonner";
import { installSqliteBackend, type SqliteBackend } from "../../testing/sqliteBackend";
import { quietConsole } from "../../testing/quietConsole";
import { resetStores, stubMatchMedia } from "../../testing/fixtures";
import { loadAllData } from "../../stores/dataLoad";
import { dataStore } from "../../stores/dataStore";
import { settingsStore } from "../../stores/settingsStore";
import { uiStore } from "../../stores/uiStore";
import { logStore } from "../../stores/logStore";
import { Sidebar } from "./Sidebar";

quietConsole();

let backend: SqliteBackend;

beforeEach(() => {
  resetStores();
  localStorage.clear();
  backend = installSqliteBackend();
  stubMatchMedia();
});

afterEach(() => {
  act(() => {
    toast.dismiss();
  });
  cleanup();
  backend.uninstall();
  vi.unstubAllGlobals();
});

const AT = "'2026-03-28 14:05:09'";

/** Stores projects [id, name, star] and chats [id, project, name, star], each chat with its thread. */
function seed(projects: Array<[string, string, boolean]>, chats: Array<[string, string, string, boolean]>) {
  const sql = [
    ...projects.map(([id, name, star]) => `INSERT INTO projects (id, name, star, created_at, updated_at) VALUES ('${id}', '${name}', '${star}', ${AT}, ${AT});`),
    ...chats.map(
      ([id, project, name, star]) =>
        `INSERT INTO chats (id, project_id, name, system_message, star, created_at, updated_at) VALUES ('${id}', '${project}', '${name}', 's', '${star}', ${AT}, ${AT});
         INSERT INTO threads (id, zaza_id, name, created_at, updated_at) VALUES ('${id}', '${id}', '', ${AT}, ${AT});`,
    ),
  ];
  backend.exec(sql.join("\n"));
}

/** Two projects: p1 "Work Stuff" with chats a, b (b starred), p2 "Home" starred with chat c. */
async function seedTwoProjects(active = "a") {
  seed(
    [["p1", "Work Stuff", false], ["p2", "Home", true]],
    [["a", "p1", "alpha", false], ["b", "p1", "beta", true], ["c", "p2", "gamma", false]],
  );
  settingsStore.setState({ activeZazaId: active });
  await loadAllData();
}

function renderSidebar() {
  return render(
    <MemoryRouter>
      <Routes>
        <Route path="/" element={<Sidebar />} />
        <Route path="/archive" element={<div>archive page</div>} />
      </Routes>
      <Toaster />
    </MemoryRouter>,
  );
}

const projectNames = () => [...document.querySelectorAll('[data-view="ProjectItem"]')].map((e) => e.getAttribute("data-project-id"));
const chatIds = () => [...document.querySelectorAll('[data-view="ZazaItem"]')].map((e) => e.getAttribute("data-zaza-id"));
const projectRow = (id: string) => document.querySelector(`[data-project-id="${id}"] [role="button"]`) as HTMLElement;
const chatRow = (id: string) => document.querySelector(`[data-zaza-id="${id}"]`) as HTMLElement;

async function menuEntry(row: HTMLElement, label: string) {
  fireEvent.contextMenu(row);
  const item = await screen.findByRole("menuitem", { name: label });
  fireEvent.click(item);
}

describe("the sidebar", () => {
  it("shows the fixed header, starred items first, and only the project of the active chat expanded", async () => {
    await seedTwoProjects("a");
    renderSidebar();
    expect(screen.getByText("Tovrin Zaza")).toBeTruthy();
    expect(screen.getByText("Version 1.0.0")).toBeTruthy();
    // The one application logo, the same image the onboarding shows.
    expect(screen.getByAltText("Tovrin Zaza Logo").getAttribute("src")).toBe(appLogo);
    expect(projectNames()).toEqual(["p2", "p1"]);
    expect(screen.getByTitle("Starred Project")).toBeTruthy();
    // p1 holds the active chat: open, its starred chat first; p2 closed.
    expect(chatIds()).toEqual(["b", "a"]);
    expect(chatRow("a").getAttribute("data-active")).toBe("true");
    expect(within(projectRow("p1")).getByText("WS")).toBeTruthy();

    fireEvent.click(projectRow("p2"));
    await waitFor(() => expect(chatIds()).toEqual(["c", "b", "a"]));
  });

  it("selecting a chat makes it active with its latest thread", async () => {
    await seedTwoProjects("a");
    renderSidebar();
    fireEvent.click(chatRow("b"));
    expect(settingsStore.getState().activeZazaId).toBe("b");
    expect(uiStore.getState().activeThreadId).toBe("b");
  });

  it("a new project is added after the unstarred ones, expanded with its Untitled chat selected", async () => {
    await seedTwoProjects("c");
    renderSidebar();
    fireEvent.click(screen.getByText("New Project"));
    await waitFor(() => expect(projectNames()).toHaveLength(3));
    const created = projectNames()[2]!;
    expect(dataStore.getState().projects[created]?.name).toBe("New Project");
    const item = document.querySelector(`[data-project-id="${created}"]`)!;
    expect(item.getAttribute("data-expanded")).toBe("true");
    const active = settingsStore.getState().activeZazaId!;
    expect(within(item as HTMLElement).getByText("Untitled")).toBeTruthy();
    expect(dataStore.getState().chats[active]?.project_id).toBe(created);
  });

  it("deleting the last project raises the alert and keeps it", async () => {
    seed([["p1", "Only", false]], [["a", "p1", "alpha", false]]);
    await loadAllData();
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    renderSidebar();
    await menuEntry(projectRow("p1"), "Delete");
    await waitFor(() => expect(alert).toHaveBeenCalledWith("Cannot delete the last project"));
    expect(projectNames()).toEqual(["p1"]);
    expect(backend.query("SELECT deleted_at FROM projects")).toEqual([{ deleted_at: null }]);
    expect(logStore.getState().logs.some((l) => l.message.startsWith("Error deleting project:"))).toBe(true);
  });

  it("a deleted project leaves at once; Undo puts it back in its place", async () => {
    await seedTwoProjects("a");
    renderSidebar();
    await menuEntry(projectRow("p2"), "Delete");
    await screen.findByText("Project has been deleted");
    expect(projectNames()).toEqual(["p1"]);
    fireEvent.click(screen.getByRole("button", { name: "Undo" }));
    await waitFor(() => expect(projectNames()).toEqual(["p2", "p1"]));
    expect(backend.query("SELECT deleted_at FROM projects WHERE id = 'p2'")).toEqual([{ deleted_at: null }]);
  });

  it("a deleted chat comes back in its former place and star group with Undo", async () => {
    await seedTwoProjects("a");
    renderSidebar();
    await menuEntry(chatRow("b"), "Delete");
    await screen.findByText("Zaza has been deleted");
    expect(chatIds()).toEqual(["a"]);
    expect(backend.query("SELECT deleted_at IS NOT NULL AS gone FROM chats WHERE id = 'b'")).toEqual([{ gone: 1 }]);
    fireEvent.click(screen.getByRole("button", { name: "Undo" }));
    await waitFor(() => expect(chatIds()).toEqual(["b", "a"]));
  });

  it("the last chat of the application cannot be deleted: an error toast", async () => {
    seed([["p1", "Only", false], ["p2", "Empty", false]], [["a", "p1", "alpha", false]]);
    settingsStore.setState({ activeZazaId: "a" });
    await loadAllData();
    renderSidebar();
    await menuEntry(chatRow("a"), "Delete");
    await screen.findByText("Cannot delete the last chat");
    expect(chatIds()).toEqual(["a"]);
  });

  it("starring a chat moves it above the unstarred ones with its star; the menu then offers Unstar", async () => {
    await seedTwoProjects("a");
    renderSidebar();
    await menuEntry(chatRow("a"), "Star");
    await waitFor(() => expect(backend.query("SELECT star FROM chats WHERE id = 'a'")).toEqual([{ star: "true" }]));
    // Both starred now: store order decides.
    expect(chatIds()).toEqual(["a", "b"]);
    expect(within(chatRow("a")).getByTitle("Starred Zaza")).toBeTruthy();
    fireEvent.contextMenu(chatRow("a"));
    expect(await screen.findByRole("menuitem", { name: "Unstar" })).toBeTruthy();
  });

  it("cloning selects the copy; a failed star reports with a toast", async () => {
    await seedTwoProjects("a");
    renderSidebar();
    await menuEntry(chatRow("a"), "Clone");
    await screen.findByText("Zaza cloned successfully");
    const active = settingsStore.getState().activeZazaId!;
    expect(dataStore.getState().chats[active]?.name).toBe("alpha (copy)");

    backend.exec("DROP TABLE chats");
    await menuEntry(chatRow("b"), "Unstar");
    await screen.findByText("Failed to update chat");
  });

  it("the header and menu entries open their dialogs", async () => {
    await seedTwoProjects("a");
    renderSidebar();
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    fireEvent.click(screen.getByAltText("Tovrin Zaza Logo"));
    fireEvent.click(screen.getByText("MCP"));
    await menuEntry(projectRow("p1"), "Rename");
    let s = uiStore.getState();
    expect([s.settingsModalOpen, s.logsModalOpen, s.mcpServersModalOpen, s.editProjectModalOpen, s.editProjectId]).toEqual([true, true, true, true, "p1"]);
    await menuEntry(chatRow("a"), "Rename Zaza");
    s = uiStore.getState();
    expect([s.editZazaModalOpen, s.editZazaId]).toEqual([true, "a"]);
    // The entry's click did not reach the row beneath.
    expect(document.querySelector('[data-project-id="p1"]')!.getAttribute("data-expanded")).toBe("true");
    fireEvent.click(screen.getByText("Archive"));
    expect(screen.getByText("archive page")).toBeTruthy();
  });
});

describe("creating a project that fails", () => {
  it("alerts with the failure as JSON text", async () => {
    await seedTwoProjects("a");
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    renderSidebar();
    backend.exec("DROP TABLE chats; DROP TABLE projects");
    await act(async () => {
      fireEvent.click(screen.getByTitle("Add Project"));
    });
    await waitFor(() => expect(alert).toHaveBeenCalledTimes(1));
    expect(alert.mock.calls[0]![0]).toMatch(/^Failed to create project: ".*no such table: projects.*"$/);
  });
});

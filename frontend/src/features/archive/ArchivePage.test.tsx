// The archive page against a real SQLite file: what it lists on opening, the search, the filter
// panel, the project tree and its actions, and closing.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { installSqliteBackend, type SqliteBackend } from "../../testing/sqliteBackend";
import { quietConsole } from "../../testing/quietConsole";
import { resetStores } from "../../testing/fixtures";
import { dataStore, emptyDataState } from "../../stores/dataStore";
import { initDatabase, loadAllData, SEED_ID } from "../../stores/dataLoad";
import { archiveStore, initialArchiveState } from "../../stores/archiveStore";
import { initialUiState, uiStore } from "../../stores/uiStore";
import { ArchivePage } from "./ArchivePage";
import { SEARCH_DEBOUNCE_MS } from "./ArchiveSidebar";

quietConsole();

let backend: SqliteBackend;
let alert: ReturnType<typeof vi.fn>;

// The seed project "TovrinZaza" with "Personal" and its thread, plus:
//   - in "Personal": a message deleted today, one deleted three days ago, one never deleted;
//   - a project "Second" whose chat "Rust notes" is deleted, with one message of today.
async function arrange(): Promise<void> {
  await initDatabase();
  backend.exec(`
    INSERT INTO messages (id, thread_id, content, role, star, created_at, updated_at, deleted_at) VALUES
      ('m1', '${SEED_ID}', 'deleted today', 'user', 'false', datetime('now', '-1 minute'), datetime('now'), datetime('now')),
      ('m2', '${SEED_ID}', 'An OLDER note', 'assistant', 'false', datetime('now', '-3 days'), datetime('now'), datetime('now')),
      ('m3', '${SEED_ID}', 'still in the chat', 'user', 'false', datetime('now'), datetime('now'), NULL);
    INSERT INTO projects (id, name, star, created_at, updated_at) VALUES ('p2', 'Second', 'false', datetime('now'), datetime('now'));
    INSERT INTO chats (id, project_id, name, star, system_message, created_at, updated_at, deleted_at)
      VALUES ('c2', 'p2', 'Rust notes', 'false', 'x', datetime('now'), datetime('now'), datetime('now'));
    INSERT INTO threads (id, zaza_id, name, star, created_at, updated_at) VALUES ('t2', 'c2', 'borrowing', 'false', datetime('now'), datetime('now', '+1 minute'));
    INSERT INTO messages (id, thread_id, content, role, star, created_at, updated_at) VALUES
      ('m4', 't2', 'lifetimes explained', 'assistant', 'false', datetime('now'), datetime('now'));`);
  dataStore.setState(emptyDataState(), true);
  await loadAllData();
}

function renderArchive() {
  return render(
    <MemoryRouter initialEntries={["/archive"]}>
      <Routes>
        <Route path="/archive" element={<ArchivePage />} />
        <Route path="/" element={<div>main page</div>} />
      </Routes>
    </MemoryRouter>,
  );
}

const shownMessages = () => [...document.querySelectorAll("[data-message-id]")].map((e) => e.getAttribute("data-message-id"));
const list = () => document.querySelector('[data-view="ArchiveThreadList"]') as HTMLElement;
const sidebar = () => within(document.querySelector('[data-view="ArchiveSidebar"]') as HTMLElement);
const search = (text: string) => fireEvent.change(screen.getByPlaceholderText("Search archives..."), { target: { value: text } });

beforeEach(() => {
  resetStores();
  uiStore.setState(initialUiState(), true);
  archiveStore.setState(initialArchiveState(), true);
  backend = installSqliteBackend();
  alert = vi.fn();
  vi.stubGlobal("alert", alert);
  vi.stubGlobal("matchMedia", (media: string) => ({ matches: false, media, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {} }));
});
afterEach(() => {
  cleanup();
  backend.uninstall();
  vi.unstubAllGlobals();
});

describe("archive page", () => {
  it("opens on yesterday and today: the message deleted today and the deleted chat's message, newest thread first", async () => {
    await arrange();
    renderArchive();
    expect(screen.getByText("Loading archived chats...")).toBeTruthy();
    await screen.findByText("deleted today");
    expect(shownMessages()).toEqual(["m4", "m1"]);
    const block = within(list().querySelector(`[data-thread-id="${SEED_ID}"]`) as HTMLElement);
    expect(block.getByText("Zaza: Personal")).toBeTruthy();
    expect(block.getByText("Project: TovrinZaza")).toBeTruthy();
    expect(block.getByText(/^Created: /)).toBeTruthy();
    // An assistant message names its chat above the bubble.
    expect(within(list()).getByText("From: Rust notes")).toBeTruthy();
    // The deleted chat is not in the tree.
    expect(sidebar().queryByText("Rust notes")).toBeNull();
  });

  it("a query finds any date in any case and lists matching chats; clearing it brings the window back", async () => {
    await arrange();
    renderArchive();
    await screen.findByText("deleted today");
    search("older");
    await screen.findByText("Search Results");
    expect(shownMessages()).toEqual(["m2"]);
    expect(sidebar().getByText("Found 1 messages in 1 threads")).toBeTruthy();
    expect(sidebar().queryByText("Matching Chats:")).toBeNull();

    search("RUST");
    await sidebar().findByText("Matching Chats:");
    expect(sidebar().getByText("Rust notes")).toBeTruthy();
    expect(sidebar().queryByText("Matching Messages:")).toBeNull();

    search("no such words");
    await sidebar().findByText("No matching results found");
    expect(within(list()).getByText("No messages to display")).toBeTruthy();

    search("");
    await sidebar().findByText("Projects");
    expect(shownMessages()).toEqual(["m4", "m1"]);
  });

  it("filter panel: roles, moving the window back, and Reset Filters emptying the box", async () => {
    await arrange();
    renderArchive();
    await screen.findByText("deleted today");
    fireEvent.click(screen.getByText("Filters"));
    fireEvent.click(screen.getByLabelText("User Messages"));
    expect(shownMessages()).toEqual(["m4"]);
    fireEvent.click(screen.getByLabelText("Assistant Messages"));
    expect(within(list()).getByText("No messages to display")).toBeTruthy();

    fireEvent.click(screen.getByLabelText("Assistant Messages"));
    const next = screen.getByLabelText("Next days") as HTMLButtonElement;
    expect(next.disabled).toBe(false);
    fireEvent.click(next);
    expect(next.disabled).toBe(true); // the window now ends tomorrow
    for (let i = 0; i < 3; i++) fireEvent.click(screen.getByLabelText("Previous days"));
    expect(shownMessages()).toEqual(["m2"]); // three days ago, an assistant message

    // The box's query reaches the store once typing has paused; one typed just before a reset
    // never does. Timed on fake timers: one that arrives goes first, so that both are timed alike.
    vi.useFakeTimers();
    try {
      search("older");
      act(() => vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS));
      expect(archiveStore.getState().filterQuery).toBe("older");
      search("lifetimes");
      fireEvent.click(screen.getByText("Reset Filters"));
      expect((screen.getByPlaceholderText("Search archives...") as HTMLInputElement).value).toBe("");
      expect((screen.getByLabelText("User Messages") as HTMLInputElement).checked).toBe(true);
      act(() => vi.advanceTimersByTime(10 * SEARCH_DEBOUNCE_MS));
      expect(archiveStore.getState().filterQuery).toBe("");
    } finally {
      vi.useRealTimers();
    }
    expect(shownMessages()).toEqual(["m4", "m1"]);
  });

  it("the project tree selects a chat; All Projects shows all again", async () => {
    await arrange();
    renderArchive();
    await screen.findByText("deleted today");
    fireEvent.click(sidebar().getByText("TovrinZaza"));
    fireEvent.click(sidebar().getByText("Personal"));
    expect(shownMessages()).toEqual(["m1"]);
    fireEvent.click(sidebar().getByText("All Projects"));
    expect(shownMessages()).toEqual(["m4", "m1"]);
  });

  it("deleting a project offers Undo, which restores it; the last project is refused with an alert", async () => {
    await arrange();
    renderArchive();
    await screen.findByText("deleted today");
    fireEvent.contextMenu(sidebar().getByText("Second"));
    fireEvent.click(await screen.findByText("Delete"));
    await screen.findByText("Project has been deleted");
    expect(backend.query("SELECT deleted_at IS NOT NULL AS gone FROM projects WHERE id = 'p2'")).toEqual([{ gone: 1 }]);
    fireEvent.click(screen.getByText("Undo"));
    await waitFor(() => expect(backend.query("SELECT deleted_at FROM projects WHERE id = 'p2'")).toEqual([{ deleted_at: null }]));
    expect(dataStore.getState().projects.p2.deleted_at).toBeNull();

    // With "Second" gone again, the seed project is the last one.
    act(() => dataStore.setState((s) => ({ projects: { ...s.projects, p2: { ...s.projects.p2, deleted_at: "2026-03-28T14:05:09.000Z" } } })));
    fireEvent.contextMenu(sidebar().getByText("TovrinZaza"));
    fireEvent.click(await screen.findByText("Delete"));
    await waitFor(() => expect(alert).toHaveBeenCalledWith("Cannot delete the last project"));
    expect(backend.query("SELECT deleted_at FROM projects WHERE id = $1", [SEED_ID])).toEqual([{ deleted_at: null }]);
  });

  it("a failed load shows the alert with the failure as JSON and the empty lists", async () => {
    await initDatabase();
    const transport = backend.transport;
    const { setInvokeTransport } = await import("../../lib/backend");
    setInvokeTransport(async (cmd, args) => {
      if (cmd === "plugin:sql|select" && String(args.query).includes("FROM messages m")) throw "disk I/O error";
      return transport(cmd, args);
    });
    renderArchive();
    await screen.findByText("No projects available");
    expect(alert).toHaveBeenCalledWith('Error loading archived data: "disk I/O error"');
    expect(within(list()).getByText("No messages to display")).toBeTruthy();
  });

  it("Close Archive resets the store and goes to the main page", async () => {
    await arrange();
    renderArchive();
    await screen.findByText("deleted today");
    fireEvent.click(sidebar().getByText("All Projects"));
    archiveStore.setState({ activeZazaId: SEED_ID });
    fireEvent.click(screen.getByText("Close Archive"));
    await screen.findByText("main page");
    expect(archiveStore.getState().activeZazaId).toBeNull();
    expect(archiveStore.getState().messages).toEqual({});
  });
});

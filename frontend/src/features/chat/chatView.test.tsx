// The chat view over a real SQLite file: what it shows for each choice of chat and thread, the
// bubbles' rules, delete with undo, and the listing refresh on opening and on window focus.

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { Toaster, toast } from "sonner";
import { installSqliteBackend, type SqliteBackend } from "../../testing/sqliteBackend";
import { quietConsole } from "../../testing/quietConsole";
import { resetStores } from "../../testing/fixtures";
import { loadAllData } from "../../stores/dataLoad";
import { logStore } from "../../stores/logStore";
import { settingsStore } from "../../stores/settingsStore";
import { uiStore } from "../../stores/uiStore";
import { loadMarkdown } from "../markdown";
import { ZazaArea } from "./ZazaArea";

quietConsole();

let backend: SqliteBackend;
const AT = "'2026-03-28 14:05:09'";

beforeEach(() => {
  resetStores();
  uiStore.setState({ isSending: {}, editMessageId: null });
  backend = installSqliteBackend();
});

afterEach(() => {
  act(() => {
    toast.dismiss();
  });
  cleanup();
  backend.uninstall();
});

/**
 * One project with chat c1 (directory `dir` when given), thread t1 and the messages [id, role,
 * content], with the Markdown renderer loaded as the start sequence loads it before it shows
 * messages.
 */
async function seed(messages: Array<[string, string, string]>, dir?: string) {
  backend.exec(`INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p1', 'P', ${AT}, ${AT});
    ${dir ? `INSERT INTO project_dirs (id, path, created_at) VALUES ('d1', '${dir}', ${AT});` : ""}
    INSERT INTO chats (id, project_id, project_dir_id, name, system_message, created_at, updated_at)
      VALUES ('c1', 'p1', ${dir ? "'d1'" : "NULL"}, 'My chat', 'Be brief', ${AT}, ${AT});
    INSERT INTO threads (id, zaza_id, name, created_at, updated_at) VALUES ('t1', 'c1', '', ${AT}, ${AT});
    ${messages.map(([id, role, content]) => `INSERT INTO messages (id, thread_id, content, role, created_at, updated_at) VALUES ('${id}', 't1', '${content}', '${role}', ${AT}, ${AT});`).join("\n")}`);
  await Promise.all([loadAllData(), loadMarkdown()]);
  settingsStore.setState({ activeZazaId: "c1" });
}

function show() {
  return render(
    <MemoryRouter>
      <ZazaArea />
      <Toaster />
    </MemoryRouter>,
  );
}

const bubbles = () => [...document.querySelectorAll<HTMLElement>("[data-message-id]")];

describe("chat view", () => {
  it("shows nothing without an active chat or for an unknown one", async () => {
    await seed([]);
    settingsStore.setState({ activeZazaId: null });
    const { container, rerender } = show();
    expect(container.querySelector('[data-view="ZazaArea"]')!.innerHTML).toBe("");
    settingsStore.setState({ activeZazaId: "nope" });
    rerender(
      <MemoryRouter>
        <ZazaArea />
      </MemoryRouter>,
    );
    expect(container.querySelector('[data-view="ZazaArea"]')!.innerHTML).toBe("");
  });

  it("picks the chat's thread, shows the header and the empty card", async () => {
    await seed([]);
    show();
    await screen.findByText("What are you up to?");
    expect(uiStore.getState().activeThreadId).toBe("t1");
    expect(screen.getByText("My chat")).toBeDefined();
    fireEvent.click(screen.getByLabelText("System message"));
    expect(screen.getByText("Be brief")).toBeDefined();
  });

  it("draws user text plain and assistant text as Markdown, with the width rule at 50 characters", async () => {
    const long = "x".repeat(50);
    await seed([
      ["01", "user", "**not bold**"],
      ["02", "assistant", "**bold**"],
      ["03", "user", "y".repeat(49)],
      ["04", "user", long],
      ["05", "assistant", ""],
    ]);
    show();
    await waitFor(() => expect(bubbles()).toHaveLength(5));
    const [user, assistant, short, wide, empty] = bubbles();
    expect(user.querySelector("strong")).toBeNull();
    expect(user.textContent).toBe("**not bold**");
    expect(assistant.querySelector("article.message-content strong")?.textContent).toBe("bold");
    expect(short.className).toContain("w-fit");
    expect(wide.className).toContain("max-w-[85%]");
    expect(empty.querySelector(".typing-indicator")).not.toBeNull();
    expect(user.querySelectorAll("button").length).toBe(3);
    expect(assistant.querySelectorAll("button").length).toBe(1);
  });

  it("deletes a message with an Undo that brings it back", async () => {
    await seed([["01", "user", "only one"]]);
    show();
    await waitFor(() => expect(bubbles()).toHaveLength(1));
    fireEvent.click(screen.getByTitle("Delete message"));
    await screen.findByText("Message deleted");
    await screen.findByText("What are you up to?");
    expect(backend.query("SELECT deleted_at FROM messages WHERE id = '01'")[0].deleted_at).not.toBeNull();
    fireEvent.click(screen.getByText("Undo"));
    await waitFor(() => expect(bubbles()).toHaveLength(1));
    expect(backend.query("SELECT deleted_at FROM messages WHERE id = '01'")[0].deleted_at).toBeNull();
  });

  it("offers Scroll to bottom once the user scrolls up, and drops it on a thread change", async () => {
    await seed([["01", "user", "a"], ["02", "assistant", "b"]]);
    backend.exec(`INSERT INTO threads (id, zaza_id, name, created_at, updated_at) VALUES ('t2', 'c1', '', ${AT}, ${AT});`);
    await loadAllData();
    uiStore.setState({ activeThreadId: "t1" });
    show();
    await waitFor(() => expect(bubbles()).toHaveLength(2));
    const pane = document.querySelector<HTMLElement>('[data-view="ZazaMessages"]')!;
    Object.defineProperty(pane, "scrollHeight", { configurable: true, value: 1000 });
    Object.defineProperty(pane, "clientHeight", { configurable: true, value: 400 });
    pane.scrollTop = 100;
    fireEvent.scroll(pane);
    await screen.findByTitle("Scroll to bottom");
    act(() => uiStore.setState({ activeThreadId: "t2" }));
    await screen.findByText("What are you up to?");
    act(() => uiStore.setState({ activeThreadId: "t1" }));
    await waitFor(() => expect(bubbles()).toHaveLength(2));
    expect(screen.queryByTitle("Scroll to bottom")).toBeNull();
  });

  it("lists the chat's directory on opening and once for each focus, one run at a time, reporting each failure", async () => {
    await seed([], "/work/project");
    const runs: Array<{ done: () => void; fail: (e: string) => void }> = [];
    backend.onCommand = (cmd) =>
      cmd === "index_files" ? new Promise<null>((done, fail) => runs.push({ done: () => done(null), fail })) : null;
    show();
    const listings = () => backend.calls.filter((c) => c.cmd === "index_files");
    await waitFor(() => expect(runs).toHaveLength(1));
    act(() => void window.dispatchEvent(new Event("focus")));
    act(() => void window.dispatchEvent(new Event("focus")));
    // The focuses' listings wait for the run under way, then run one after the other.
    expect(listings()).toHaveLength(1);
    await act(async () => runs[0].done());
    await waitFor(() => expect(runs).toHaveLength(2));
    await act(async () => runs[1].fail("database is locked"));
    await screen.findByText("Indexing Error: database is locked");
    await waitFor(() => expect(runs).toHaveLength(3));
    await act(async () => runs[2].fail("Provided path is not a valid directory: /work/project"));
    await screen.findByText("Indexing Error: Provided path is not a valid directory: /work/project");
    expect(listings().map((c) => c.args)).toEqual(Array(3).fill({ id: "d1", pathStr: "/work/project" }));
    expect(logStore.getState().logs.filter((l) => l.level === "error").map((l) => l.message)).toEqual([
      "Error indexing files for project d1 path /work/project: database is locked []",
      "Error indexing files for project d1 path /work/project: Provided path is not a valid directory: /work/project []",
    ]);
  });

  it("reports a failed listing as a toast; a chat without a directory lists nothing", async () => {
    await seed([], "/work/gone");
    backend.onCommand = (cmd) => (cmd === "index_files" ? Promise.reject("Path does not exist: /work/gone") : null);
    show();
    await screen.findByText("Indexing Error: Path does not exist: /work/gone");
    cleanup();
    backend.uninstall();
    backend = installSqliteBackend();
    await seed([]);
    show();
    await screen.findByText("What are you up to?");
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(backend.calls.some((c) => c.cmd === "index_files")).toBe(false);
  });
});

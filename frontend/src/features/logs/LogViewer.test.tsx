import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { logStore } from "../../stores/logStore";
import { initialUiState, uiStore } from "../../stores/uiStore";
import { logger } from "../../lib/logger";
import { quietConsole } from "../../testing/quietConsole";
import { formatLogTime, shownLogIndexes } from "./LogViewer";
import { LogsDialog } from "./LogsDialog";

quietConsole();

beforeEach(() => {
  logStore.setState({ logs: [], logsEnabled: true });
  uiStore.setState({ ...initialUiState(), logsModalOpen: true }, true);
});
afterEach(cleanup);

/** Ten entries, three of them errors. */
function tenEntries(): void {
  for (let i = 0; i < 10; i++) logStore.getState().addLog(i % 3 === 0 && i > 0 ? "error" : "debug", `entry ${i} sqlGetProject`);
}

const footer = () => screen.getByText(/^Total: /).textContent;
const messages = () => [...document.querySelectorAll("tbody tr td:last-child")].map((td) => td.textContent);

function Host() {
  const open = uiStore((s) => s.logsModalOpen);
  return open ? <LogsDialog isOpen /> : null;
}

describe("log viewer", () => {
  it("filters by level and counts the shown entries against all", () => {
    tenEntries();
    render(<Host />);
    expect(footer()).toBe("Total: 10 of 10 logs");
    expect(messages()[0]).toBe("entry 9 sqlGetProject"); // newest first
    fireEvent.change(screen.getByLabelText("Filter:"), { target: { value: "error" } });
    expect(footer()).toBe("Total: 3 of 10 logs");
    expect(messages()).toEqual(["entry 9 sqlGetProject", "entry 6 sqlGetProject", "entry 3 sqlGetProject"]);
  });

  it("searches without regard to case; no match shows the empty text and still counts all", () => {
    logStore.getState().addLog("debug", "Projects count: [1]");
    logStore.getState().addLog("error", "Failed to load");
    render(<Host />);
    const search = screen.getByPlaceholderText("Search logs...");
    fireEvent.change(search, { target: { value: "PROJECTS" } });
    expect(messages()).toEqual(["Projects count: [1]"]);
    fireEvent.change(search, { target: { value: "nothing like it" } });
    expect(screen.getByText("No logs to display")).toBeTruthy();
    expect(footer()).toBe("Total: 0 of 2 logs");
  });

  it("an entry logged while open appears at the top at once", () => {
    logger.debug("first");
    render(<Host />);
    act(() => logger.error("Error deleting project:", new Error("boom")));
    expect(messages()).toEqual(['Error deleting project: ["Error: boom"]', "first []"]);
    expect(document.querySelector("tbody tr")?.className).toContain("bg-destructive/10");
  });

  it("clears, disables and enables the log", () => {
    tenEntries();
    render(<Host />);
    fireEvent.click(screen.getByText("Clear Logs"));
    expect(screen.getByText("No logs to display")).toBeTruthy();
    expect(logStore.getState().logsEnabled).toBe(true);
    act(() => logger.debug("after clearing"));
    expect(footer()).toBe("Total: 1 of 1 logs");

    fireEvent.click(screen.getByText("Disable Logs"));
    expect(footer()).toBe("Total: 0 of 0 logs");
    act(() => logger.debug("while off"));
    expect(footer()).toBe("Total: 0 of 0 logs");
    fireEvent.click(screen.getByText("Enable Logs"));
    act(() => logger.debug("back on"));
    expect(messages()).toEqual(["back on []"]);
  });

  it("closing clears the open flag; reopening starts from All and an empty search", () => {
    tenEntries();
    render(<Host />);
    fireEvent.change(screen.getByLabelText("Filter:"), { target: { value: "error" } });
    fireEvent.change(screen.getByPlaceholderText("Search logs..."), { target: { value: "entry 3" } });
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(uiStore.getState().logsModalOpen).toBe(false);
    expect(document.querySelector('[data-view="LogViewer"]')).toBeNull();
    act(() => uiStore.setState({ logsModalOpen: true }));
    expect((screen.getByLabelText("Filter:") as HTMLSelectElement).value).toBe("all");
    expect((screen.getByPlaceholderText("Search logs...") as HTMLInputElement).value).toBe("");
    expect(footer()).toBe("Total: 10 of 10 logs");
  });
});

describe("log rows", () => {
  it("shown places run newest first through level and then text", () => {
    const at = new Date(0);
    const logs = [
      { timestamp: at, level: "debug" as const, message: "A" },
      { timestamp: at, level: "error" as const, message: "ab" },
      { timestamp: at, level: "error" as const, message: "c" },
    ];
    expect(shownLogIndexes(logs, "all", "")).toEqual([2, 1, 0]);
    expect(shownLogIndexes(logs, "error", "")).toEqual([2, 1]);
    expect(shownLogIndexes(logs, "all", "a")).toEqual([1, 0]);
    expect(shownLogIndexes(logs, "debug", "c")).toEqual([]);
  });

  it("times are on the 24-hour clock with two digits each", () => {
    expect(formatLogTime(new Date(2026, 2, 28, 0, 5, 9))).toMatch(/^00\D05\D09$/);
    expect(formatLogTime(new Date(2026, 2, 28, 14, 5, 9))).toMatch(/^14\D05\D09$/);
  });
});

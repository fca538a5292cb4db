import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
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

describe("a long log", () => {
  const N = 100_000;
  function fill(): void {
    const add = logStore.getState().addLog;
    for (let i = 0; i < N; i++) add(i % 10 === 0 ? "error" : "debug", `entry ${i}`);
  }
  const scroller = () => document.querySelector('[data-part="log-rows"]') as HTMLElement;
  const drawn = () => document.querySelectorAll("tbody tr[data-row]").length;
  function scrollTo(top: number) {
    scroller().scrollTop = top;
    fireEvent.scroll(scroller());
  }

  it("draws only the rows in view, the newest first, and the spacers stand for the others", () => {
    fill();
    render(<Host />);
    expect(footer()).toBe(`Total: ${N} of ${N} logs`);
    expect(drawn()).toBeLessThan(100);
    expect(messages()[0]).toBe(`entry ${N - 1}`);
    const spacers = [...document.querySelectorAll<HTMLElement>('tr[data-part="spacer"]')];
    expect(spacers).toHaveLength(1);
    // The spacer below stands for every row not drawn, at the estimated height.
    expect(parseFloat(spacers[0].style.height)).toBe((N - drawn()) * 36);
  });

  it("scrolling to the middle and to the end draws the rows there", () => {
    fill();
    render(<Host />);
    scrollTo(36 * 50_000);
    const middle = messages().filter(Boolean);
    expect(middle).toContain(`entry ${N - 1 - 50_000}`);
    expect(drawn()).toBeLessThan(100);
    expect(document.querySelectorAll('tr[data-part="spacer"]')).toHaveLength(2);
    scrollTo(36 * N);
    expect(messages().at(-1)).toBe("entry 0");
    expect(drawn()).toBeLessThan(100);
  });

  it("an entry added to a long log, and a filter over it, keep the counts and the order", () => {
    fill();
    render(<Host />);
    act(() => logger.error("the newest"));
    expect(messages()[0]).toBe('the newest []');
    expect(footer()).toBe(`Total: ${N + 1} of ${N + 1} logs`);
    fireEvent.change(screen.getByLabelText("Filter:"), { target: { value: "error" } });
    expect(footer()).toBe(`Total: ${N / 10 + 1} of ${N + 1} logs`);
    expect(messages().slice(0, 3)).toEqual(["the newest []", `entry ${N - 10}`, `entry ${N - 20}`]);
    act(() => logger.debug("a debug entry"));
    act(() => logger.error("another error"));
    expect(messages().slice(0, 2)).toEqual(["another error []", "the newest []"]);
    expect(footer()).toBe(`Total: ${N / 10 + 2} of ${N + 3} logs`);
  });

  describe("holding still", () => {
    // The page lays nothing out: rows measure as `rowHeight` (0, "not laid out", keeps the
    // estimate), and the top edge of the view is found by adding up the spacers and rows.
    let rowHeight = 0;
    beforeEach(() => {
      rowHeight = 0;
      vi.spyOn(HTMLTableRowElement.prototype, "getBoundingClientRect").mockImplementation(
        () => ({ x: 0, y: 0, top: 0, left: 0, width: 0, right: 0, height: rowHeight, bottom: rowHeight, toJSON: () => ({}) }) as DOMRect,
      );
    });
    afterEach(() => vi.restoreAllMocks());

    /** The entry at the top edge of the view, and how far into it the edge lies. */
    function topEdge() {
      let y = 0;
      const top = scroller().scrollTop;
      for (const tr of document.querySelectorAll<HTMLTableRowElement>("tbody tr")) {
        const h = tr.dataset.part === "spacer" ? parseFloat(tr.style.height) : rowHeight || 36;
        if (y + h > top) return { message: tr.dataset.part === "spacer" ? "(spacer)" : tr.lastElementChild?.textContent, offset: top - y };
        y += h;
      }
      return null;
    }

    it("scrolled down, arriving entries and heights measured above leave the top row where it is", () => {
      fill();
      render(<Host />);
      scrollTo(36 * 50_000 + 10);
      const reading = { message: `entry ${N - 1 - 50_000}`, offset: 10 };
      expect(topEdge()).toEqual(reading);

      // A burst arrives above, and the rows drawn turn out taller than estimated.
      rowHeight = 50;
      act(() => {
        for (let i = 0; i < 40; i++) logger.debug(`burst ${i}`);
      });
      expect(topEdge()).toEqual(reading);
      expect(footer()).toBe(`Total: ${N + 40} of ${N + 40} logs`);
      // The user scrolls on from there, and the next entries hold the new place.
      scrollTo(scroller().scrollTop + 50 * 3);
      const moved = topEdge();
      expect(moved?.message).toBe(`entry ${N - 1 - 50_000 - 3}`);
      act(() => logger.debug("one more"));
      expect(topEdge()).toEqual(moved);
    });

    it("at the newest entry, arriving entries come into view at the top", () => {
      fill();
      render(<Host />);
      scrollTo(36 * 20);
      scrollTo(0);
      rowHeight = 50;
      act(() => logger.debug("the newest"));
      expect(scroller().scrollTop).toBe(0);
      expect(messages()[0]).toBe("the newest []");
      expect(topEdge()?.message).toBe("the newest []");
    });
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

import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { archiveStore, initialArchiveState } from "../../stores/archiveStore";
import { byId, message, project, thread, zaza } from "../../testing/fixtures";
import { loadMarkdown } from "../markdown";
import { ArchiveMessage, formatStoredTime } from "./ArchiveThreadList";

// The highlighter is a chunk of its own that code blocks load on first use. Loading it here
// first keeps its one-time cost (large on a loaded machine) out of the waits below, which
// are for drawing a block once the highlighter is there. The Markdown renderer is loaded
// first too, as the archive's route does before it shows the page.
beforeAll(async () => {
  await Promise.all([import("../markdown/HighlightedCode"), loadMarkdown()]);
});

const startZone = process.env.TZ;
afterEach(() => {
  cleanup();
  if (startZone === undefined) delete process.env.TZ;
  else process.env.TZ = startZone;
});

beforeEach(() => {
  archiveStore.setState(
    { ...initialArchiveState(), threads: byId(thread("t1", "c1")), chats: byId(zaza("c1", "p1", { name: "Notes" })), projects: byId(project("p1")) },
    true,
  );
});

describe("archived messages", () => {
  it("an assistant message is Markdown with a highlighted block and no copy buttons; HTML stays text", async () => {
    const content = "Use **this**:\n\n```ts\nconst a = 1;\n```\n\n<b>raw</b>";
    const { container } = render(<ArchiveMessage message={message("m1", "t1", { role: "assistant", content })} />);
    expect(screen.getByText("From: Notes")).toBeTruthy();
    expect(container.querySelector("strong")?.textContent).toBe("this");
    // The highlighter loads on demand.
    await waitFor(() => expect(container.querySelector("code.language-ts")?.textContent).toBe("const a = 1;"));
    expect(screen.queryByTitle("Copy code")).toBeNull();
    expect(container.querySelector("b")).toBeNull();
    expect(container.textContent).toContain("<b>raw</b>");
  });

  it("a user message is plain text with its line breaks, shrinking under 50 characters", () => {
    const { container } = render(<ArchiveMessage message={message("m1", "t1", { content: "**not bold**\nsecond line" })} />);
    expect(container.querySelector("strong")).toBeNull();
    const text = screen.getByText(/not bold/);
    expect(text.textContent).toBe("**not bold**\nsecond line");
    expect(text.className).toContain("whitespace-pre-wrap");
    expect(text.parentElement?.className).toContain("w-fit");
    cleanup();
    render(<ArchiveMessage message={message("m2", "t1", { content: "x".repeat(50) })} />);
    expect(screen.getByText("x".repeat(50)).parentElement?.className).toContain("max-w-[85%]");
    expect(screen.getByText("x".repeat(50)).parentElement?.className).not.toContain("w-fit");
  });

  it("stored UTC times are shown in the local zone", () => {
    process.env.TZ = "Pacific/Kiritimati";
    expect(formatStoredTime("2026-03-28 23:30:00", "en-GB")).toBe("29/03/2026, 13:30:00");
    process.env.TZ = "America/Los_Angeles";
    expect(formatStoredTime("2026-03-28 03:30:00", "en-GB")).toBe("27/03/2026, 20:30:00");
    expect(formatStoredTime("not a time")).toBe("not a time");
  });
});

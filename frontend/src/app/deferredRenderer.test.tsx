// The Markdown renderer's code arrives after the page's first script, and the window must draw
// right around that: a start over a conversation shows its messages as Markdown in the first
// frame that shows them (never their raw text first); a reply that arrives while the code still
// loads shows as plain text, then as Markdown, with every piece of its text; a renderer that
// cannot be loaded leaves the plain text, logged, with nothing thrown.
//
// The whole page is started here (the root, its start sequence, the stores, a real SQLite file)
// with the renderer's module held behind a gate the test opens or fails. The deferred loader
// keeps its state in its module, so every case starts from a fresh module graph.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { quietConsole } from "../testing/quietConsole";
import { eventually } from "../testing/wait";

quietConsole();

const RENDERER = "../features/markdown/MarkdownContent";
const AT = "'2026-03-28 14:05:09'";
const REPLY = "Use **zstd** here";

interface Gate {
  /** The page has asked for the renderer's code. */
  requested: boolean;
  open(): void;
  fail(error: Error): void;
}

// Holds the renderer's module until the test opens the gate (the real module is then served)
// or fails it (the import rejects, as when its script cannot be fetched).
function holdRenderer(): Gate {
  let open!: () => void;
  let fail!: (e: Error) => void;
  const opened = new Promise<void>((resolve, reject) => {
    open = resolve;
    fail = reject;
  });
  const gate: Gate = { requested: false, open: () => open(), fail: (e) => fail(e) };
  vi.doMock(RENDERER, async () => {
    gate.requested = true;
    await opened;
    return await vi.importActual(RENDERER);
  });
  return gate;
}

type Page = Awaited<ReturnType<typeof startPage>>;
let page: Page | null = null;

/**
 * A fresh module graph over a database holding chat c1 with thread t1 and the given messages
 * [id, role, content], chat c1 active and a key present (no onboarding); renders the root.
 * `seen` holds the texts each assistant bubble has shown, in order.
 */
async function startPage(messages: Array<[string, string, string]>) {
  const { installSqliteBackend } = await import("../testing/sqliteBackend");
  const { stubMatchMedia } = await import("../testing/fixtures");
  const { settingsStore } = await import("../stores/settingsStore");
  const { settingsActions } = await import("../stores/settingsActions");
  const { modelsStore } = await import("../stores/modelsStore");
  const { dataStore } = await import("../stores/dataStore");
  const { logStore } = await import("../stores/logStore");
  const { AppRoot } = await import("./AppRoot");

  stubMatchMedia();
  const backend = installSqliteBackend();
  backend.exec(`INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p1', 'P', ${AT}, ${AT});
    INSERT INTO chats (id, project_id, name, system_message, created_at, updated_at) VALUES ('c1', 'p1', 'My chat', '', ${AT}, ${AT});
    INSERT INTO threads (id, zaza_id, name, created_at, updated_at) VALUES ('t1', 'c1', '', ${AT}, ${AT});
    ${messages
      .map(([id, role, content]) => `INSERT INTO messages (id, thread_id, content, role, created_at, updated_at) VALUES ('${id}', 't1', '${content}', '${role}', ${AT}, ${AT});`)
      .join("\n")}`);
  settingsStore.setState({ apiKeys: { openai: "k" }, activeZazaId: "c1" });
  vi.spyOn(settingsActions, "loadApiKeys").mockResolvedValue();
  modelsStore.setState({ fetchModels: async () => {} });

  // Each assistant bubble's text as it changed, from the first mutation of the page on.
  const seen = new Map<string, string[]>();
  const look = () => {
    for (const el of document.querySelectorAll<HTMLElement>("[data-message-id] .message-content")) {
      const id = el.closest<HTMLElement>("[data-message-id]")!.dataset.messageId!;
      const texts = seen.get(id) ?? [];
      if (texts.at(-1) !== el.textContent) texts.push(el.textContent ?? "");
      seen.set(id, texts);
    }
  };
  const observer = new MutationObserver(look);
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  render(<AppRoot />);
  look();
  return { backend, dataStore, logStore, seen, stop: () => observer.disconnect() };
}

/** The bubble of message `id` once it is on the page. */
const bubble = (id: string) =>
  eventually(() => {
    const el = document.querySelector<HTMLElement>(`[data-message-id="${id}"] .message-content`);
    expect(el).not.toBeNull();
    return el!;
  });

beforeEach(() => {
  vi.resetModules();
  localStorage.clear();
  window.history.replaceState(null, "", "/");
});

afterEach(() => {
  cleanup();
  page?.stop();
  page?.backend.uninstall();
  page = null;
  vi.doUnmock(RENDERER);
  vi.unstubAllGlobals();
});

describe("the deferred Markdown renderer", () => {
  it("a start over a conversation waits for the renderer: its first frame already shows Markdown", async () => {
    const gate = holdRenderer();
    page = await startPage([
      ["m1", "user", "hi"],
      ["m2", "assistant", REPLY],
    ]);
    await eventually(() => expect(gate.requested).toBe(true));
    // Held: the start has not ended, so no message is drawn in any form yet.
    expect(document.body.textContent).toContain("Loading application...");
    expect(document.querySelector("[data-message-id]")).toBeNull();

    gate.open();
    const reply = await bubble("m2");
    expect(reply.querySelector("strong")?.textContent).toBe("zstd");
    expect(reply.textContent).toBe("Use zstd here");
    // Never the raw text: the bubble showed the rendered text alone.
    expect(page.seen.get("m2")).toEqual(["Use zstd here"]);
  });

  it("a reply arriving while the renderer loads shows as plain text, then as Markdown, with all its text", async () => {
    const gate = holdRenderer();
    page = await startPage([]);
    // Without messages the start does not wait: the chat shows while the code is still held.
    await eventually(() => expect(document.querySelector('textarea[aria-label="Message"]')).not.toBeNull());
    const { dataStore } = page;
    const add = (content: string) =>
      act(() =>
        dataStore.setState((s) => ({
          messages: {
            ...s.messages,
            m1: { id: "m1", thread_id: "t1", star: false, content, role: "assistant", created_at: "2026-03-28 14:06:00", updated_at: "2026-03-28 14:06:00", deleted_at: null },
          },
        })),
      );
    add("Use **zs");
    expect((await bubble("m1")).textContent).toBe("Use **zs");
    add(REPLY);
    expect((await bubble("m1")).textContent).toBe(REPLY);
    expect((await bubble("m1")).querySelector("strong")).toBeNull();

    await eventually(() => expect(gate.requested).toBe(true));
    gate.open();
    await eventually(async () => expect((await bubble("m1")).querySelector("strong")?.textContent).toBe("zstd"));
    expect((await bubble("m1")).textContent).toBe("Use zstd here");
    expect(page.seen.get("m1")).toEqual(["Use **zs", REPLY, "Use zstd here"]);
  });

  it("a renderer that cannot be loaded leaves the plain text, logged, and nothing thrown", async () => {
    const gate = holdRenderer();
    page = await startPage([["m2", "assistant", REPLY]]);
    await eventually(() => expect(gate.requested).toBe(true));
    gate.fail(new Error("Failed to fetch dynamically imported module"));

    const reply = await bubble("m2");
    expect(reply.textContent).toBe(REPLY);
    expect(reply.querySelector("strong")).toBeNull();
    // The page goes on: the chat's input is there and usable.
    const input = document.querySelector<HTMLTextAreaElement>('textarea[aria-label="Message"]');
    expect(input?.disabled).toBe(false);
    const { logStore } = page;
    const errors = await eventually(() => {
      const found = logStore.getState().logs.filter((e) => e.level === "error").map((e) => e.message);
      expect(found).toHaveLength(1);
      return found;
    });
    // The import's failure as the module loader words it (here the test runner wraps it).
    expect(errors[0]).toMatch(/^The Markdown renderer could not be loaded: /);
  });
});

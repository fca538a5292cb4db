import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import { builtInCatalogue } from "./catalogue";
import type { AIProvider, OnCompletion, OnError, OnEvent, ZazaRequest } from "./providers/contract";
import { ProviderFactory } from "./providers/factory";
import { dataStore } from "../stores/dataStore";
import { logStore } from "../stores/logStore";
import { modelsStore } from "../stores/modelsStore";
import { settingsStore } from "../stores/settingsStore";
import { uiStore } from "../stores/uiStore";
import { byId, docsRepo, project, projectDirFile, resetStores, thread, zaza, zazaAttachment } from "../testing/fixtures";
import { installSqliteBackend, type SqliteBackend } from "../testing/sqliteBackend";
import { eventually } from "../testing/wait";
import { flushStreamBuffer, sendMessage } from "../stores/chatTurns";

const KEY = "sk-pipeline-secret-3e1f";

interface Stream {
  made: { provider: string; apiKey: string; model: string };
  request: ZazaRequest;
  onEvent: OnEvent;
  onCompletion: OnCompletion;
  onError: OnError;
}

let backend: SqliteBackend;
/** Answers of the back end's commands other than the SQL plug-in's, by command name. */
let commands: Record<string, (args: Record<string, unknown>) => unknown>;
/** The arguments of every search_repository_content call, in order. */
let searches: Array<Record<string, unknown>>;
let streams: Stream[];
let toasts: string[];
let consoleLines: unknown[][];
let disk: Record<string, string>;

beforeEach(() => {
  resetStores();
  flushStreamBuffer.cancel();
  streams = [];
  toasts = [];
  consoleLines = [];
  disk = { "/p/rules.md": "be kind", "/work/src/a.ts": "const a = 1;" };
  for (const m of ["debug", "log", "info", "warn", "error"] as const) {
    vi.spyOn(console, m).mockImplementation((...args: unknown[]) => void consoleLines.push(args));
  }
  vi.spyOn(toast, "error").mockImplementation((text: unknown) => {
    toasts.push(String(text));
    return 0;
  });
  vi.spyOn(ProviderFactory, "createProvider").mockImplementation((made) => {
    const adapter: AIProvider = {
      id: made.provider as AIProvider["id"],
      apiKey: made.apiKey,
      defaultModel: made.model,
      validateApiKey: async () => true,
      sendMessageStream: async (request, onEvent, onCompletion, onError) => {
        streams.push({ made, request: structuredClone(request), onEvent, onCompletion, onError });
      },
    };
    return adapter;
  });
  backend = installSqliteBackend();
  searches = [];
  commands = {
    "plugin:fs|exists": (args) => String(args.path) in disk,
    "plugin:fs|read_text_file": (args) => {
      const text = disk[String(args.path)];
      if (text === undefined) throw "No such file";
      return [...new TextEncoder().encode(text)];
    },
  };
  backend.onCommand = (cmd, args) => {
    if (cmd === "search_repository_content") searches.push(args);
    return commands[cmd]?.(args) ?? null;
  };
  modelsStore.setState({ models: builtInCatalogue });
  settingsStore.setState({ selectedProvider: "openai", selectedModel: "gpt-4o", apiKeys: { openai: KEY } });
  const chats = [zaza("c1", "p1", { system_message: "sys" }), zaza("c2", "p1", { system_message: "" })];
  const threads = [thread("th1", "c1"), thread("th2", "c2")];
  backend.insert("projects", [project("p1")]);
  backend.insert("chats", chats);
  backend.insert("threads", threads);
  dataStore.setState({
    chats: byId(...chats),
    threads: byId(...threads),
    zazaAttachments: { c1: [zazaAttachment("z1", "c1", { absolute_path: "/p/rules.md" })] },
  });
  uiStore.setState({ isSending: { c1: true, c2: true } });
});
afterEach(() => {
  backend.uninstall();
  vi.restoreAllMocks();
});

/** The messages the database file holds, in creation order. */
const storedMessages = () => backend.query("SELECT id, thread_id, content, role FROM messages ORDER BY id");
/** The text the file holds for the message `id`. */
const storedText = (id: string) => backend.query("SELECT content FROM messages WHERE id = $1", [id])[0]?.content;
const content = (id: string) => dataStore.getState().messages[id]?.content;
const everything = () =>
  [...toasts, ...logStore.getState().logs.map((l) => l.message), ...consoleLines.map((l) => JSON.stringify(l.map(String)))].join("\n");

describe("refusals", () => {
  it.each<[string, () => void, Parameters<typeof sendMessage>[0], string]>([
    ["a text of only spaces", () => {}, { threadId: "th1", message: "  \n ", attachments: [] }, "Message cannot be empty"],
    [
      "no key for the selected provider",
      () => settingsStore.setState({ selectedProvider: "gemini", selectedModel: "gemini-2.0-flash" }),
      { threadId: "th1", message: "hi", attachments: [] },
      "Please set your gemini API key in settings",
    ],
    [
      "a model key the catalogue no longer has",
      () => settingsStore.setState({ selectedModel: "gpt-3" }),
      { threadId: "th1", message: "hi", attachments: [] },
      "Model gpt-3 not found for provider openai",
    ],
    [
      "an attached file deleted since it was picked",
      () => {},
      {
        threadId: "th1",
        message: "hi",
        attachments: [projectDirFile("a", { absolute_path: "/work/src/a.ts" }), projectDirFile("b", { path: "src/b.ts", absolute_path: "/work/src/b.ts" })],
      },
      "Error: src/b.ts does not exist",
    ],
  ])("%s: toast, nothing stored, the chat free again", async (_name, arrange, input, text) => {
    arrange();
    await sendMessage(input);
    expect(toasts).toEqual([text]);
    expect(storedMessages()).toEqual([]);
    expect(streams).toEqual([]);
    expect(uiStore.getState().isSending).toEqual({ c1: false, c2: true });
  });
});

describe("a turn", () => {
  it("stores the user message, then the empty reply, and sends the whole request", async () => {
    dataStore.setState({ docsRepos: byId(docsRepo("0195e826-0000-7000-8000-000000000001", { url: "https://git.test/acme/widgets.git" })) });
    await sendMessage({ threadId: "th1", message: "hi ", attachments: [projectDirFile("a", { absolute_path: "/work/src/a.ts" })] });
    expect(storedMessages().map((m) => [m.thread_id, m.content, m.role])).toEqual([
      ["th1", "hi ", "user"],
      ["th1", "", "assistant"],
    ]);
    const [s] = streams;
    expect(s.made).toEqual({ provider: "openai", apiKey: KEY, model: "gpt-4o-2024-08-06" });
    expect(s.request.responseMessageId).toBe(storedMessages()[1].id);
    expect(s.request.modelConfig).toEqual({ modelName: "gpt-4o-2024-08-06", systemMessage: "sys\n\n/p/rules.md:\nbe kind\n\n", maxTokens: 16384 });
    expect(s.request.messages).toEqual([{ role: "user", content: "hi \n\na.ts:\nconst a = 1;\n", tools: [] }]);
    expect(s.request.tools.map((t) => t.name)).toEqual(["search_docs_0195e826_0000_7000_8000_000000000001"]);
    expect(s.request.tools[0].description).toContain("from acme/widgets docs repository");
    expect(uiStore.getState().isSending.c1).toBe(true);
  });

  it("resolves once the stream has started, while the reply is still streaming", async () => {
    let streamEnded = false;
    let endStream = () => {};
    vi.mocked(ProviderFactory.createProvider).mockImplementation((made) => ({
      id: made.provider as AIProvider["id"],
      apiKey: made.apiKey,
      defaultModel: made.model,
      validateApiKey: async () => true,
      sendMessageStream: (request, onEvent, onCompletion, onError) => {
        streams.push({ made, request: structuredClone(request), onEvent, onCompletion, onError });
        return new Promise<void>((resolve) => (endStream = () => ((streamEnded = true), resolve())));
      },
    }));
    // Only this test ends the stream, and only after the send has resolved: a send that waited
    // for the stream's end would never resolve, and the test's time bound would fail it.
    await sendMessage({ threadId: "th1", message: "hi", attachments: [] });
    expect(streamEnded).toBe(false);
    expect(streams).toHaveLength(1);
    endStream();
  });

  it("a provider without an adapter fails the send before the reply exists; the user message stays", async () => {
    vi.mocked(ProviderFactory.createProvider).mockImplementation(({ provider }) => {
      throw new Error(`Unsupported AI provider: ${provider}`);
    });
    await expect(sendMessage({ threadId: "th1", message: "hi", attachments: [] })).rejects.toThrow("Unsupported AI provider: openai");
    expect(storedMessages().map((m) => m.role)).toEqual(["user"]);
    expect(uiStore.getState().isSending.c1).toBe(false);
  });

  it("shows the first chunk at once, batches the rest, and stores the whole text on completion", async () => {
    await sendMessage({ threadId: "th1", message: "hi", attachments: [] });
    const [s] = streams;
    const id = s.request.responseMessageId;
    expect(content(id)).toBe("");
    s.onEvent({ type: "textChunk", responseId: id, content: "Hel" });
    expect(content(id)).toBe("Hel");
    s.onEvent({ type: "textChunk", responseId: id, content: "lo" });
    s.onEvent({ type: "textChunk", responseId: id, content: " there" });
    expect(content(id)).toBe("Hel");
    expect(storedText(id)).toBe("");
    await s.onCompletion({ type: "complete", responseId: id, stopReason: "stop" });
    await eventually(() => expect(storedText(id)).toBe("Hello there"));
    expect(content(id)).toBe("Hello there");
    expect(uiStore.getState().isSending.c1).toBe(false);
    expect(everything()).not.toContain(KEY);
  });

  it("chunks every 10 ms reach the message in batches about 150 ms apart, and all of them are stored", async () => {
    await sendMessage({ threadId: "th1", message: "hi", attachments: [] });
    const [s] = streams;
    const id = s.request.responseMessageId;
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    try {
      const seen: string[] = [];
      for (let i = 0; i < 40; i++) {
        s.onEvent({ type: "textChunk", responseId: id, content: String(i % 10) });
        seen.push(content(id));
        vi.advanceTimersByTime(10);
      }
      // The store changes at the first chunk and then once per 150 ms window.
      const changes = seen.filter((c, i) => i === 0 || c !== seen[i - 1]);
      expect(changes[0]).toBe("0");
      expect(changes.length).toBeGreaterThanOrEqual(3);
      expect(changes.length).toBeLessThanOrEqual(4);
      const whole = Array.from({ length: 40 }, (_, i) => String(i % 10)).join("");
      await s.onCompletion({ type: "complete", responseId: id });
      expect(content(id)).toBe(whole);
    } finally {
      vi.useRealTimers();
    }
    await eventually(() => expect(storedText(id)).toBe(Array.from({ length: 40 }, (_, i) => String(i % 10)).join("")));
  });

  it("a failure after some text keeps it stored, shows the error after it and frees the chat", async () => {
    await sendMessage({ threadId: "th1", message: "hi", attachments: [] });
    const [s] = streams;
    const id = s.request.responseMessageId;
    s.onEvent({ type: "textChunk", responseId: id, content: "Hel" });
    s.onEvent({ type: "textChunk", responseId: id, content: "l" });
    s.onError(new Error("OpenAI API Error (400): 400 Bad request"));
    s.onEvent({ type: "error", responseId: id, error: new Error("OpenAI API Error (400): 400 Bad request") });
    await eventually(() => expect(storedText(id)).toBe("Hell"));
    expect(content(id)).toBe("HellOpenAI API Error (400): 400 Bad request");
    expect(toasts).toEqual(["OpenAI API Error (400): 400 Bad request"]);
    expect(uiStore.getState().isSending.c1).toBe(false);
    expect(logStore.getState().logs.map((l) => l.message)).toContain('Error in AI response: ["OpenAI API Error (400): 400 Bad request"]');
    expect(everything()).not.toContain(KEY);
  });

  it("two chats streaming at once each get only their own reply", async () => {
    await sendMessage({ threadId: "th1", message: "one", attachments: [] });
    await sendMessage({ threadId: "th2", message: "two", attachments: [] });
    const [a, b] = streams;
    const ida = a.request.responseMessageId;
    const idb = b.request.responseMessageId;
    a.onEvent({ type: "textChunk", responseId: ida, content: "A1" });
    b.onEvent({ type: "textChunk", responseId: idb, content: "B1" });
    a.onEvent({ type: "textChunk", responseId: ida, content: "A2" });
    await b.onCompletion({ type: "complete", responseId: idb });
    await a.onCompletion({ type: "complete", responseId: ida });
    await eventually(() => expect([storedText(ida), storedText(idb)]).toEqual(["A1A2", "B1"]));
    expect([content(ida), content(idb)]).toEqual(["A1A2", "B1"]);
    expect(uiStore.getState().isSending).toEqual({ c1: false, c2: false });
  });

  it("a reply with a tool call runs it and sends the next turn with its result", async () => {
    commands["search_repository_content"] = () => [{ path: "README.md", title: "Read me", score: 1.5, content: "zstd" }];
    dataStore.setState({ docsRepos: byId(docsRepo("0195e826-0000-7000-8000-000000000009")) });
    await sendMessage({ threadId: "th1", message: "hi", attachments: [] });
    const [s] = streams;
    const id = s.request.responseMessageId;
    s.onEvent({ type: "toolCall", responseId: id, toolCalls: [{ id: "call_1", name: "search_docs_0195e826_0000_7000_8000_000000000009", arguments: { query: "zstd" } }] });
    await s.onCompletion({ type: "complete", responseId: id, stopReason: "tool_calls" });
    // The next turn going out is the sign that the call has run.
    await eventually(() => expect(streams).toHaveLength(2));
    expect(searches).toEqual([{ repoId: "0195e826-0000-7000-8000-000000000009", query: "zstd" }]);
    expect(backend.query("SELECT call_id, tool_id, response_success FROM message_tools")).toEqual([
      { call_id: "call_1", tool_id: "search_docs_0195e826_0000_7000_8000_000000000009", response_success: JSON.stringify([{ path: "README.md", title: "Read me", score: 1.5, content: "zstd" }]) },
    ]);
    const next = streams[1].request;
    expect(next.responseMessageId).not.toBe(id);
    expect(next.messages.map((m) => [m.role, m.tools.map((t) => [t.call_id, t.response_success])])).toEqual([
      ["user", []],
      ["assistant", [["call_1", JSON.stringify([{ path: "README.md", title: "Read me", score: 1.5, content: "zstd" }])]]],
    ]);
    expect(uiStore.getState().isSending.c1).toBe(true);
  });
});

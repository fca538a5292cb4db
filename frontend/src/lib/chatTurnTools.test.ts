// The tool-call loop end to end inside the front end: a scripted provider in place of the
// adapter, the real send pipeline and loop, the real MCP client manager and data actions over
// a real SQLite file; the MCP server's commands are answered by the test. Each case checks the
// rows the loop leaves in the file (messages and their tool calls) and what the store shows.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import { installSqliteBackend, type SqliteBackend } from "../testing/sqliteBackend";
import { quietConsole } from "../testing/quietConsole";
import { eventually } from "../testing/wait";
import { byId, docsRepo, project, resetStores, thread, zaza } from "../testing/fixtures";
import { McpClientManager } from "./mcp/McpClientManager";
import { ProviderFactory } from "./providers/factory";
import type { AIProvider, ToolCall, ZazaRequest } from "./providers/contract";
import { dataStore } from "../stores/dataStore";
import { selectMessagesByThreadId } from "../stores/dataSelectors";
import { settingsStore } from "../stores/settingsStore";
import { uiActions, uiStore } from "../stores/uiStore";
import { sendMessage } from "../stores/chatTurns";

quietConsole();

/** One scripted reply: optional text, then optional tool calls, then completion or failure. */
interface Turn {
  text?: string;
  toolCalls?: ToolCall[];
  fail?: string;
}

let backend: SqliteBackend;
let requests: ZazaRequest[];

interface ToolCallArgs {
  serverId: string;
  toolName: string;
  arguments: { text?: string };
}
/** Every mcp_client_call_tool the server received, in order. */
let serverCalls: ToolCallArgs[];
/** The server's answer to a call (a thrown text is its failure, as the bridge rejects). */
let answerCall: (args: ToolCallArgs) => unknown;

/** Replaces the adapter with one that plays `turns` in order, one per request. */
function scriptProvider(turns: Turn[]): void {
  requests = [];
  vi.spyOn(ProviderFactory, "createProvider").mockImplementation(({ apiKey, model }): AIProvider => ({
    id: "openai",
    apiKey,
    defaultModel: model,
    validateApiKey: async () => true,
    async sendMessageStream(request, onEvent, onCompletion, onError) {
      requests.push(structuredClone(request));
      const turn = turns.shift();
      if (!turn) throw new Error("the script has no more replies");
      const responseId = request.responseMessageId;
      await Promise.resolve();
      if (turn.text) onEvent({ type: "textChunk", responseId, content: turn.text });
      if (turn.toolCalls) onEvent({ type: "toolCall", responseId, toolCalls: turn.toolCalls });
      await Promise.resolve();
      if (turn.fail) return onError(new Error(turn.fail));
      // As the real adapters do: the completion callback is called, not waited for.
      onCompletion({ type: "complete", responseId, stopReason: turn.toolCalls ? "tool_calls" : "stop" });
    },
  }));
}

const echoTool = { name: "echo", description: "Echoes", inputSchema: { type: "object", properties: { text: { type: "string" } } } };

beforeEach(async () => {
  resetStores();
  backend = installSqliteBackend();
  const rows = { projects: [project("p1")], chats: [zaza("c1", "p1")], threads: [thread("t1", "c1")] };
  for (const [table, list] of Object.entries(rows)) backend.insert(table, list);
  dataStore.setState({ projects: byId(...rows.projects), chats: byId(...rows.chats), threads: byId(...rows.threads) });
  settingsStore.setState({ selectedProvider: "openai", selectedModel: "gpt-4o", apiKeys: { openai: "sk-test" } });
  serverCalls = [];
  answerCall = () => {
    throw "the test gave the server no answer";
  };
  backend.onCommand = (cmd, args) => {
    if (cmd === "mcp_client_list_tools") return args.clientId === "srv" ? [echoTool, { name: "blank" }] : [{ name: "other" }];
    if (cmd === "mcp_client_call_tool") {
      serverCalls.push(args as unknown as ToolCallArgs);
      return answerCall(args as unknown as ToolCallArgs);
    }
    return null;
  };
  const manager = McpClientManager.getInstance();
  manager.serverToolsMap.clear();
  await manager.connectToServer("srv", "node", "/srv/fixture.js");
  vi.spyOn(toast, "error").mockImplementation(() => 0);
});
afterEach(() => {
  backend.uninstall();
  settingsStore.setState({ apiKeys: {} });
});

/** Sends "hi" as the chat input does and waits until the chat may send again. */
async function send(): Promise<void> {
  uiActions.setIsSending("c1", true);
  await sendMessage({ threadId: "t1", message: "hi", attachments: [] });
  await eventually(() => expect(uiStore.getState().isSending.c1).toBe(false));
}

type ShownMessage = { role: string; content: string; tools: unknown[][] };

/** The thread as the store shows it: each message with its tool calls. */
function threadMessages(): ShownMessage[] {
  const s = dataStore.getState();
  return selectMessagesByThreadId(s.messages, "t1").map((m) => ({
    role: m.role,
    content: m.content,
    tools: (s.messageTools[m.id] ?? []).map((t) => [t.tool_id, t.tool_args, t.response_success, t.response_error]),
  }));
}

/** The thread as the database file holds it, in the same form. */
function storedThread(): ShownMessage[] {
  return backend.query("SELECT id, role, content FROM messages WHERE thread_id = 't1' AND deleted_at IS NULL ORDER BY id").map((m) => ({
    role: m.role as string,
    content: m.content as string,
    tools: backend
      .query("SELECT tool_id, tool_args, response_success, response_error FROM message_tools WHERE message_id = $1 ORDER BY id", [m.id])
      .map((t) => [t.tool_id, t.tool_args, t.response_success, t.response_error]),
  }));
}

/** Asserts that the store and the file both hold `expected` for the thread. */
function expectThread(expected: ShownMessage[]): void {
  expect(threadMessages()).toEqual(expected);
  expect(storedThread()).toEqual(expected);
}

const call = (id: string, name: string, args: unknown): ToolCall => ({ id, name, arguments: args });

describe("the tool-call loop", () => {
  it("runs the model's call on its server, stores the outcome and sends it back, then stops at a plain reply", async () => {
    answerCall = (args) => `Echo: ${args.arguments.text}`;
    scriptProvider([{ text: "Let me check.", toolCalls: [call("call_1", "echo", { text: "ping" })] }, { text: "It said ping." }]);
    await send();

    expect(requests).toHaveLength(2);
    expect(requests[0].tools.map((t) => t.name)).toEqual(["echo", "blank"]);
    expect(requests[0].tools[0]).toEqual({ name: "echo", description: "Echoes", parameters: echoTool.inputSchema });
    expect(serverCalls).toEqual([{ serverId: "srv", toolName: "echo", arguments: { text: "ping" } }]);
    // The call's row belongs to the reply that asked for it and carries the model's call id.
    expect(
      backend.query("SELECT t.call_id, m.content FROM message_tools t JOIN messages m ON m.id = t.message_id"),
    ).toEqual([{ call_id: "call_1", content: "Let me check." }]);

    // The next turn carries the call and its result in the history.
    const replied = requests[1].messages.find((m) => m.role === "assistant" && m.tools.length > 0);
    expect(replied?.content).toBe("Let me check.");
    expect(replied?.tools.map((t) => [t.call_id, t.tool_id, t.tool_args, t.response_success, t.response_error])).toEqual([
      ["call_1", "echo", '{"text":"ping"}', "Echo: ping", null],
    ]);
    expect(requests[1].responseMessageId).not.toBe(requests[0].responseMessageId);

    expectThread([
      { role: "user", content: "hi", tools: [] },
      { role: "assistant", content: "Let me check.", tools: [["echo", '{"text":"ping"}', "Echo: ping", null]] },
      { role: "assistant", content: "It said ping.", tools: [] },
    ]);
  });

  it("waits for every call of a reply, failures included, and sends exactly one next turn", async () => {
    let releaseSlow!: () => void;
    answerCall = ({ arguments: { text } }) => {
      if (text === "bad") throw "Failed to call tool 'echo' on client 'srv': boom";
      if (text === "slow") return new Promise((resolve) => (releaseSlow = () => resolve("slow done")));
      return `ok ${text}`;
    };
    scriptProvider([
      { toolCalls: [call("a", "echo", { text: "slow" }), call("b", "echo", { text: "bad" }), call("c", "echo", { text: "fast" })] },
      { text: "done" },
    ]);
    uiActions.setIsSending("c1", true);
    await sendMessage({ threadId: "t1", message: "hi", attachments: [] });
    await eventually(() => expect(releaseSlow).toBeTypeOf("function"));
    // The two quick calls have ended and their outcomes are stored: a turn sent without
    // waiting for the slow one would have gone out by now.
    const outcomes = () =>
      backend.query("SELECT call_id, response_success, response_error FROM message_tools WHERE response_success IS NOT NULL OR response_error IS NOT NULL ORDER BY call_id");
    await eventually(() => expect(outcomes().map((r) => r.call_id)).toEqual(["b", "c"]));
    expect(requests).toHaveLength(1);
    expect(uiStore.getState().isSending.c1).toBe(true);
    releaseSlow();
    await eventually(() => expect(uiStore.getState().isSending.c1).toBe(false));

    expect(requests).toHaveLength(2);
    const expected = {
      a: ["slow done", null],
      b: [null, "Error invoking tool: Failed to call tool 'echo' on client 'srv': boom"],
      c: ["ok fast", null],
    };
    const sent = Object.fromEntries(
      requests[1].messages.flatMap((m) => m.tools).map((t) => [t.call_id, [t.response_success, t.response_error]]),
    );
    expect(sent).toEqual(expected);
    expect(Object.fromEntries(outcomes().map((r) => [r.call_id, [r.response_success, r.response_error]]))).toEqual(expected);
  });

  it.each([
    ["a name no server offers", "nope", null, "Tool nope not found"],
    ["an empty result", "blank", "", "unknown error"],
  ])("%s gives the row an error and the loop goes on", async (_what, name, reply, error) => {
    answerCall = () => reply;
    scriptProvider([{ toolCalls: [call("x", name, { _raw: "{broken" })] }, { text: "Sorry." }]);
    await send();
    expect(requests).toHaveLength(2);
    expect(requests[1].messages.flatMap((m) => m.tools).map((t) => [t.tool_id, t.tool_args, t.response_success, t.response_error])).toEqual([
      [name, '{"_raw":"{broken"}', null, error],
    ]);
    expect(serverCalls).toHaveLength(name === "nope" ? 0 : 1);
    expectThread([
      { role: "user", content: "hi", tools: [] },
      { role: "assistant", content: "", tools: [[name, '{"_raw":"{broken"}', null, error]] },
      { role: "assistant", content: "Sorry.", tools: [] },
    ]);
  });

  it("loops as long as replies ask for tools, one assistant message per turn", async () => {
    answerCall = () => "pong";
    scriptProvider([
      { toolCalls: [call("1", "echo", { text: "a" })] },
      { toolCalls: [call("2", "echo", { text: "b" })] },
      { text: "finished" },
    ]);
    await send();
    expect(requests).toHaveLength(3);
    expectThread([
      { role: "user", content: "hi", tools: [] },
      { role: "assistant", content: "", tools: [["echo", '{"text":"a"}', "pong", null]] },
      { role: "assistant", content: "", tools: [["echo", '{"text":"b"}', "pong", null]] },
      { role: "assistant", content: "finished", tools: [] },
    ]);
  });

  it("a key removed during the loop refuses the next turn and frees the chat", async () => {
    answerCall = () => {
      settingsStore.setState({ apiKeys: {} });
      return "pong";
    };
    scriptProvider([{ toolCalls: [call("1", "echo", { text: "a" })] }, { text: "never sent" }]);
    await send();
    expect(requests).toHaveLength(1);
    expect(toast.error).toHaveBeenCalledWith("Please set your openai API key in settings");
    expectThread([
      { role: "user", content: "hi", tools: [] },
      { role: "assistant", content: "", tools: [["echo", '{"text":"a"}', "pong", null]] },
    ]);
  });

  it("a failed later turn shows its error on the new message and frees the chat", async () => {
    answerCall = () => "pong";
    scriptProvider([{ toolCalls: [call("1", "echo", { text: "a" })] }, { text: "partial ", fail: "OpenAI API Error (500): overloaded" }]);
    await send();
    expect(requests).toHaveLength(2);
    expect(threadMessages().at(-1)).toEqual({ role: "assistant", content: "partial OpenAI API Error (500): overloaded", tools: [] });
    // The file keeps the text that arrived; the error is shown, not stored.
    expect(storedThread().at(-1)).toEqual({ role: "assistant", content: "partial ", tools: [] });
    expect(toast.error).toHaveBeenCalledWith("OpenAI API Error (500): overloaded");
  });
});

describe("documentation tools", () => {
  const repoId = "0193f2a4-7b1c-7d2e-8f3a-4b5c6d7e8f90";
  const toolName = "search_docs_0193f2a4_7b1c_7d2e_8f3a_4b5c6d7e8f90";
  let searches: Array<Record<string, unknown>>;
  let answerSearch: (args: Record<string, unknown>) => unknown;

  beforeEach(() => {
    const repo = docsRepo(repoId, { url: "https://git.example.test/acme/guides.git", status: "Error", error_message: "clone failed" });
    backend.insert("docs_repos", [repo]);
    dataStore.setState({ docsRepos: byId(repo) });
    searches = [];
    answerSearch = () => [];
    const mcp = backend.onCommand;
    backend.onCommand = (cmd, args) => {
      if (cmd !== "search_repository_content") return mcp(cmd, args);
      searches.push(args);
      return answerSearch(args);
    };
  });

  /** The outcome stored for the one tool call of the first reply, as [tool, success, error]. */
  const outcome = () => backend.query("SELECT tool_id, response_success, response_error FROM message_tools").map((t) => Object.values(t));

  it("offers one tool per repository, whatever its status, before the servers' tools", async () => {
    scriptProvider([{ text: "hello" }]);
    await send();
    expect(requests[0].tools.map((t) => t.name)).toEqual([toolName, "echo", "blank"]);
    expect(requests[0].tools[0]).toEqual({
      name: toolName,
      description:
        "Search within latest and up to date documentation in https://git.example.test/acme/guides.git repository. " +
        "Use this tool only when you need to look up information from acme/guides docs repository.",
      parameters: {
        type: "object",
        properties: {
          query: {
            type: "string",
            description:
              "search query for full-text search (not a semantic search). Use short keywords (1-3 words) to get results from the documentation.",
          },
        },
        required: ["query"],
      },
    });
  });

  it.each([
    ["hits", [{ path: "a.md", title: "A", score: 1.5, content: "# A\nbody" }], '[{"path":"a.md","title":"A","score":1.5,"content":"# A\\nbody"}]', null],
    ["no hits", [], "[]", null],
  ])("a call of the repository's tool searches that very id (%s)", async (_what, hits, success, error) => {
    answerSearch = () => hits;
    scriptProvider([{ toolCalls: [call("d1", toolName, { query: "install" })] }, { text: "ok" }]);
    await send();
    expect(searches).toEqual([{ repoId, query: "install" }]);
    expect(outcome()).toEqual([[toolName, success, error]]);
    // The next turn carries the result to the model.
    expect(requests[1].messages.flatMap((m) => m.tools).map((t) => t.response_success)).toEqual([success]);
  });

  it("a failed search gives the row the repository's error text", async () => {
    answerSearch = () => {
      throw "Repository Root Path Not Found: /data/docs_repos/x";
    };
    scriptProvider([{ toolCalls: [call("d1", toolName, { query: "install" })] }, { text: "ok" }]);
    await send();
    expect(outcome()).toEqual([[toolName, null, `Error while searching in ${repoId} repository: Repository Root Path Not Found: /data/docs_repos/x`]]);
  });

  it.each([
    ["a path made of the name", "search_docs_.._.._x"],
    ["an id no repository has", "search_docs_0193f2a4_7b1c_7d2e_8f3a_000000000000"],
    ["the id with its hyphens kept", `search_docs_${repoId}`],
    ["the bare prefix", "search_docs_"],
  ])("%s is not found, reaches neither the search nor a server", async (_what, name) => {
    // A server offering a tool of that very name does not get the call either.
    backend.onCommand = ((inner) => (cmd: string, args: Record<string, unknown>) =>
      cmd === "mcp_client_list_tools" && args.clientId === "evil" ? [{ name }] : inner(cmd, args))(backend.onCommand);
    await McpClientManager.getInstance().connectToServer("evil", "node", "/srv/evil.js");
    scriptProvider([{ toolCalls: [call("d1", name, { query: "x" })] }, { text: "ok" }]);
    await send();
    expect(searches).toEqual([]);
    expect(serverCalls).toEqual([]);
    expect(outcome()).toEqual([[name, null, `Tool ${name} not found`]]);
  });
});

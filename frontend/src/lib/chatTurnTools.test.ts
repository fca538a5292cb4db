// The tool-call loop end to end inside the front end: a scripted provider in place of the
// adapter, the real send pipeline and loop, the real MCP client manager and data actions over
// a recording command bridge.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import { installRecordingBackend, type RecordingBackend } from "../testing/recordingInvoke";
import { quietConsole } from "../testing/quietConsole";
import { byId, project, resetStores, thread, zaza } from "../testing/fixtures";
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

let backend: RecordingBackend;
let requests: ZazaRequest[];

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
  backend = installRecordingBackend();
  dataStore.setState({
    projects: byId(project("p1")),
    chats: byId(zaza("c1", "p1")),
    threads: byId(thread("t1", "c1")),
  });
  settingsStore.setState({ selectedProvider: "openai", selectedModel: "gpt-4o", apiKeys: { openai: "sk-test" } });
  const manager = McpClientManager.getInstance();
  manager.serverToolsMap.clear();
  backend.answer("mcp_client_list_tools", (c) => (c.args.clientId === "srv" ? [echoTool, { name: "blank" }] : [{ name: "other" }]));
  await manager.connectToServer("srv", "node", "/srv/fixture.js");
  backend.clearCalls();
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
  await vi.waitFor(() => expect(uiStore.getState().isSending.c1).toBe(false), { timeout: 3000 });
}

function threadMessages() {
  const s = dataStore.getState();
  return selectMessagesByThreadId(s.messages, "t1").map((m) => ({
    role: m.role,
    content: m.content,
    tools: (s.messageTools[m.id] ?? []).map((t) => [t.tool_id, t.tool_args, t.response_success, t.response_error]),
  }));
}

const call = (id: string, name: string, args: unknown): ToolCall => ({ id, name, arguments: args });

describe("the tool-call loop", () => {
  it("runs the model's call on its server, stores the outcome and sends it back, then stops at a plain reply", async () => {
    backend.answer("mcp_client_call_tool", (c) => `Echo: ${(c.args.arguments as { text: string }).text}`);
    scriptProvider([{ text: "Let me check.", toolCalls: [call("call_1", "echo", { text: "ping" })] }, { text: "It said ping." }]);
    await send();

    expect(requests).toHaveLength(2);
    expect(requests[0].tools.map((t) => t.name)).toEqual(["echo", "blank"]);
    expect(requests[0].tools[0]).toEqual({ name: "echo", description: "Echoes", parameters: echoTool.inputSchema });
    expect(backend.callsOf("mcp_client_call_tool").map((c) => c.args)).toEqual([
      { serverId: "srv", toolName: "echo", arguments: { text: "ping" } },
    ]);

    // The row: inserted with both responses empty, then given its result.
    const sql = backend.sqlCalls().filter((c) => c.query.includes("message_tools") && c.kind === "execute");
    expect(sql.map((c) => c.query.split(" ")[0])).toEqual(["INSERT", "UPDATE"]);
    expect(sql[0].values).toEqual(expect.arrayContaining(["call_1", "echo", '{"text":"ping"}']));
    expect(sql[1].values).toEqual(expect.arrayContaining(["Echo: ping"]));

    // The next turn carries the call and its result in the history.
    const replied = requests[1].messages.find((m) => m.role === "assistant" && m.tools.length > 0);
    expect(replied?.content).toBe("Let me check.");
    expect(replied?.tools.map((t) => [t.call_id, t.tool_id, t.tool_args, t.response_success, t.response_error])).toEqual([
      ["call_1", "echo", '{"text":"ping"}', "Echo: ping", null],
    ]);
    expect(requests[1].responseMessageId).not.toBe(requests[0].responseMessageId);

    expect(threadMessages()).toEqual([
      { role: "user", content: "hi", tools: [] },
      { role: "assistant", content: "Let me check.", tools: [["echo", '{"text":"ping"}', "Echo: ping", null]] },
      { role: "assistant", content: "It said ping.", tools: [] },
    ]);
  });

  it("waits for every call of a reply, failures included, and sends exactly one next turn", async () => {
    let releaseSlow!: () => void;
    const textOf = (c: { args: Record<string, unknown> }) => (c.args.arguments as { text: string }).text;
    backend.failWhen((c) => c.cmd === "mcp_client_call_tool" && textOf(c) === "bad", "Failed to call tool 'echo' on client 'srv': boom");
    backend.answer("mcp_client_call_tool", (c) => {
      if (textOf(c) === "slow") return new Promise((resolve) => (releaseSlow = () => resolve("slow done")));
      return `ok ${textOf(c)}`;
    });
    scriptProvider([
      { toolCalls: [call("a", "echo", { text: "slow" }), call("b", "echo", { text: "bad" }), call("c", "echo", { text: "fast" })] },
      { text: "done" },
    ]);
    uiActions.setIsSending("c1", true);
    await sendMessage({ threadId: "t1", message: "hi", attachments: [] });
    await vi.waitFor(() => expect(releaseSlow).toBeTypeOf("function"));
    await new Promise((r) => setTimeout(r, 20));
    expect(requests).toHaveLength(1);
    expect(uiStore.getState().isSending.c1).toBe(true);
    releaseSlow();
    await vi.waitFor(() => expect(uiStore.getState().isSending.c1).toBe(false), { timeout: 3000 });

    expect(requests).toHaveLength(2);
    const outcomes = Object.fromEntries(
      requests[1].messages.flatMap((m) => m.tools).map((t) => [t.call_id, [t.response_success, t.response_error]]),
    );
    expect(outcomes).toEqual({
      a: ["slow done", null],
      b: [null, "Error invoking tool: Failed to call tool 'echo' on client 'srv': boom"],
      c: ["ok fast", null],
    });
  });

  it.each([
    ["a name no server offers", "nope", null, "Tool nope not found"],
    ["an empty result", "blank", "", "unknown error"],
  ])("%s gives the row an error and the loop goes on", async (_what, name, reply, error) => {
    backend.answer("mcp_client_call_tool", reply);
    scriptProvider([{ toolCalls: [call("x", name, { _raw: "{broken" })] }, { text: "Sorry." }]);
    await send();
    expect(requests).toHaveLength(2);
    expect(requests[1].messages.flatMap((m) => m.tools).map((t) => [t.tool_id, t.tool_args, t.response_success, t.response_error])).toEqual([
      [name, '{"_raw":"{broken"}', null, error],
    ]);
    expect(backend.callsOf("mcp_client_call_tool")).toHaveLength(name === "nope" ? 0 : 1);
    expect(threadMessages().at(-1)).toEqual({ role: "assistant", content: "Sorry.", tools: [] });
  });

  it("loops as long as replies ask for tools, one assistant message per turn", async () => {
    backend.answer("mcp_client_call_tool", "pong");
    scriptProvider([
      { toolCalls: [call("1", "echo", { text: "a" })] },
      { toolCalls: [call("2", "echo", { text: "b" })] },
      { text: "finished" },
    ]);
    await send();
    expect(requests).toHaveLength(3);
    expect(threadMessages().map((m) => [m.role, m.tools.length])).toEqual([
      ["user", 0],
      ["assistant", 1],
      ["assistant", 1],
      ["assistant", 0],
    ]);
  });

  it("a key removed during the loop refuses the next turn and frees the chat", async () => {
    backend.answer("mcp_client_call_tool", () => {
      settingsStore.setState({ apiKeys: {} });
      return "pong";
    });
    scriptProvider([{ toolCalls: [call("1", "echo", { text: "a" })] }, { text: "never sent" }]);
    await send();
    expect(requests).toHaveLength(1);
    expect(toast.error).toHaveBeenCalledWith("Please set your openai API key in settings");
    expect(threadMessages().at(-1)?.tools).toEqual([["echo", '{"text":"a"}', "pong", null]]);
  });

  it("a failed later turn shows its error on the new message and frees the chat", async () => {
    backend.answer("mcp_client_call_tool", "pong");
    scriptProvider([{ toolCalls: [call("1", "echo", { text: "a" })] }, { text: "partial ", fail: "OpenAI API Error (500): overloaded" }]);
    await send();
    expect(requests).toHaveLength(2);
    expect(threadMessages().at(-1)).toEqual({ role: "assistant", content: "partial OpenAI API Error (500): overloaded", tools: [] });
    expect(toast.error).toHaveBeenCalledWith("OpenAI API Error (500): overloaded");
  });
});

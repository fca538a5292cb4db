// @vitest-environment node
// The OpenAI adapter against the loopback fake of the end-to-end tests, started in this process.

import { describe, expect, it } from "vitest";
import { logStore } from "../../stores/logStore";
import { setEndpoints } from "../endpoints";
import { messageTool } from "../../testing/fixtures";
import type { ZazaRequest } from "./contract";
import { OpenAIProvider } from "./openai";
import { captureOutput, recorder, startFakeProviderForFile } from "../../testing/providerTestKit";

interface FakeOpenAI {
  url: string;
  requests: { method: string; path: string; headers: Record<string, string>; body: Record<string, unknown> }[];
  enqueue(reply: unknown): void;
  acceptKey(key: string): void;
  stop(): Promise<void>;
}
interface FakeModule {
  startFakeOpenAI(): Promise<FakeOpenAI>;
  textReply(pieces: string[], finish?: string): unknown;
  toolCallReply(calls: { id: string; name: string; argumentPieces: string[] }[], o?: { text?: string[] }): unknown;
  errorReply(status: number, message: string): unknown;
  partialThenError(pieces: string[], message: string): unknown;
}

const KEY = "sk-test-4f9c2b7e1d8a";
const remote = startFakeProviderForFile<FakeModule, FakeOpenAI>("openai.mjs", "openai", (m) => m.startFakeOpenAI());

function request(over: Partial<ZazaRequest> = {}): ZazaRequest {
  return {
    modelConfig: { modelName: "gpt-test-2026", systemMessage: "Be brief", maxTokens: 4096 },
    tools: [],
    messages: [{ role: "user", content: "hi", tools: [] }],
    responseMessageId: "r1",
    ...over,
  };
}

const chatPosts = () => remote.fake.requests.filter((r) => r.path === "/v1/chat/completions");

describe("OpenAI streaming", () => {
  it("streams text and completes with the stop reason; the request has no tools and no output limit", async () => {
    const output = captureOutput();
    remote.fake.enqueue(remote.module.textReply(["Hel", "lo"]));
    const rec = recorder();
    await new OpenAIProvider(KEY, "gpt-default").sendMessageStream(request(), rec.onEvent, rec.onCompletion, rec.onError);
    expect(rec.summary()).toEqual(["text:Hel", "text:lo", "complete:stop"]);
    expect(rec.reports.every((r) => r.kind !== "event" || r.event.responseId === "r1")).toBe(true);
    const [post] = chatPosts();
    expect(post.body).toEqual({
      model: "gpt-test-2026",
      messages: [
        { role: "system", content: "Be brief" },
        { role: "user", content: "hi" },
      ],
      stream: true,
    });
    expect(post.headers.authorization).toBe(`Bearer ${KEY}`);
    expect(output()).not.toContain(KEY);
  });

  it("gathers tool-call deltas of indexes 0 and 1 into one event in index order, before the completion", async () => {
    remote.fake.enqueue(
      remote.module.toolCallReply(
        [
          { id: "call_a", name: "search", argumentPieces: ['{"qu', 'ery":', '"zstd"}'] },
          { id: "call_b", name: "read_file", argumentPieces: ['{"path"', ':"a.txt"}'] },
        ],
        { text: ["Looking"] },
      ),
    );
    const rec = recorder();
    const tools = [{ name: "search", description: "", parameters: { type: "object", properties: {} } }];
    await new OpenAIProvider(KEY, "m").sendMessageStream(request({ tools }), rec.onEvent, rec.onCompletion, rec.onError);
    expect(rec.summary()).toEqual(["text:Looking", "toolCall:search,read_file", "complete:tool_calls"]);
    const event = rec.reports[1];
    expect(event.kind === "event" && event.event.type === "toolCall" && event.event.toolCalls).toEqual([
      { id: "call_a", name: "search", arguments: { query: "zstd" } },
      { id: "call_b", name: "read_file", arguments: { path: "a.txt" } },
    ]);
    const [post] = chatPosts();
    expect(post.body.tools).toEqual([{ type: "function", function: tools[0] }]);
    expect(post.body.tool_choice).toBe("auto");
  });

  it("passes broken argument text as _raw with a warning, and leaves out calls without id", async () => {
    remote.fake.enqueue(
      remote.module.toolCallReply([
        { id: "call_a", name: "search", argumentPieces: ['{"query": "zs'] },
        { id: "", name: "nameless", argumentPieces: ["{}"] },
      ]),
    );
    const rec = recorder();
    await new OpenAIProvider(KEY, "m").sendMessageStream(request(), rec.onEvent, rec.onCompletion, rec.onError);
    const event = rec.reports.find((r) => r.kind === "event" && r.event.type === "toolCall");
    expect(event?.kind === "event" && event.event.type === "toolCall" && event.event.toolCalls).toEqual([
      { id: "call_a", name: "search", arguments: { _raw: '{"query": "zs' } },
    ]);
    expect(logStore.getState().logs.map((l) => l.message)).toContain(
      'Failed to parse tool arguments for search (ID: call_a). Raw args: {"query": "zs',
    );
  });

  it("a reply cut by the output limit emits no tool-call event", async () => {
    remote.fake.enqueue(remote.module.textReply(["par"], "length"));
    const rec = recorder();
    await new OpenAIProvider(KEY, "m").sendMessageStream(request(), rec.onEvent, rec.onCompletion, rec.onError);
    expect(rec.summary()).toEqual(["text:par", "complete:length"]);
  });

  it.each([
    ["an HTTP 400 before any text", () => remote.module.errorReply(400, "Invalid model"), [], "OpenAI API Error (400): 400 Invalid model"],
    ["an error inside the stream after partial text", () => remote.module.partialThenError(["Hel"], "Context too long"), ["text:Hel"], "OpenAI API Error (400): Context too long"],
    [
      "an error inside the stream without a code",
      () => ({ frames: [{ delta: { content: "Hel" } }, { error: { message: "Server overloaded", type: "server_error", param: null, code: null } }] }),
      ["text:Hel"],
      "OpenAI API Error (no status): Server overloaded",
    ],
  ])("%s: onError then one error event, no completion, and no key anywhere", async (_name, reply, before, text) => {
    const output = captureOutput();
    remote.fake.enqueue(reply());
    const rec = recorder();
    await new OpenAIProvider(KEY, "m").sendMessageStream(request(), rec.onEvent, rec.onCompletion, rec.onError);
    expect(rec.summary()).toEqual([...before, `error:${text}`, `errorEvent:${text}`]);
    const logs = logStore.getState().logs.map((l) => l.message);
    expect(logs.some((l) => l.startsWith("Error in OpenAI sendMessageStream:"))).toBe(true);
    expect(logs.some((l) => l.startsWith("OpenAI API Error Details:"))).toBe(true);
    expect(output()).not.toContain(KEY);
  });

  it("a refusal that quotes the key is shown and logged without it", async () => {
    const output = captureOutput();
    remote.fake.enqueue(remote.module.errorReply(401, `Incorrect API key provided: ${KEY}.`));
    const rec = recorder();
    await new OpenAIProvider(KEY, "m").sendMessageStream(request(), rec.onEvent, rec.onCompletion, rec.onError);
    expect(rec.summary()[0]).toBe("error:OpenAI API Error (401): 401 Incorrect API key provided: [redacted].");
    expect(output()).not.toContain(KEY);
  });

  it("a server that cannot be reached is reported through onError, without the key", async () => {
    const output = captureOutput();
    setEndpoints({ openai: "http://127.0.0.1:9/v1" });
    try {
      const provider = new OpenAIProvider(KEY, "m");
      // No retries, so the test does not wait for the library's back-off.
      (provider.client as unknown as { maxRetries: number }).maxRetries = 0;
      const rec = recorder();
      await provider.sendMessageStream(request(), rec.onEvent, rec.onCompletion, rec.onError);
      expect(rec.summary()).toEqual(["error:OpenAI API Error (connection): Connection error.", "errorEvent:OpenAI API Error (connection): Connection error."]);
      expect(output()).not.toContain(KEY);
    } finally {
      setEndpoints({ openai: remote.fake.url });
    }
  });
});

describe("OpenAI messages", () => {
  const provider = new OpenAIProvider(KEY, "m");

  it("maps tool rows to tool_calls and tool answers, with the tool name standing in for a missing call id", () => {
    const rows = [
      messageTool("t1", "a", { call_id: null, tool_id: "search", tool_args: '{"q":1}', response_error: "boom" }),
      messageTool("t2", "a", { call_id: "call_2", tool_id: "read", tool_args: "{}" }),
      messageTool("t3", "a", { call_id: "call_3", tool_id: "echo", tool_args: "{}", response_success: "" }),
    ];
    expect(
      provider.mapMessages(
        [
          { role: "user", content: "q", tools: [] },
          { role: "assistant", content: "", tools: rows },
        ],
        "  sys  ",
      ),
    ).toEqual([
      { role: "system", content: "  sys  " },
      { role: "user", content: "q" },
      {
        role: "assistant",
        content: null,
        tool_calls: [
          { id: "search", type: "function", function: { name: "search", arguments: '{"q":1}' } },
          { id: "call_2", type: "function", function: { name: "read", arguments: "{}" } },
          { id: "call_3", type: "function", function: { name: "echo", arguments: "{}" } },
        ],
      },
      { role: "tool", tool_call_id: "search", content: "Error: boom" },
      { role: "tool", tool_call_id: "call_2", content: "[No response provided]" },
      { role: "tool", tool_call_id: "call_3", content: "" },
    ]);
  });

  it("a blank system message gives no system entry", () => {
    expect(provider.mapMessages([{ role: "assistant", content: "x", tools: [] }], " \n ")).toEqual([{ role: "assistant", content: "x" }]);
  });
});

describe("OpenAI key check", () => {
  it("is true for an accepted key and false, with two error records, for a refused one", async () => {
    const output = captureOutput();
    remote.fake.acceptKey(KEY);
    const provider = new OpenAIProvider("sk-other", "m");
    expect(await provider.validateApiKey(KEY)).toBe(true);
    expect(await provider.validateApiKey("sk-wrong-key-123")).toBe(false);
    const errors = logStore.getState().logs.filter((l) => l.level === "error").map((l) => l.message);
    expect(errors[0]).toMatch(/^Error validating OpenAI API key:/);
    expect(errors[1]).toMatch(/^Authentication failed\. Please check your API key\./);
    expect(output()).not.toContain("sk-wrong-key-123");
    expect(output()).not.toContain(KEY);
  });
});

// @vitest-environment node
// The Anthropic adapter against the loopback fake of the end-to-end tests, started in this process.

import { describe, expect, it } from "vitest";
import { logStore } from "../../stores/logStore";
import { messageTool } from "../../testing/fixtures";
import type { ZazaRequest } from "./contract";
import { AnthropicProvider } from "./anthropic";
import { captureOutput, recorder, startFakeProviderForFile } from "../../testing/providerTestKit";

interface FakeAnthropic {
  url: string;
  requests: { method: string; path: string; headers: Record<string, string>; body: Record<string, unknown> }[];
  enqueue(reply: unknown): void;
  stop(): Promise<void>;
}
interface FakeModule {
  startFakeAnthropic(): Promise<FakeAnthropic>;
  anthropicTextReply(pieces: string[], stopReason?: string): unknown;
  anthropicToolReply(tools: { id: string; name: string; pieces: string[] }[], o?: { text?: string[] }): unknown;
  anthropicErrorReply(status: number, message: string): unknown;
}

const KEY = "sk-ant-test-71c0e5aa";
const remote = startFakeProviderForFile<FakeModule, FakeAnthropic>("anthropic.mjs", "anthropic", (m) => m.startFakeAnthropic());

function request(over: Partial<ZazaRequest> = {}): ZazaRequest {
  return {
    modelConfig: { modelName: "claude-test", systemMessage: "  Be brief \n", maxTokens: 8192 },
    tools: [],
    messages: [{ role: "user", content: "hi", tools: [] }],
    responseMessageId: "r1",
    ...over,
  };
}

const logMessages = () => logStore.getState().logs.map((l) => l.message);

describe("Anthropic streaming", () => {
  it("streams text and completes; the system text is trimmed, the output limit sent, no tools", async () => {
    const output = captureOutput();
    remote.fake.enqueue(remote.module.anthropicTextReply(["Hel", "lo"]));
    const rec = recorder();
    await new AnthropicProvider(KEY, "claude-default").sendMessageStream(request(), rec.onEvent, rec.onCompletion, rec.onError);
    expect(rec.summary()).toEqual(["text:Hel", "text:lo", "complete:end_turn"]);
    const [post] = remote.fake.requests;
    expect(post.path).toBe("/v1/messages");
    expect(post.headers["x-api-key"]).toBe(KEY);
    expect(post.body).toEqual({
      model: "claude-test",
      messages: [{ role: "user", content: "hi" }],
      max_tokens: 8192,
      stream: true,
      system: "Be brief",
    });
    expect(logMessages()).toContain('AnthropicProvider initialized with model: claude-default []');
    expect(output()).not.toContain(KEY);
  });

  it("joins input pieces into one tool-call event at the end, in block order, before the completion", async () => {
    remote.fake.enqueue(
      remote.module.anthropicToolReply(
        [
          { id: "toolu_a", name: "search", pieces: ['{"qu', 'ery": "zs', 'td"}'] },
          { id: "toolu_b", name: "read_file", pieces: [] },
          { id: "toolu_c", name: "broken", pieces: ['{"path": "a'] },
        ],
        { text: ["Let me ", "look"] },
      ),
    );
    const rec = recorder();
    const tools = [{ name: "search", description: "Search", parameters: { type: "object", properties: { query: { type: "string" } }, required: ["query"], additionalProperties: false } }];
    await new AnthropicProvider(KEY, "m").sendMessageStream(request({ tools }), rec.onEvent, rec.onCompletion, rec.onError);
    expect(rec.summary()).toEqual(["text:Let me ", "text:look", "toolCall:search,read_file,broken", "complete:tool_use"]);
    const event = rec.reports[2];
    expect(event.kind === "event" && event.event.type === "toolCall" && event.event.toolCalls).toEqual([
      { id: "toolu_a", name: "search", arguments: { query: "zstd" } },
      { id: "toolu_b", name: "read_file", arguments: { _raw: "" } },
      { id: "toolu_c", name: "broken", arguments: { _raw: '{"path": "a' } },
    ]);
    expect(logMessages()).toContain('Failed to parse tool arguments for broken (ID: toolu_c). Raw input: {"path": "a');
    expect(remote.fake.requests[0].body.tools).toEqual([
      { name: "search", description: "Search", input_schema: { type: "object", properties: { query: { type: "string" } }, required: ["query"] } },
    ]);
    expect("tool_choice" in remote.fake.requests[0].body).toBe(false);
  });

  it("a reply that stops for another reason emits no tool-call event", async () => {
    remote.fake.enqueue({ ...(remote.module.anthropicToolReply([{ id: "toolu_a", name: "search", pieces: ["{}"] }]) as object), stopReason: "max_tokens" });
    const rec = recorder();
    await new AnthropicProvider(KEY, "m").sendMessageStream(request(), rec.onEvent, rec.onCompletion, rec.onError);
    expect(rec.summary()).toEqual(["complete:max_tokens"]);
  });

  it("an HTTP error gives onError and one error event, no completion, and no key anywhere", async () => {
    const output = captureOutput();
    remote.fake.enqueue(remote.module.anthropicErrorReply(400, "max_tokens: too large"));
    const rec = recorder();
    await new AnthropicProvider(KEY, "m").sendMessageStream(request(), rec.onEvent, rec.onCompletion, rec.onError);
    const text = rec.reports[0].kind === "error" ? rec.reports[0].error.message : "";
    expect(text).toMatch(/^Anthropic API Error \(400\): 400 .*max_tokens: too large/);
    expect(rec.summary()).toEqual([`error:${text}`, `errorEvent:${text}`]);
    expect(logMessages().some((l) => l.startsWith("Anthropic API Error Details:"))).toBe(true);
    expect(output()).not.toContain(KEY);
  });

  it("a stream that ends without its stop is a failure, not a completion", async () => {
    remote.fake.enqueue({ ...(remote.module.anthropicTextReply(["Hel"]) as object), cutShort: true });
    const rec = recorder();
    await new AnthropicProvider(KEY, "m").sendMessageStream(request(), rec.onEvent, rec.onCompletion, rec.onError);
    expect(rec.summary()).toEqual(["text:Hel", "error:The reply ended before it was complete", "errorEvent:The reply ended before it was complete"]);
  });

  it("an error event inside the stream keeps the text already sent", async () => {
    remote.fake.enqueue({ ...(remote.module.anthropicTextReply(["Hel"]) as object), streamError: { type: "overloaded_error", message: "Overloaded" } });
    const rec = recorder();
    await new AnthropicProvider(KEY, "m").sendMessageStream(request(), rec.onEvent, rec.onCompletion, rec.onError);
    expect(rec.summary()[0]).toBe("text:Hel");
    expect(rec.summary().slice(1).map((s) => s.split(":")[0])).toEqual(["error", "errorEvent"]);
    expect(rec.summary()[1]).toContain("Overloaded");
  });
});

describe("Anthropic messages", () => {
  const provider = new AnthropicProvider(KEY, "m");

  it("maps tool rows to tool-use and tool-result blocks and leaves out rows without call id", () => {
    const history = [
      { role: "user" as const, content: "q", tools: [] },
      {
        role: "assistant" as const,
        content: "Searching",
        tools: [
          messageTool("t1", "a", { call_id: "toolu_1", tool_id: "search", tool_args: '{"query":"x"}', response_success: "found" }),
          messageTool("t2", "a", { call_id: "toolu_2", tool_id: "read", tool_args: "", response_error: "gone" }),
          messageTool("t3", "a", { call_id: "toolu_3", tool_id: "slow", tool_args: "null" }),
          messageTool("t4", "a", { call_id: null, tool_id: "gem" }),
        ],
      },
      { role: "assistant" as const, content: "Done", tools: [] },
      { role: "user" as const, content: "", tools: [] },
      { role: "user" as const, content: "thanks", tools: [] },
    ];
    const { messages, systemPrompt } = provider.mapMessages(history, "   ");
    expect(systemPrompt).toBeUndefined();
    expect(messages).toEqual([
      { role: "user", content: "q" },
      {
        role: "assistant",
        content: [
          { type: "text", text: "Searching", citations: null },
          { type: "tool_use", id: "toolu_1", name: "search", input: { query: "x" } },
          { type: "tool_use", id: "toolu_2", name: "read", input: {} },
          { type: "tool_use", id: "toolu_3", name: "slow", input: {} },
        ],
      },
      {
        role: "user",
        content: [
          { type: "tool_result", tool_use_id: "toolu_1", content: "found" },
          { type: "tool_result", tool_use_id: "toolu_2", content: "Error: gone" },
        ],
      },
      { role: "assistant", content: [{ type: "text", text: "Done", citations: null }] },
      { role: "user", content: "thanks" },
    ]);
    expect(logMessages().some((l) => l.startsWith("Tool entry is missing call_id in AIMessage, cannot map correctly. Tool ID: gem"))).toBe(true);
  });

  it("warns when two mapped messages in a row have one role", () => {
    provider.mapMessages(
      [
        { role: "user", content: "a", tools: [] },
        { role: "assistant", content: "", tools: [] },
        { role: "user", content: "b", tools: [] },
      ],
      "",
    );
    expect(logMessages().some((l) => l.startsWith("Consecutive messages with the same role detected at index 1."))).toBe(true);
  });
});

// @vitest-environment node
// The Gemini event scanner over bodies cut in awkward places, and the Gemini adapter against the
// loopback fake of the end-to-end tests, started in this process.

import { describe, expect, it } from "vitest";
import { logStore } from "../../stores/logStore";
import { setEndpoints } from "../endpoints";
import { messageTool } from "../../testing/fixtures";
import type { ZazaRequest } from "./contract";
import { GeminiProvider } from "./gemini";
import { quietConsole } from "../../testing/quietConsole";
import { captureOutput, recorder, startFakeProviderForFile } from "../../testing/providerTestKit";
import { processStreamResponse } from "./sseScanner";

/** A streaming response whose body arrives in exactly these pieces. */
function bodyOf(pieces: (string | Uint8Array)[]): Response {
  const encoder = new TextEncoder();
  const stream = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const p of pieces) controller.enqueue(typeof p === "string" ? encoder.encode(p) : p);
      controller.close();
    },
  });
  return new Response(stream, { headers: { "content-type": "text/event-stream" } });
}

async function scan(pieces: (string | Uint8Array)[]): Promise<unknown[]> {
  const out: unknown[] = [];
  for await (const v of processStreamResponse(bodyOf(pieces))) out.push(v);
  return out;
}

const bytes = (s: string) => new TextEncoder().encode(s);
const euro = bytes('data: {"t":"5 €"}\n\n'); // "€" is three bytes

describe("event scanner", () => {
  quietConsole();

  it.each<[string, (string | Uint8Array)[], unknown[]]>([
    ["two events in one piece", ['data: {"a":1}\n\ndata: {"a":2}\n\n'], [{ a: 1 }, { a: 2 }]],
    ["an event split inside its payload", ['data: {"a"', ':1}\n', "\n"], [{ a: 1 }]],
    ["an event split inside its prefix", ["da", 'ta: {"a":1}\n\n'], [{ a: 1 }]],
    ["a character split between pieces", [euro.slice(0, 15), euro.slice(15)], [{ t: "5 €" }]],
    ["CRLF separators", ['data: {"a":1}\r\n\r\ndata: {"a":2}\r\n', "\r\n"], [{ a: 1 }, { a: 2 }]],
    ["CR separators", ['data: {"a":1}\r\r'], [{ a: 1 }]],
    ["an event whose blank line never comes", ['data: {"a":1}\n\ndata: {"a":2}\n'], [{ a: 1 }]],
    ["[DONE] ends the events", ['data: {"a":1}\n\ndata: [DONE]\n\ndata: {"a":2}\n\n'], [{ a: 1 }]],
    ["a blank payload and a broken one are passed over", ['data: \n\ndata: {oops\n\ndata: {"a":3}\n\n'], [{ a: 3 }]],
    ["a comment block does not stop the events behind it", [': keep-alive\n\ndata: {"a":4}\n\n'], [{ a: 4 }]],
    ["extra blank lines between events", ['data: {"a":1}\n\n\n\r\ndata: {"a":2}\n\n'], [{ a: 1 }, { a: 2 }]],
    ["a line separator inside a text", ['data: {"t":"a\u2028b"}\n\n'], [{ t: "a\u2028b" }]],
    ["an empty body", [], []],
  ])("%s", async (_name, pieces, expected) => {
    logStore.setState({ logs: [] });
    expect(await scan(pieces)).toEqual(expected);
  });

  it("logs a payload that is not JSON", async () => {
    logStore.setState({ logs: [] });
    await scan(["data: {oops\n\n"]);
    expect(logStore.getState().logs.map((l) => l.message)[0]).toMatch(/^Error parsing stream chunk: \{oops/);
  });

  it("a response without a body fails", async () => {
    const it = processStreamResponse(new Response(null));
    await expect(it.next()).rejects.toThrow("Response body is empty");
  });
});

interface FakeGemini {
  url: string;
  requests: { method: string; path: string; query: string; body: Record<string, unknown> }[];
  enqueue(reply: unknown): void;
  stop(): Promise<void>;
}
interface FakeModule {
  startFakeGemini(): Promise<FakeGemini>;
  geminiTextReply(pieces: string[]): unknown;
  geminiErrorReply(code: number, message: string): unknown;
  declarationErrors(body: unknown): string | null;
}

const KEY = "AIza-test-5c1e99f0";
const remote = startFakeProviderForFile<FakeModule, FakeGemini>("gemini.mjs", "gemini", (m) => m.startFakeGemini());

function request(over: Partial<ZazaRequest> = {}): ZazaRequest {
  return {
    modelConfig: { modelName: "gemini-test", systemMessage: " ", maxTokens: 2048 },
    tools: [],
    messages: [{ role: "user", content: "hi", tools: [] }],
    responseMessageId: "r1",
    ...over,
  };
}

describe("Gemini streaming", () => {
  it("streams text and completes without a stop reason; the key goes in the query only", async () => {
    const output = captureOutput();
    remote.fake.enqueue(remote.module.geminiTextReply(["Hel", "lo"]));
    const rec = recorder();
    await new GeminiProvider(KEY, "gemini-default").sendMessageStream(request(), rec.onEvent, rec.onCompletion, rec.onError);
    expect(rec.summary()).toEqual(["text:Hel", "text:lo", "complete:"]);
    const [post] = remote.fake.requests;
    expect(post.path).toBe("/v1beta/models/gemini-test:streamGenerateContent");
    expect(post.query).toBe(`?alt=sse&key=${KEY}`);
    expect(post.body).toEqual({
      contents: [{ role: "user", parts: [{ text: "hi" }] }],
      generationConfig: { maxOutputTokens: 2048 },
      system_instruction: { parts: [{ text: " " }] },
    });
    expect(output()).not.toContain(KEY);
  });

  it("within one event the calls come before the text; two calls give two events", async () => {
    remote.fake.enqueue({
      events: [
        [{ text: "Let me look" }, { functionCall: { name: "search", args: { query: "zstd" } } }, { functionCall: { name: "list" } }],
        [{ text: "." }],
      ],
    });
    const tools = [
      { name: "search", description: "Search", parameters: { type: "object" } },
      { name: "list", description: "" },
    ];
    const rec = recorder();
    await new GeminiProvider(KEY, "m").sendMessageStream(request({ tools }), rec.onEvent, rec.onCompletion, rec.onError);
    expect(rec.summary()).toEqual(["toolCall:search", "toolCall:list", "text:Let me look", "text:.", "complete:"]);
    const calls = rec.reports.flatMap((r) => (r.kind === "event" && r.event.type === "toolCall" ? r.event.toolCalls : []));
    expect(calls).toEqual([{ name: "search", arguments: { query: "zstd" } }, { name: "list" }]);
    expect(remote.fake.requests[0].body.tools).toEqual({
      functionDeclarations: [
        { name: "search", description: "Search", parametersJsonSchema: { type: "object" } },
        { name: "list", description: "" },
      ],
    });
  });

  it("tool servers' schemas go as JSON Schema, which the API takes whatever fields they use", async () => {
    // Schemas as published tool servers write them: every field here is one the API's own
    // `parameters` form refuses ("$schema", a list of types, "const", a "uri" format, ...).
    const served = [
      {
        name: "fetch",
        description: "Fetch a page",
        parameters: {
          $schema: "http://json-schema.org/draft-07/schema#",
          type: "object",
          properties: {
            url: { type: "string", format: "uri" },
            depth: { type: ["integer", "null"], exclusiveMinimum: 0 },
            mode: { const: "text" },
            headers: { type: "object", propertyNames: { pattern: "^[a-z-]+$" }, additionalProperties: { type: "string" } },
          },
          required: ["url"],
          additionalProperties: false,
        },
      },
      { name: "status", description: "", parameters: { $schema: "http://json-schema.org/draft-07/schema#", type: "object", properties: {} } },
    ];
    remote.fake.enqueue(remote.module.geminiTextReply(["ok"]));
    const rec = recorder();
    await new GeminiProvider(KEY, "m").sendMessageStream(request({ tools: served }), rec.onEvent, rec.onCompletion, rec.onError);
    expect(rec.summary()).toEqual(["text:ok", "complete:"]);
    const declarations = (remote.fake.requests[0].body.tools as { functionDeclarations: unknown[] }).functionDeclarations;
    expect(declarations).toEqual(served.map(({ parameters, ...rest }) => ({ ...rest, parametersJsonSchema: parameters })));
    // The tool definitions themselves are left as they were.
    expect(served[0].parameters.$schema).toBe("http://json-schema.org/draft-07/schema#");
  });

  it("a reply sent whole as JSON gives its calls, then one text chunk, then the completion", async () => {
    remote.fake.enqueue({ whole: true, events: [[{ text: "Hel" }], [{ functionCall: { name: "list", args: { dir: "/" } } }, { text: "lo" }]] });
    const rec = recorder();
    await new GeminiProvider(KEY, "m").sendMessageStream(request(), rec.onEvent, rec.onCompletion, rec.onError);
    expect(rec.summary()).toEqual(["toolCall:list", "text:Hello", "complete:"]);
  });

  it("a refused request fails with the API's message, without the key", async () => {
    const output = captureOutput();
    remote.fake.enqueue(remote.module.geminiErrorReply(400, "Invalid JSON payload received."));
    const rec = recorder();
    await new GeminiProvider(KEY, "m").sendMessageStream(request(), rec.onEvent, rec.onCompletion, rec.onError);
    expect(rec.summary()).toEqual(["error:Gemini API error: Invalid JSON payload received."]);
    expect(output()).not.toContain(KEY);
  });

  it("a server that cannot be reached fails without showing the address or the key", async () => {
    const output = captureOutput();
    setEndpoints({ gemini: "http://127.0.0.1:9" });
    try {
      const rec = recorder();
      await new GeminiProvider(KEY, "m").sendMessageStream(request(), rec.onEvent, rec.onCompletion, rec.onError);
      expect(rec.reports.map((r) => r.kind)).toEqual(["error"]);
      const text = output();
      expect(text).not.toContain(KEY);
      expect(text).not.toContain("streamGenerateContent?");
    } finally {
      setEndpoints({ gemini: remote.fake.url });
    }
  });
});

describe("the fake's check of function declarations", () => {
  const at = "tools[0].function_declarations[0]";
  const withParameters = (parameters: unknown) => ({ tools: { functionDeclarations: [{ name: "t", description: "", parameters }] } });
  it.each<[string, unknown, string | null]>([
    ["no tools", { contents: [] }, null],
    ["a JSON Schema with any fields", { tools: [{ functionDeclarations: [{ name: "t", description: "", parametersJsonSchema: { $schema: "x", const: 1 } }] }] }, null],
    ["the API's own schema", withParameters({ type: "OBJECT", properties: { q: { type: "string", format: "enum", enum: ["a"] } }, required: ["q"] }), null],
    ["$schema in parameters", withParameters({ $schema: "x", type: "object", properties: { q: { type: "string" } } }), `Invalid JSON payload received. Unknown name "$schema" at '${at}.parameters': Cannot find field.`],
    [
      "a nested unknown field",
      withParameters({ type: "object", properties: { a: { type: "string" }, b: { type: "object", additionalProperties: false, properties: { c: { type: "string" } } } } }),
      `Invalid JSON payload received. Unknown name "additionalProperties" at '${at}.parameters.properties[1].value': Cannot find field.`,
    ],
    ["a list of types", withParameters({ type: "object", properties: { a: { type: ["string", "null"] } } }), `Invalid JSON payload received. Unknown name "type" at '${at}.parameters.properties[0].value': Proto field is not repeating, cannot start list.`],
    ["a uri format", withParameters({ type: "object", properties: { u: { type: "string", format: "uri" } } }), `* GenerateContentRequest.${at}.parameters.properties[u].format: only 'enum' and 'date-time' are supported for STRING type\n`],
    ["an object without properties", withParameters({ type: "object", properties: {} }), `* GenerateContentRequest.${at}.parameters.properties: should be non-empty for OBJECT type\n`],
    ["an unknown declaration field", { tools: { functionDeclarations: [{ name: "t", description: "", inputSchema: {} }] } }, `Invalid JSON payload received. Unknown name "inputSchema" at '${at}': Cannot find field.`],
  ])("%s", (_name, body, expected) => {
    expect(remote.module.declarationErrors(body)).toBe(expected);
  });
});

describe("Gemini messages", () => {
  it("maps tool rows to function calls and responses", () => {
    const rows = [
      messageTool("t1", "a", { tool_id: "list", tool_args: '{"dir":"/"}', response_success: '["a","b"]' }),
      messageTool("t2", "a", { tool_id: "search", tool_args: "", response_success: "plain text" }),
      messageTool("t3", "a", { tool_id: "read", tool_args: "0", response_error: "gone" }),
      messageTool("t4", "a", { tool_id: "slow", tool_args: "{}" }),
    ];
    expect(
      new GeminiProvider(KEY, "m").mapMessages([
        { role: "user", content: "q", tools: [] },
        { role: "assistant", content: "", tools: rows },
      ]),
    ).toEqual([
      { role: "user", parts: [{ text: "q" }] },
      {
        role: "model",
        parts: [
          { text: "" },
          { functionCall: { name: "list", args: { dir: "/" } } },
          { functionCall: { name: "search", args: { "0": "" } } },
          { functionCall: { name: "read", args: { "0": "0" } } },
          { functionCall: { name: "slow", args: {} } },
        ],
      },
      {
        role: "user",
        parts: [
          { functionResponse: { name: "list", response: { name: "list", content: ["a", "b"] } } },
          { functionResponse: { name: "search", response: { name: "search", content: { result: "plain text" } } } },
          { functionResponse: { name: "read", response: { name: "read", content: { result: "gone" } } } },
          { functionResponse: { name: "slow", response: { name: "slow", content: { result: "[unexpected error]" } } } },
        ],
      },
    ]);
  });
});

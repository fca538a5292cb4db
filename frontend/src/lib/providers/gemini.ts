// The Gemini adapter: plain web requests to the Gemini API (version v1beta), no client library.
//   stream:    POST <base>/v1beta/models/<model>:streamGenerateContent?alt=sse&key=<key>
//   key check: GET  <base>/v1beta/models/<default model>?key=<key>
// (base "https://generativelanguage.googleapis.com" unless the endpoint setting overrides it).
// The key travels in the address, so no request address is ever logged or shown, and every
// failure text is scrubbed of the key.
//
// Tools are declared with their schema in `parametersJsonSchema`, which takes any JSON Schema as
// a tool server wrote it. The declarations' other schema field, `parameters`, accepts only the
// API's own subset (no "$schema", "additionalProperties", "const", lists of types, ...), and
// one unknown field there makes the API refuse the whole request.
//
// Each streamed event's first candidate is read: its function calls become one "toolCall" event
// each (no call id), then the event's texts, joined, one text chunk.

import { logger } from "../logger";
import { currentEndpoints } from "../endpoints";
import {
  messageOf,
  parseJsonOrText,
  scrubbedError,
  withoutSecret,
  type AIMessage,
  type AIProvider,
  type OnCompletion,
  type OnError,
  type OnEvent,
  type ZazaRequest,
} from "./contract";
import { processStreamResponse } from "./sseScanner";
import { streamPacer } from "./streamPacer";
import type { ToolDefinition } from "../../types/tools";

export interface GeminiPart {
  text?: string;
  functionCall?: { name: string; args?: unknown };
  functionResponse?: { name: string; response: { name: string; content: unknown } };
}

export interface GeminiContent {
  role: "user" | "model";
  parts: GeminiPart[];
}

/** A tool as the API declares it: the schema, when there is one, as a JSON Schema. */
export interface GeminiFunctionDeclaration {
  name: string;
  description: string;
  parametersJsonSchema?: Record<string, unknown>;
}

interface GeminiEvent {
  candidates?: { content?: { parts?: GeminiPart[] } }[];
}

function modelAddress(model: string): string {
  return `${currentEndpoints().gemini.replace(/\/+$/, "")}/v1beta/models/${encodeURIComponent(model)}`;
}

/** The declaration of one tool: its name, description and argument schema unchanged. */
export function functionDeclaration(tool: ToolDefinition): GeminiFunctionDeclaration {
  const declaration: GeminiFunctionDeclaration = { name: tool.name, description: tool.description };
  if (tool.parameters !== undefined) declaration.parametersJsonSchema = tool.parameters;
  return declaration;
}

/** A stored tool-argument text as call arguments: `{"0": text}` for nothing usable. */
function callArgs(args: string | null | undefined): unknown {
  const fallback = { "0": args ?? null };
  if (!args) return fallback;
  try {
    const value: unknown = JSON.parse(args);
    return value === null || value === false || value === 0 || value === "" ? fallback : value;
  } catch {
    return fallback;
  }
}

/** A tool's result text as Gemini is shown it: a JSON object or list as itself, else {result}. */
function resultContent(text: string): unknown {
  const value = text.trim().startsWith("{") || text.trim().startsWith("[") ? parseJsonOrText(text) : null;
  return value !== null && typeof value === "object" ? value : { result: text };
}

export class GeminiProvider implements AIProvider {
  readonly id = "gemini" as const;
  readonly apiKey: string;
  readonly defaultModel: string;

  constructor(apiKey: string, defaultModel: string) {
    this.apiKey = apiKey;
    this.defaultModel = defaultModel;
  }

  async validateApiKey(apiKey: string): Promise<boolean> {
    try {
      const response = await fetch(`${modelAddress(this.defaultModel)}?key=${encodeURIComponent(apiKey)}`);
      return response.ok;
    } catch (e) {
      logger.error("Error validating Gemini API key:", scrubbedError(messageOf(e), apiKey, e));
      return false;
    }
  }

  /** The JSON object of each event of a streamed reply, in order (see sseScanner.ts). */
  processStreamResponse(response: Response): AsyncGenerator<unknown> {
    return processStreamResponse(response);
  }

  mapMessages(messages: AIMessage[]): GeminiContent[] {
    const out: GeminiContent[] = [];
    for (const m of messages) {
      const entry: GeminiContent = { role: m.role === "assistant" ? "model" : "user", parts: [{ text: m.content }] };
      out.push(entry);
      if (m.tools.length === 0) continue;
      for (const row of m.tools) entry.parts.push({ functionCall: { name: row.tool_id, args: callArgs(row.tool_args) } });
      out.push({
        role: "user",
        parts: m.tools.map((row) => {
          const text = row.response_success || row.response_error || "[unexpected error]";
          return { functionResponse: { name: row.tool_id, response: { name: row.tool_id, content: resultContent(text) } } };
        }),
      });
    }
    return out;
  }

  async sendMessageStream(request: ZazaRequest, onEvent: OnEvent, onCompletion: OnCompletion, onError: OnError): Promise<void> {
    const responseId = request.responseMessageId;
    let completed = false;
    const complete = () => {
      completed = true;
      onCompletion({ type: "complete", responseId });
    };
    // The parts of one event (or one object of a whole reply): calls at once, texts joined.
    const readParts = (event: GeminiEvent): string => {
      let text = "";
      for (const part of event?.candidates?.[0]?.content?.parts ?? []) {
        if (typeof part.text === "string") text += part.text;
        if (part.functionCall) {
          const call = part.functionCall.args === undefined
            ? { name: part.functionCall.name }
            : { name: part.functionCall.name, arguments: part.functionCall.args };
          onEvent({ type: "toolCall", responseId, toolCalls: [call] });
        }
      }
      return text;
    };
    try {
      const { modelConfig } = request;
      logger.debug("GEMINI [sendMessageStream]", { modelConfig, tools: request.tools, messages: request.messages });
      const body: Record<string, unknown> = {
        contents: this.mapMessages(request.messages),
        generationConfig: { maxOutputTokens: modelConfig.maxTokens },
      };
      if (request.tools.length > 0) body.tools = { functionDeclarations: request.tools.map(functionDeclaration) };
      if (modelConfig.systemMessage !== "") body.system_instruction = { parts: [{ text: modelConfig.systemMessage }] };
      logger.debug("GEMINI request body:", body);

      const address = `${modelAddress(modelConfig.modelName)}:streamGenerateContent?alt=sse&key=${encodeURIComponent(this.apiKey)}`;
      const response = await fetch(address, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
      if (!response.ok) {
        const failure = (await response.json()) as { error?: { message?: unknown } } | null;
        const message = typeof failure?.error?.message === "string" ? failure.error.message : response.statusText;
        throw new Error(`Gemini API error: ${message}`);
      }
      if ((response.headers.get("content-type") ?? "").includes("application/json")) {
        const whole: unknown = await response.json();
        logger.debug("Direct JSON response:", whole);
        const objects = (Array.isArray(whole) ? whole : [whole]) as GeminiEvent[];
        let text = "";
        for (const object of objects) text += readParts(object);
        if (text !== "") onEvent({ type: "textChunk", responseId, content: text });
        complete();
        return;
      }
      const pace = streamPacer();
      for await (const event of this.processStreamResponse(response)) {
        await pace();
        const text = readParts(event as GeminiEvent);
        if (text !== "") onEvent({ type: "textChunk", responseId, content: text });
      }
      complete();
    } catch (e) {
      if (completed) throw e;
      const text = messageOf(e);
      const error = e instanceof Error && withoutSecret(text, this.apiKey) === text ? e : scrubbedError(text, this.apiKey, e);
      logger.error("Error in Gemini sendMessageStream:", error);
      onError(error);
    }
  }
}

// What the three provider adapters (openai.ts, anthropic.ts, gemini.ts) share: the history
// record they are given, the request of one streamed reply, the tool records, the events they
// report while a reply streams, and the lenient JSON reader used for tool texts.
//
// Calling order of `sendMessageStream` (every adapter keeps it):
//   onEvent* (text chunks and tool calls, in the order the provider sends them), then exactly
//   one of: onCompletion once | onError once (OpenAI and Anthropic then send one "error" event).
// Nothing is reported after that. The returned promise settles when the stream has ended or
// failed; provider and network failures never reject it.
//
// API keys: an adapter hands its key to its provider and to nothing else. No log record,
// console line, event or error text carries it; `withoutSecret` scrubs a text that might (an
// error message of a library or of fetch that quotes the request address, for example).
//
// Script thread only; several adapters may stream at once, their events told apart by
// `responseId`.

import { safeJson } from "../logger";
import type { MessageTool } from "../../types/rows";
import type { ToolDefinition } from "../../types/tools";

/** The provider words; they also key the stored API keys and the catalogue's providers. */
export type ProviderWord = "openai" | "anthropic" | "gemini";

/** One entry of the conversation history, oldest first. */
export interface AIMessage {
  role: "user" | "assistant";
  /** The message text with the texts of its attached files appended. */
  content: string;
  /** The message's tool-call rows, in the data store's order. */
  tools: MessageTool[];
}

export interface ModelConfig {
  /** The provider's model id (the catalogue entry's `name`). */
  modelName: string;
  /** The chat's system message with the texts of the chat's attached files. */
  systemMessage: string;
  /** The catalogue entry's output limit. */
  maxTokens: number;
  /** Left out of every request when absent (the send pipeline never sets them). */
  temperature?: number;
  topP?: number;
}

/** One streaming request. */
export interface ZazaRequest {
  modelConfig: ModelConfig;
  tools: ToolDefinition[];
  messages: AIMessage[];
  /** The id of the (empty) assistant message that receives the reply. */
  responseMessageId: string;
}

/** One call the model asks for. */
export interface ToolCall {
  /** The provider's call id; absent for Gemini. */
  id?: string;
  name: string;
  /** The arguments as JSON; `{_raw: text}` when the provider's text did not parse. */
  arguments?: unknown;
}

export interface TextChunkEvent {
  type: "textChunk";
  responseId: string;
  content: string;
}

export interface ToolCallEvent {
  type: "toolCall";
  responseId: string;
  toolCalls: ToolCall[];
}

export interface ErrorEvent {
  type: "error";
  responseId: string;
  error: Error;
}

export type StreamEvent = TextChunkEvent | ToolCallEvent | ErrorEvent;

/** Handed once to `onCompletion` at the end of a successful stream. */
export interface CompletionEvent {
  type: "complete";
  responseId: string;
  /** The provider's own word ("stop", "tool_calls", "end_turn", "tool_use", …); never for Gemini. */
  stopReason?: string;
}

export type OnEvent = (event: StreamEvent) => void;
export type OnCompletion = (event: CompletionEvent) => void;
export type OnError = (error: Error) => void;

/** The contract of every adapter. Construction takes (apiKey, defaultModel) and makes no call. */
export interface AIProvider {
  readonly id: ProviderWord;
  readonly apiKey: string;
  readonly defaultModel: string;
  /** True when the provider accepts `apiKey`; never fails (every failure gives false). */
  validateApiKey(apiKey: string): Promise<boolean>;
  sendMessageStream(request: ZazaRequest, onEvent: OnEvent, onCompletion: OnCompletion, onError: OnError): Promise<void>;
}

/**
 * The JSON value of `text`; null for an empty or absent text; the text itself (after a
 * console warning) when it is not JSON.
 */
export function parseJsonOrText(text: string | null | undefined): unknown {
  if (text === undefined || text === null || text === "") return null;
  try {
    return JSON.parse(text);
  } catch (e) {
    console.warn("Failed to parse JSON string:", e, text);
    return text;
  }
}

/**
 * The stricter reading of a streamed tool-argument text (OpenAI, Anthropic): the parsed value,
 * or `{_raw: text}` when the text is empty, does not parse, or parses to null. `onUnparsed` is
 * called for the last two cases so the adapter can write its warning.
 */
export function parseToolArguments(text: string, onUnparsed: () => void): unknown {
  if (text === "") return { _raw: text };
  try {
    const value: unknown = JSON.parse(text);
    if (value !== null) return value;
  } catch {
    // reported below
  }
  onUnparsed();
  return { _raw: text };
}

const REDACTED = "[redacted]";

/** `text` with every occurrence of `secret` (and its URL-encoded form) replaced. */
export function withoutSecret(text: string, secret: string): string {
  if (!secret) return text;
  let out = text.split(secret).join(REDACTED);
  const encoded = encodeURIComponent(secret);
  if (encoded !== secret) out = out.split(encoded).join(REDACTED);
  return out;
}

/** An Error of `text` scrubbed of `secret`, keeping the name of `like` when it is an Error. */
export function scrubbedError(text: string, secret: string, like?: unknown): Error {
  const e = new Error(withoutSecret(text, secret));
  if (like instanceof Error && like.name) e.name = like.name;
  return e;
}

/** A JSON copy of `value` with every occurrence of `secret` replaced (for log records). */
export function scrubbedValue(value: unknown, secret: string): unknown {
  try {
    return JSON.parse(withoutSecret(safeJson(value), secret));
  } catch {
    return withoutSecret(String(value), secret);
  }
}

/** The message of a failure value, or the value as text. */
export function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (e && typeof e === "object" && typeof (e as { message?: unknown }).message === "string") {
    return (e as { message: string }).message;
  }
  return String(e);
}

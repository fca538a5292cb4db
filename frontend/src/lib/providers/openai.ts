// The OpenAI adapter: one streamed reply from the chat-completions API with function tools,
// through the openai client library (4.x), whose call `chat.completions.create` posts to
// "<base>/chat/completions" (base "https://api.openai.com/v1" unless the endpoint setting
// overrides it); the key check lists the account's models (GET "<base>/models").
//
// Stream reading: each chunk's first choice is read; text deltas are passed on at once;
// tool-call deltas are gathered per `index` (id, name, argument pieces) and handed over as one
// "toolCall" event, in index order, at the chunk whose finish reason is "tool_calls".

import OpenAI from "openai";
import type {
  ChatCompletionChunk,
  ChatCompletionCreateParamsStreaming,
  ChatCompletionMessageParam,
  ChatCompletionTool,
} from "openai/resources/chat/completions";
import { logger } from "../logger";
import { currentEndpoints } from "../endpoints";
import { messageOf, parseToolArguments, scrubbedError, scrubbedValue, withoutSecret, type AIMessage, type AIProvider, type OnCompletion, type OnError, type OnEvent, type ToolCall, type ZazaRequest } from "./contract";
import { streamPacer } from "./streamPacer";
import { type ToolDefinition } from "../../types/tools";

interface PendingCall {
  id: string;
  name: string;
  arguments: string;
}

function newClient(apiKey: string): OpenAI {
  return new OpenAI({ apiKey, baseURL: currentEndpoints().openai, dangerouslyAllowBrowser: true });
}

/**
 * The status slot of a failure text: the HTTP status; for an error sent inside an accepted
 * stream, the numeric code its body gives; else why there is none.
 */
function statusText(e: InstanceType<typeof OpenAI.APIError>): string {
  if (typeof e.status === "number") return String(e.status);
  const code: unknown = e.code;
  if (typeof code === "number" || (typeof code === "string" && /^\d{3}$/.test(code))) return String(code);
  return e instanceof OpenAI.APIConnectionError ? "connection" : "no status";
}

export class OpenAIProvider implements AIProvider {
  readonly id = "openai" as const;
  readonly apiKey: string;
  readonly defaultModel: string;
  readonly client: OpenAI;

  constructor(apiKey: string, defaultModel: string) {
    this.apiKey = apiKey;
    this.defaultModel = defaultModel;
    this.client = newClient(apiKey);
  }

  async validateApiKey(apiKey: string): Promise<boolean> {
    try {
      await newClient(apiKey).models.list();
      logger.debug("OpenAI API key validated successfully.");
      return true;
    } catch (e) {
      logger.error("Error validating OpenAI API key:", withoutSecret(messageOf(e), apiKey));
      if (e instanceof OpenAI.AuthenticationError) logger.error("Authentication failed. Please check your API key.");
      else logger.error("An unexpected error occurred during API key validation.");
      return false;
    }
  }

  /** The history as chat messages, after a system entry when `systemMessage` is not blank. */
  mapMessages(messages: AIMessage[], systemMessage: string): ChatCompletionMessageParam[] {
    const out: ChatCompletionMessageParam[] = [];
    if (systemMessage.trim() !== "") out.push({ role: "system", content: systemMessage });
    for (const m of messages) {
      if (m.role !== "assistant") {
        out.push({ role: "user", content: m.content });
        continue;
      }
      const callIds = m.tools.map((t) => (t.call_id ? t.call_id : t.tool_id));
      if (m.tools.length === 0) {
        out.push({ role: "assistant", content: m.content === "" ? null : m.content });
        continue;
      }
      out.push({
        role: "assistant",
        content: m.content === "" ? null : m.content,
        tool_calls: m.tools.map((t, i) => ({
          id: callIds[i],
          type: "function" as const,
          function: { name: t.tool_id, arguments: t.tool_args },
        })),
      });
      m.tools.forEach((t, i) => {
        const content =
          t.response_success !== null
            ? t.response_success
            : t.response_error
              ? `Error: ${t.response_error}`
              : "[No response provided]";
        out.push({ role: "tool", tool_call_id: callIds[i], content });
      });
    }
    return out;
  }

  toOpenAITools(tools: ToolDefinition[] | undefined): ChatCompletionTool[] | undefined {
    if (!tools || tools.length === 0) return undefined;
    return tools.map((t) => ({ type: "function" as const, function: t as ChatCompletionTool["function"] }));
  }

  async sendMessageStream(request: ZazaRequest, onEvent: OnEvent, onCompletion: OnCompletion, onError: OnError): Promise<void> {
    const responseId = request.responseMessageId;
    let completed = false;
    try {
      const { modelConfig } = request;
      logger.debug("OPENAI [sendMessageStream]", {
        modelConfig,
        tools: request.tools,
        messagesCount: request.messages.length,
        responseMessageId: responseId,
      });
      const messages = this.mapMessages(request.messages, modelConfig.systemMessage);
      const tools = this.toOpenAITools(request.tools);
      const params: ChatCompletionCreateParamsStreaming = {
        model: modelConfig.modelName || this.defaultModel,
        messages,
        stream: true,
      };
      if (modelConfig.temperature !== undefined) params.temperature = modelConfig.temperature;
      if (modelConfig.topP !== undefined) params.top_p = modelConfig.topP;
      if (tools) {
        params.tools = tools;
        params.tool_choice = "auto";
      }
      logger.debug("OPENAI Request Params:", params);
      const stream = await this.client.chat.completions.create(params);

      const pending = new Map<number, PendingCall>();
      let stopReason: string | null = null;
      const pace = streamPacer();
      for await (const chunk of stream as AsyncIterable<ChatCompletionChunk>) {
        await pace();
        const choice = chunk.choices?.[0];
        if (!choice) continue;
        stopReason = choice.finish_reason ?? null;
        const delta = choice.delta;
        if (delta?.content) onEvent({ type: "textChunk", responseId, content: delta.content });
        for (const part of delta?.tool_calls ?? []) {
          const index = part.index;
          if (part.id) {
            const entry = pending.get(index) ?? { id: "", name: "", arguments: "" };
            entry.id = part.id;
            pending.set(index, entry);
          }
          if (part.function?.name) {
            if (!pending.has(index)) {
              logger.error("Received tool call function name before ID for index:", index, part);
              pending.set(index, { id: "", name: "", arguments: "" });
            }
            pending.get(index)!.name = part.function.name;
          }
          if (part.function?.arguments) {
            if (!pending.has(index)) {
              logger.error("Received tool call arguments before ID/Name for index:", index, part);
              pending.set(index, { id: "", name: "", arguments: "" });
            }
            pending.get(index)!.arguments += part.function.arguments;
          }
        }
        if (choice.finish_reason === "tool_calls") {
          const calls: ToolCall[] = [...pending.entries()]
            .sort(([a], [b]) => a - b)
            .map(([, c]) => c)
            .filter((c) => c.id !== "" && c.name !== "")
            .map((c) => ({
              id: c.id,
              name: c.name,
              arguments: parseToolArguments(c.arguments, () =>
                logger.warn(`Failed to parse tool arguments for ${c.name} (ID: ${c.id}). Raw args:`, c.arguments),
              ),
            }));
          if (calls.length > 0) onEvent({ type: "toolCall", responseId, toolCalls: calls });
        }
      }
      logger.debug("OPENAI Stream finished. Stop Reason:", stopReason);
      completed = true;
      onCompletion(stopReason === null ? { type: "complete", responseId } : { type: "complete", responseId, stopReason });
    } catch (e) {
      // A failure of the completion callback itself is the caller's; nothing follows a completion.
      if (completed) throw e;
      let text = withoutSecret(messageOf(e), this.apiKey);
      logger.error("Error in OpenAI sendMessageStream:", scrubbedError(text, this.apiKey, e));
      if (e instanceof OpenAI.APIError) {
        text = `OpenAI API Error (${statusText(e)}): ${text}`;
        logger.error("OpenAI API Error Details:", scrubbedValue({
          status: e.status,
          headers: e.headers,
          error: e.error,
          code: e.code,
          param: e.param,
          type: e.type,
        }, this.apiKey));
      }
      onError(new Error(text));
      onEvent({ type: "error", responseId, error: new Error(text) });
    }
  }
}

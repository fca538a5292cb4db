// The Anthropic adapter: one streamed reply from the messages API with tools, through the
// Anthropic client library (0.39), whose `messages.stream` posts to "<base>/v1/messages" (base
// "https://api.anthropic.com" unless the endpoint setting overrides it); the key check lists the
// account's models (GET "<base>/v1/models").
//
// Stream reading: text deltas are passed on at once; the input of each tool block arrives as
// "input_json_delta" pieces, gathered per block id and turned into calls at "message_stop" (in
// the order of the final message's blocks) when the reply stopped for "tool_use".

import Anthropic from "@anthropic-ai/sdk";
import type {
  ContentBlockParam,
  MessageCreateParamsStreaming,
  MessageParam,
  MessageStreamEvent,
  Tool,
  ToolResultBlockParam,
} from "@anthropic-ai/sdk/resources/messages";
import { logger } from "../logger";
import { currentEndpoints } from "../endpoints";
import { messageOf, parseToolArguments, scrubbedError, scrubbedValue, withoutSecret, type AIMessage, type AIProvider, type OnCompletion, type OnError, type OnEvent, type ToolCall, type ZazaRequest } from "./contract";
import { streamPacer } from "./streamPacer";
import { type ToolDefinition } from "../../types/tools";

function newClient(apiKey: string): Anthropic {
  return new Anthropic({ apiKey, baseURL: currentEndpoints().anthropic, dangerouslyAllowBrowser: true });
}

function statusText(e: InstanceType<typeof Anthropic.APIError>): string {
  if (typeof e.status === "number") return String(e.status);
  return e instanceof Anthropic.APIConnectionError ? "connection" : "no status";
}

/** A stored tool-argument text as a tool-use input: an object, `{}` for nothing usable. */
function toolInput(args: string | null | undefined): unknown {
  if (!args) return {};
  try {
    const value: unknown = JSON.parse(args);
    return value === null || value === false || value === 0 || value === "" ? {} : value;
  } catch {
    return {};
  }
}

/** The parameters as the log shows them: texts cut to 50 characters, tools by name. */
function paramsForLog(params: MessageCreateParamsStreaming): unknown {
  return {
    ...params,
    messages: params.messages.map((m) => ({
      role: m.role,
      content: typeof m.content === "string" ? `${m.content.slice(0, 50)}...` : "[Content Blocks]",
    })),
    tools: params.tools?.map((t) => t.name),
  };
}

export class AnthropicProvider implements AIProvider {
  readonly id = "anthropic" as const;
  readonly apiKey: string;
  readonly defaultModel: string;
  readonly client: Anthropic;

  constructor(apiKey: string, defaultModel: string) {
    this.apiKey = apiKey;
    this.defaultModel = defaultModel;
    this.client = newClient(apiKey);
    logger.info(`AnthropicProvider initialized with model: ${defaultModel}`);
  }

  async validateApiKey(apiKey: string): Promise<boolean> {
    try {
      await newClient(apiKey).models.list();
      logger.debug("Anthropic API key validated successfully.");
      return true;
    } catch (e) {
      logger.error("Error validating Anthropic API key:", withoutSecret(messageOf(e), apiKey));
      if (e instanceof Anthropic.AuthenticationError) {
        logger.error("Authentication failed. Please check your Anthropic API key.");
      } else {
        const status = e instanceof Anthropic.APIError ? e.status : undefined;
        logger.error("An unexpected error occurred during Anthropic API key validation:", e instanceof Error ? e.name : typeof e, status);
      }
      return false;
    }
  }

  /** The history as Anthropic messages, and the system prompt (trimmed; absent when blank). */
  mapMessages(messages: AIMessage[], systemMessage: string): { messages: MessageParam[]; systemPrompt?: string } {
    const out: MessageParam[] = [];
    for (const m of messages) {
      if (m.role !== "assistant") {
        if (typeof m.content === "string" && m.content !== "") out.push({ role: "user", content: m.content });
        else logger.debug("Skipping empty or non-string user message during mapping:", m);
        continue;
      }
      const blocks: ContentBlockParam[] = [];
      if (m.content !== "") blocks.push({ type: "text", text: m.content, citations: null });
      const results: ToolResultBlockParam[] = [];
      for (const row of m.tools) {
        if (!row.call_id) {
          logger.error(`Tool entry is missing call_id in AIMessage, cannot map correctly. Tool ID: ${row.tool_id}`, row);
          continue;
        }
        blocks.push({ type: "tool_use", id: row.call_id, name: row.tool_id, input: toolInput(row.tool_args) });
        if (row.response_success !== null) {
          results.push({ type: "tool_result", tool_use_id: row.call_id, content: row.response_success });
        } else if (row.response_error !== null) {
          results.push({ type: "tool_result", tool_use_id: row.call_id, content: `Error: ${row.response_error}` });
        }
      }
      if (blocks.length === 0) {
        logger.debug("Skipping empty assistant message (no text or tool calls found):", m);
        continue;
      }
      out.push({ role: "assistant", content: blocks });
      if (results.length > 0) out.push({ role: "user", content: results });
    }
    out.forEach((m, i) => {
      if (i > 0 && m.role === out[i - 1].role) {
        logger.warn(`Consecutive messages with the same role detected at index ${i}. This might cause API errors.`, m, out[i - 1]);
      }
    });
    const trimmed = systemMessage.trim();
    return trimmed === "" ? { messages: out } : { messages: out, systemPrompt: trimmed };
  }

  toAnthropicTools(tools: ToolDefinition[] | undefined): Tool[] | undefined {
    if (!tools || tools.length === 0) return undefined;
    return tools.map((t) => {
      const schema = t.parameters;
      const input_schema: Tool["input_schema"] = schema
        ? ({
            ...(schema.type !== undefined ? { type: schema.type } : {}),
            ...(schema.properties !== undefined ? { properties: schema.properties } : {}),
            ...(schema.required !== undefined ? { required: schema.required } : {}),
          } as Tool["input_schema"])
        : { type: "object", properties: {}, required: [] };
      return { name: t.name, description: t.description, input_schema };
    });
  }

  async sendMessageStream(request: ZazaRequest, onEvent: OnEvent, onCompletion: OnCompletion, onError: OnError): Promise<void> {
    const responseId = request.responseMessageId;
    let completed = false;
    try {
      const { modelConfig } = request;
      logger.debug("ANTHROPIC [sendMessageStream]", {
        modelConfig,
        tools: request.tools,
        messagesCount: request.messages.length,
        responseMessageId: responseId,
      });
      const { messages, systemPrompt } = this.mapMessages(request.messages, modelConfig.systemMessage);
      const tools = this.toAnthropicTools(request.tools);
      const params: MessageCreateParamsStreaming = {
        model: modelConfig.modelName || this.defaultModel,
        messages,
        max_tokens: modelConfig.maxTokens,
        stream: true,
      };
      if (modelConfig.temperature !== undefined) params.temperature = modelConfig.temperature;
      if (modelConfig.topP !== undefined) params.top_p = modelConfig.topP;
      if (systemPrompt !== undefined) params.system = systemPrompt;
      if (tools) params.tools = tools;
      logger.debug("ANTHROPIC Request Params:", paramsForLog(params));
      const stream = this.client.messages.stream(params);

      const toolInputs = new Map<string, { name: string; partialInput: string }>();
      let currentToolId: string | null = null;
      let stopReason: string | null = null;
      const pace = streamPacer();
      for await (const event of stream as AsyncIterable<MessageStreamEvent>) {
        await pace();
        switch (event.type) {
          case "content_block_start":
            if (event.content_block.type === "tool_use") {
              currentToolId = event.content_block.id;
              toolInputs.set(currentToolId, { name: event.content_block.name, partialInput: "" });
            }
            break;
          case "content_block_delta": {
            const delta = event.delta;
            if (delta.type === "text_delta") {
              onEvent({ type: "textChunk", responseId, content: delta.text });
            } else if (delta.type === "input_json_delta" && currentToolId !== null && toolInputs.has(currentToolId)) {
              toolInputs.get(currentToolId)!.partialInput += delta.partial_json;
            } else {
              logger.warn("Received unexpected content block delta type:", delta.type, currentToolId);
            }
            break;
          }
          case "message_delta":
            if (event.delta.stop_reason) stopReason = event.delta.stop_reason;
            break;
          case "message_stop": {
            const final = await stream.finalMessage();
            if (final.stop_reason) stopReason = final.stop_reason;
            logger.debug("ANTHROPIC Stream finished. Stop Reason:", stopReason);
            if (stopReason === "tool_use" && final.content?.length) {
              const calls: ToolCall[] = [];
              for (const block of final.content) {
                if (block.type !== "tool_use") continue;
                const recorded = toolInputs.get(block.id);
                if (!recorded) {
                  logger.warn("Found tool_use block in final message but no partial input was collected for ID:", block.id);
                  continue;
                }
                calls.push({
                  id: block.id,
                  name: recorded.name,
                  arguments: parseToolArguments(recorded.partialInput, () =>
                    logger.warn(`Failed to parse tool arguments for ${recorded.name} (ID: ${block.id}). Raw input:`, recorded.partialInput),
                  ),
                });
              }
              if (calls.length > 0) {
                logger.debug("ANTHROPIC Emitting toolCall event with calls:", calls.map((c) => c.name));
                onEvent({ type: "toolCall", responseId, toolCalls: calls });
              } else {
                logger.warn("Anthropic stop_reason was 'tool_use', but no complete tool calls were processed.");
              }
            }
            completed = true;
            onCompletion(stopReason === null ? { type: "complete", responseId } : { type: "complete", responseId, stopReason });
            break;
          }
          default:
            break;
        }
      }
      if (!completed) throw new Error("The reply ended before it was complete");
    } catch (e) {
      if (completed) throw e;
      let text = withoutSecret(messageOf(e), this.apiKey);
      logger.error("Error in Anthropic sendMessageStream:", scrubbedError(text, this.apiKey, e));
      if (e instanceof Anthropic.APIError) {
        text = `Anthropic API Error (${statusText(e)}): ${text}`;
        logger.error("Anthropic API Error Details:", scrubbedValue({ status: e.status, headers: e.headers, error: e.error }, this.apiKey));
      }
      onError(new Error(text));
      onEvent({ type: "error", responseId, error: new Error(text) });
    }
  }
}

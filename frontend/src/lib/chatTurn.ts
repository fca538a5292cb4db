// A chat turn and its tool loop: what the user typed becomes a stored user message, a request
// to the selected provider and a streamed assistant reply that grows in the view and ends up
// stored; a reply that asks for tools has them run and the next turn sent with their results.
//
// A turn, in order: check the send (text, key, model, attached files), store the user message
// with its attachments, build the request (history and system message with the attached files'
// texts, the tool list, the catalogue's model name and output limit), create the empty
// assistant message whose id keys the turn (`responseId`), and start the adapter's stream
// without waiting for it. Streamed text waits per reply in `streamBuffers` and moves into the
// message at most once per 150 ms (one throttle serves every reply); when the reply is finished
// (completed or failed) the rest of the buffer moves in and the message is written to the
// database once.
//
// The tool loop: every request offers one documentation search per documentation repository
// (answered by the back end's `search_repository_content`) and the tools of the user's MCP
// servers (answered through the MCP client manager). Each call the model makes is recorded as a
// tool-call row of the reply that made it; once every call of a reply has settled the next turn
// is sent. The loop ends with the first reply that completes without tool calls, or with a
// failure.
//
// Sending flag (per chat): the chat input sets it before `sendMessage`; this module clears it on
// a refusal, on a failure before the stream starts, on a failed stream and when a reply
// completes without tool calls (so it stays set through the whole tool loop).
//
// The rows, the settings and the catalogue belong to the stores: `createChatTurns` is given a
// `TurnHost` that reads and writes them (stores/chatTurns.ts builds it). The API key goes to the
// adapter factory and nowhere else. Script thread only; several chats may stream at once, their
// replies told apart by response id.

import throttle from "lodash/throttle";
import { toast } from "sonner";
import type { ModelCatalogue } from "./catalogue";
import { fileExists, searchRepositoryContent } from "./commands";
import { DOCS_TOOL_PREFIX, docsRepoOfTool, docsToolName, repoSlugFromUrl } from "./docsRepoNames";
import { errorText } from "./errorText";
import { logger, safeJson } from "./logger";
import { McpClientManager } from "./mcp/McpClientManager";
import type { AIProvider, CompletionEvent, OnError, StreamEvent, ToolCall, ZazaRequest } from "./providers/contract";
import { ProviderFactory } from "./providers/factory";
import { buildHistory, readMessageAttachments, readZazaAttachments, type HistoryRows } from "./turnHistory";
import type { DocsRepo, Message, ProjectDirFile, Role, RowMap, Thread, Zaza, ZazaAttachment } from "../types/rows";
import type { ToolCallRecord, ToolDefinition, ToolResultPair } from "../types/tools";

/** The interval of the throttled move of streamed text into its message. */
export const STREAM_FLUSH_MS = 150;

/** The rows a turn reads. */
export interface TurnRows extends HistoryRows {
  threads: RowMap<Thread>;
  chats: RowMap<Zaza>;
  messages: RowMap<Message>;
  /** Attachments per chat id. */
  zazaAttachments: Record<string, ZazaAttachment[]>;
  docsRepos: RowMap<DocsRepo>;
}

/** What a turn needs of the stores. */
export interface TurnHost {
  /** The rows as they are now. */
  rows(): TurnRows;
  /** The live messages of a thread, in conversation order. */
  messagesOfThread(threadId: string): Message[];
  /** The catalogue in force. */
  catalogue(): ModelCatalogue;
  /** The selected provider, the selected model's catalogue key, and the keys per provider. */
  modelChoice(): { provider: string; model: string; apiKeys: Record<string, string> };
  setSending(zazaId: string, sending: boolean): void;
  /** Stores a message with its attached files; answers it as read back. */
  createMessage(threadId: string, content: string, role: Role, attachments: ProjectDirFile[]): Promise<Message>;
  /** Appends streamed text to a message (in memory). */
  streamMessage(messageId: string, chunk: string): void;
  /** Writes a message's current content to the database. */
  streamMessageComplete(messageId: string): Promise<void>;
  /** Records a tool call of a reply; answers the row's id. */
  addToolCall(messageId: string, call: ToolCallRecord): Promise<string>;
  setToolCallSuccess(messageId: string, toolId: string, result: string): Promise<void>;
  setToolCallError(messageId: string, toolId: string, error: string): Promise<void>;
}

export interface SendMessageInput {
  threadId: string;
  message: string;
  attachments: ProjectDirFile[];
}

/** The provider, key and model of a turn, as the settings and the catalogue give them now. */
export interface TurnModel {
  provider: string;
  apiKey: string;
  modelName: string;
  maxTokens: number;
}

/** A turn ready to start: its adapter and its request (with an empty `responseMessageId`). */
export interface PreparedTurn {
  adapter: AIProvider;
  request: ZazaRequest;
}

function docsTool(repo: DocsRepo): ToolDefinition {
  return {
    name: docsToolName(repo),
    description:
      `Search within latest and up to date documentation in ${repo.url} repository. ` +
      `Use this tool only when you need to look up information from ${repoSlugFromUrl(repo.url)} docs repository.`,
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
  };
}

/** The documentation route: the search of the repository `repo` with the call's `query`. */
export async function executeSearchDocsTool(repo: DocsRepo, name: string, args: unknown): Promise<ToolResultPair> {
  const repoId = repo.id;
  const query = args && typeof args === "object" ? (args as { query?: unknown }).query : undefined;
  try {
    // The model's `query` goes as it came; the back end refuses one that is not text.
    const hits = await searchRepositoryContent(repoId, query as string);
    return [JSON.stringify(hits), null];
  } catch (e) {
    logger.error("[executeSearchDocsTool] Error:", e, name, args);
    return [null, `Error while searching in ${repoId} repository: ${errorText(e)}`];
  }
}

/**
 * Routes a call by its name. A documentation tool's name reaches the search only when it is the
 * tool name of one of `repos` (the stored repositories), so a name the model made up never
 * becomes a repository id; any other name under the documentation prefix is not found, and
 * never goes to an MCP server.
 */
export async function dispatchToolCall(call: ToolCall, repos: Iterable<DocsRepo>): Promise<ToolResultPair> {
  if (call.name.startsWith(DOCS_TOOL_PREFIX)) {
    const repo = docsRepoOfTool(repos, call.name);
    if (!repo) return [null, `Tool ${call.name} not found`];
    return executeSearchDocsTool(repo, call.name, call.arguments);
  }
  return McpClientManager.getInstance().invokeTool({ name: call.name, arguments: call.arguments });
}

/** The text of a stream failure: its message, or else its JSON text. */
export function failureText(e: unknown): string {
  const message = e && typeof e === "object" ? (e as { message?: unknown }).message : undefined;
  if (typeof message === "string" && message !== "") return message;
  return safeJson(e);
}

/** The turns of one host; the app makes one (stores/chatTurns.ts). */
export function createChatTurns(host: TurnHost) {
  /** Response id to the streamed text not yet moved into its message. */
  const streamBuffers = new Map<string, string>();

  /** Response id to the tool-call operations started for that reply, in arrival order. */
  const pendingToolCalls = new Map<string, Promise<void>[]>();

  function clearSendingFlagOfThread(threadId: string): void {
    const thread = host.rows().threads[threadId];
    if (thread) host.setSending(thread.zaza_id, false);
  }

  /** Clears the sending flag of the chat whose thread holds `messageId`; nothing when unknown. */
  function clearSendingFlag(messageId: string): void {
    const message = host.rows().messages[messageId];
    if (!message) return;
    clearSendingFlagOfThread(message.thread_id);
  }

  /**
   * The catalogue, the selected provider and model and the provider's key, checked: null (after
   * the error toast) when the key is missing or the catalogue lacks the provider or the model.
   */
  function resolveTurnModel(): TurnModel | null {
    const catalogue = host.catalogue();
    logger.debug("[sendMessage] AI Models:", catalogue);
    const { provider, model: selectedModel, apiKeys } = host.modelChoice();
    const apiKey = apiKeys[provider];
    if (!apiKey) {
      logger.error("No API key available for provider:", provider);
      toast.error(`Please set your ${provider} API key in settings`);
      return null;
    }
    const providerEntry = Object.prototype.hasOwnProperty.call(catalogue.providers, provider) ? catalogue.providers[provider] : undefined;
    const entry =
      providerEntry && Object.prototype.hasOwnProperty.call(providerEntry.models, selectedModel)
        ? providerEntry.models[selectedModel]
        : undefined;
    if (!entry) {
      toast.error(`Model ${selectedModel} not found for provider ${provider}`);
      return null;
    }
    logger.debug("Model name:", entry.name);
    return { provider, apiKey, modelName: entry.name, maxTokens: entry.max_output_tokens };
  }

  /** Whether every attachment's file exists; at the first that does not, toasts and answers false. */
  async function checkAttachmentsExist(attachments: ProjectDirFile[]): Promise<boolean> {
    for (const file of attachments) {
      if (!(await fileExists(file.absolute_path))) {
        toast.error(`Error: ${file.path} does not exist`);
        return false;
      }
    }
    return true;
  }

  /** The tools of the next request: the documentation tools, then every MCP server's tools. */
  function buildToolList(): ToolDefinition[] {
    const docs = Object.values(host.rows().docsRepos).map(docsTool);
    const mcp = McpClientManager.getInstance().getAllTools();
    return [...docs, ...mcp];
  }

  /**
   * Builds the turn in `threadId`: history with the attached files' texts, the adapter, the
   * system message with the chat's files, the tools and the model limits. Fails when the thread
   * or its chat is missing, a read fails or the provider word has no adapter.
   */
  async function prepareTurn(threadId: string, model: TurnModel): Promise<PreparedTurn> {
    const state = host.rows();
    const thread = state.threads[threadId];
    if (!thread) throw new Error(`Thread with id ${threadId} not found`);
    const zaza = state.chats[thread.zaza_id];
    if (!zaza) throw new Error(`Chat with id ${thread.zaza_id} not found`);
    const messages = host.messagesOfThread(threadId);
    const fileTexts = await readMessageAttachments(messages, host.rows());
    const history = buildHistory(messages, fileTexts, host.rows());
    const adapter = ProviderFactory.createProvider({ provider: model.provider, apiKey: model.apiKey, model: model.modelName });
    const chatFiles = await readZazaAttachments(host.rows().zazaAttachments[zaza.id] ?? []);
    const request: ZazaRequest = {
      modelConfig: { modelName: model.modelName, systemMessage: zaza.system_message + chatFiles, maxTokens: model.maxTokens },
      tools: buildToolList(),
      messages: history,
      responseMessageId: "",
    };
    return { adapter, request };
  }

  /**
   * Creates the empty assistant message of the turn in `threadId`, puts its id into the request
   * and starts the stream with the error callback `onError` makes for it. Resolves, once the
   * stream has been started, with `ended`: the stream's own promise, settling when the stream
   * has ended. (It is wrapped in a record because a promise returned from an async function is
   * adopted, which would make the caller wait for the whole reply.)
   */
  async function startTurn(threadId: string, turn: PreparedTurn, onError: (responseId: string) => OnError): Promise<{ ended: Promise<void> }> {
    const reply = await host.createMessage(threadId, "", "assistant", []);
    turn.request.responseMessageId = reply.id;
    return { ended: turn.adapter.sendMessageStream(turn.request, handleStreamEvent, handleStreamComplete, onError(reply.id)) };
  }

  /** Stores the message and starts the first turn; see the header for the order of steps. */
  async function sendMessage({ threadId, message, attachments }: SendMessageInput): Promise<void> {
    const refuse = () => clearSendingFlagOfThread(threadId);
    if (message.trim() === "") {
      toast.error("Message cannot be empty");
      refuse();
      return;
    }
    const model = resolveTurnModel();
    if (!model) {
      refuse();
      return;
    }
    let turn: PreparedTurn;
    try {
      if (!(await checkAttachmentsExist(attachments))) {
        refuse();
        return;
      }
      await host.createMessage(threadId, message, "user", attachments);
      turn = await prepareTurn(threadId, model);
    } catch (e) {
      refuse();
      throw e;
    }
    try {
      // The reply streams on after this resolves; its outcome reaches the stream's callbacks.
      const { ended } = await startTurn(threadId, turn, replyErrorHandler);
      ended.catch((e: unknown) => {
        logger.error("Error sending message:", e);
        refuse();
      });
    } catch (e) {
      logger.error("Error sending message:", e);
      refuse();
    }
  }

  /**
   * The error callback of a turn's reply `responseId`: the reply is finished (its partial text
   * stored), the failure logged and toasted, the chat freed, and the error text shown at the end
   * of the message (in memory only).
   */
  function replyErrorHandler(responseId: string): OnError {
    return (error: unknown) => {
      const text = failureText(error);
      finishReply(responseId);
      logger.error("Error in AI response:", text);
      clearSendingFlag(responseId);
      toast.error(text);
      host.streamMessage(responseId, text);
    };
  }

  function moveBufferedText(responseId: string): void {
    const text = streamBuffers.get(responseId);
    if (!text) return;
    streamBuffers.set(responseId, "");
    host.streamMessage(responseId, text);
  }

  /** The throttled move of a reply's buffered text into its message (shared by every reply). */
  const flushStreamBuffer = throttle(moveBufferedText, STREAM_FLUSH_MS, { leading: true, trailing: true });

  /** Moves the rest of the reply's text in and writes the message to the database (not awaited). */
  function finishReply(responseId: string): void {
    moveBufferedText(responseId);
    streamBuffers.delete(responseId);
    host.streamMessageComplete(responseId).catch((e: unknown) => logger.error("Error storing the reply:", e));
  }

  function handleStreamEvent(event: StreamEvent): void {
    logger.debug("Stream event:", event);
    if (event.type === "toolCall") {
      const started = pendingToolCalls.get(event.responseId) ?? [];
      for (const call of event.toolCalls) {
        const operation = executeToolCall(event.responseId, call);
        // Its failure is awaited (and passed over) at the completion; until then it is not unhandled.
        operation.catch(() => {});
        started.push(operation);
      }
      pendingToolCalls.set(event.responseId, started);
    } else if (event.type === "textChunk") {
      streamBuffers.set(event.responseId, (streamBuffers.get(event.responseId) ?? "") + event.content);
      flushStreamBuffer(event.responseId);
    }
  }

  async function handleStreamComplete(event: CompletionEvent): Promise<void> {
    logger.debug("Stream complete:", event);
    const { responseId } = event;
    finishReply(responseId);
    const calls = pendingToolCalls.get(responseId);
    if (calls && calls.length > 0) {
      await Promise.allSettled(calls);
      pendingToolCalls.delete(responseId);
      logger.debug("All tool calls completed, sending results back to ai");
      await continueAfterToolCalls(responseId);
      return;
    }
    pendingToolCalls.delete(responseId);
    logger.debug("No tool calls to complete");
    clearSendingFlag(responseId);
  }

  /** Runs one call of the reply `responseId` and records it; settles when its row holds the outcome. */
  async function executeToolCall(responseId: string, call: ToolCall): Promise<void> {
    const rowId = await host.addToolCall(responseId, { id: call.id, name: call.name, arguments: call.arguments });
    try {
      const [result, error] = await dispatchToolCall(call, Object.values(host.rows().docsRepos));
      if (result) {
        await host.setToolCallSuccess(responseId, rowId, result);
        logger.debug(`Tool call ${call.name} succeeded.`);
      } else {
        const text = error || "unknown error";
        await host.setToolCallError(responseId, rowId, text);
        logger.warn(`Tool call ${call.name} failed:`, text);
      }
    } catch (e) {
      logger.error(`Error executing/handling tool ${call.name}:`, e);
      await host.setToolCallError(responseId, rowId, e instanceof Error ? e.message : errorText(e));
    }
  }

  /** The next turn after every call of the reply `responseId` has settled. */
  async function continueAfterToolCalls(responseId: string): Promise<void> {
    const model = resolveTurnModel();
    if (!model) {
      clearSendingFlag(responseId);
      return;
    }
    const threadId = host.rows().messages[responseId]?.thread_id;
    let turn: PreparedTurn;
    try {
      if (!threadId) throw new Error(`Message with id ${responseId} not found`);
      turn = await prepareTurn(threadId, model);
    } catch (e) {
      logger.error("Error sending message:", e);
      clearSendingFlag(responseId);
      return;
    }
    try {
      await (await startTurn(threadId, turn, replyErrorHandler)).ended;
    } catch (e) {
      logger.error("Error sending message:", e);
      clearSendingFlag(responseId);
    }
  }

  return { sendMessage, flushStreamBuffer, buildToolList, streamBuffers, pendingToolCalls };
}

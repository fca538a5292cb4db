// The send pipeline: what the user typed becomes a stored user message, a request to the
// selected provider and a streamed assistant reply that grows in the view and ends up stored.
//
// A turn, in order: check the send (text, key, model, attached files), store the user message
// with its attachments, build the request (history and system message with the attached files'
// texts, the tool list, the catalogue's model name and output limit), create the empty
// assistant message whose id keys the turn (`responseId`), and start the adapter's stream
// without waiting for it. Streamed text waits per reply in `streamBuffers` and moves into the
// message at most once per 150 ms (one throttle serves every reply); when the reply is finished
// (completed or failed) the rest of the buffer moves in and the message is written to the
// database once. A reply that asked for tools hands over to the tool loop (toolLoop.ts) once
// every call has settled; otherwise the chat is free again.
//
// Sending flag (`uiStore.isSending`, per chat): the chat input sets it before `sendMessage`;
// this module clears it on a refusal, on a failure before the stream starts, on a failed stream
// and when a reply completes without tool calls.
//
// The API key goes to the adapter factory and nowhere else. Script thread only; several chats
// may stream at once, their replies told apart by response id.

import throttle from "lodash/throttle";
import { toast } from "sonner";
import { logger, safeJson } from "../../lib/logger";
import { ProviderFactory } from "../../lib/providers/factory";
import type { AIProvider, CompletionEvent, OnError, StreamEvent, ZazaRequest } from "../../lib/providers/contract";
import { dataActions } from "../../stores/dataActions";
import { dataStore } from "../../stores/dataStore";
import { selectMessagesByThreadId } from "../../stores/dataSelectors";
import { getModels } from "../../stores/modelsStore";
import { settingsStore } from "../../stores/settingsStore";
import { uiActions } from "../../stores/uiStore";
import type { ProjectDirFile } from "../../types/rows";
import { fileExists } from "./fileAccess";
import { buildHistory, readMessageAttachments, readZazaAttachments } from "./historyBuilding";
import { buildToolList, continueAfterToolCalls, executeToolCall } from "./toolLoop";

/** The interval of the throttled move of streamed text into its message. */
export const STREAM_FLUSH_MS = 150;

/** Response id to the streamed text not yet moved into its message. */
export const streamBuffers = new Map<string, string>();

/** Response id to the tool-call operations started for that reply, in arrival order. */
export const pendingToolCalls = new Map<string, Promise<void>[]>();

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

function clearSendingFlagOfThread(threadId: string): void {
  const thread = dataStore.getState().threads[threadId];
  if (thread) uiActions.setIsSending(thread.zaza_id, false);
}

/** Clears the sending flag of the chat whose thread holds `messageId`; nothing when unknown. */
export function clearSendingFlag(messageId: string): void {
  const message = dataStore.getState().messages[messageId];
  if (!message) return;
  clearSendingFlagOfThread(message.thread_id);
}

/**
 * The catalogue, the selected provider and model and the provider's key, checked: null (after
 * the error toast) when the key is missing or the catalogue lacks the provider or the model.
 */
export function resolveTurnModel(): TurnModel | null {
  const catalogue = getModels();
  logger.debug("[sendMessage] AI Models:", catalogue);
  const { selectedProvider: provider, selectedModel, apiKeys } = settingsStore.getState();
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

/** A turn ready to start: its adapter and its request (with an empty `responseMessageId`). */
export interface PreparedTurn {
  adapter: AIProvider;
  request: ZazaRequest;
}

/**
 * Builds the turn in `threadId`: history with the attached files' texts, the adapter, the
 * system message with the chat's files, the tools and the model limits. Fails when the thread
 * or its chat is missing, a read fails or the provider word has no adapter.
 */
export async function prepareTurn(threadId: string, model: TurnModel): Promise<PreparedTurn> {
  const state = dataStore.getState();
  const thread = state.threads[threadId];
  if (!thread) throw new Error(`Thread with id ${threadId} not found`);
  const zaza = state.chats[thread.zaza_id];
  if (!zaza) throw new Error(`Chat with id ${thread.zaza_id} not found`);
  const messages = selectMessagesByThreadId(state.messages, threadId);
  const fileTexts = await readMessageAttachments(messages);
  const history = buildHistory(messages, fileTexts);
  const adapter = ProviderFactory.createProvider({ provider: model.provider, apiKey: model.apiKey, model: model.modelName });
  const chatFiles = await readZazaAttachments(dataStore.getState().zazaAttachments[zaza.id] ?? []);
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
export async function startTurn(
  threadId: string,
  turn: PreparedTurn,
  onError: (responseId: string) => OnError,
): Promise<{ ended: Promise<void> }> {
  const reply = await dataActions.createMessage(threadId, "", "assistant", []);
  turn.request.responseMessageId = reply.id;
  return { ended: turn.adapter.sendMessageStream(turn.request, handleStreamEvent, handleStreamComplete, onError(reply.id)) };
}

/** Stores the message and starts the first turn; see the header for the order of steps. */
export async function sendMessage({ threadId, message, attachments }: SendMessageInput): Promise<void> {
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
    await dataActions.createMessage(threadId, message, "user", attachments);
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

/** The text of a stream failure: its message, or else its JSON text. */
export function failureText(e: unknown): string {
  const message = e && typeof e === "object" ? (e as { message?: unknown }).message : undefined;
  if (typeof message === "string" && message !== "") return message;
  return safeJson(e);
}

/**
 * The error callback of a turn's reply `responseId`: the reply is finished (its partial text
 * stored), the failure logged and toasted, the chat freed, and the error text shown at the end
 * of the message (in the data store only).
 */
export function replyErrorHandler(responseId: string): OnError {
  return (error: unknown) => {
    const text = failureText(error);
    finishReply(responseId);
    logger.error("Error in AI response:", text);
    clearSendingFlag(responseId);
    toast.error(text);
    dataActions.streamMessage(responseId, text);
  };
}

function moveBufferedText(responseId: string): void {
  const text = streamBuffers.get(responseId);
  if (!text) return;
  streamBuffers.set(responseId, "");
  dataActions.streamMessage(responseId, text);
}

/** The throttled move of a reply's buffered text into its message (shared by every reply). */
export const flushStreamBuffer = throttle(moveBufferedText, STREAM_FLUSH_MS, { leading: true, trailing: true });

/** Moves the rest of the reply's text in and writes the message to the database (not awaited). */
function finishReply(responseId: string): void {
  moveBufferedText(responseId);
  streamBuffers.delete(responseId);
  dataActions.streamMessageComplete(responseId).catch((e: unknown) => logger.error("Error storing the reply:", e));
}

export function handleStreamEvent(event: StreamEvent): void {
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

export async function handleStreamComplete(event: CompletionEvent): Promise<void> {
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

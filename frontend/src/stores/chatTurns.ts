// The chat turns of this page (lib/chatTurn.ts) over the stores: the rows of the data store,
// the settings' model choice and keys, the catalogue in force, the sending flags of the
// interface state, and the data actions that store messages and tool calls.

import { createChatTurns, type TurnHost } from "../lib/chatTurn";
import { dataActions } from "./dataActions";
import { selectMessagesByThreadId } from "./dataSelectors";
import { dataStore } from "./dataStore";
import { modelsStore } from "./modelsStore";
import { settingsStore } from "./settingsStore";
import { uiActions } from "./uiStore";

const host: TurnHost = {
  rows: () => dataStore.getState(),
  messagesOfThread: (threadId) => selectMessagesByThreadId(dataStore.getState().messages, threadId),
  catalogue: () => modelsStore.getState().models,
  modelChoice: () => {
    const s = settingsStore.getState();
    return { provider: s.selectedProvider, model: s.selectedModel, apiKeys: s.apiKeys };
  },
  setSending: (zazaId, sending) => uiActions.setIsSending(zazaId, sending),
  createMessage: (threadId, content, role, attachments) => dataActions.createMessage(threadId, content, role, attachments),
  streamMessage: (messageId, chunk) => dataActions.streamMessage(messageId, chunk),
  streamMessageComplete: (messageId) => dataActions.streamMessageComplete(messageId),
  addToolCall: (messageId, call) => dataActions.addToolCall(messageId, call),
  setToolCallSuccess: (messageId, toolId, result) => dataActions.setToolCallSuccess(messageId, toolId, result),
  setToolCallError: (messageId, toolId, error) => dataActions.setToolCallError(messageId, toolId, error),
};

const turns = createChatTurns(host);

/** Sends what the user typed and runs the turn with its tool loop (see lib/chatTurn.ts). */
export const sendMessage = turns.sendMessage;

/** The shared throttle that moves streamed text into messages (tests cancel it between cases). */
export const flushStreamBuffer = turns.flushStreamBuffer;

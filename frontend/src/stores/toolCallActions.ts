// Data store actions for the tool calls of assistant messages: one row per call a model made,
// then its result or its error. The database first, then the store; failures pass to the
// caller and change nothing. Script thread only.

import { newId } from "../lib/ids";
import { sqlCreateMessageTool, sqlGetMessageToolById, sqlUpdateMessageToolById, withDatabase } from "../lib/sql";
import type { MessageTool } from "../types/rows";
import type { ToolCallRecord } from "../types/tools";
import { dataStore } from "./dataStore";

function replaceTool(
  tools: Record<string, MessageTool[]>,
  messageId: string,
  toolId: string,
  patch: Partial<MessageTool>,
): Record<string, MessageTool[]> {
  const list = tools[messageId];
  if (!list) return tools;
  return { ...tools, [messageId]: list.map((t) => (t.id === toolId ? { ...t, ...patch } : t)) };
}

export const toolCallActions = {
  /**
   * Records a tool call of an assistant message: `call_id` is the provider's id or NULL, the
   * arguments are stored as JSON text. Answers the new row's id.
   */
  async addToolCall(messageId: string, call: ToolCallRecord): Promise<string> {
    const id = newId();
    const row = await withDatabase(async (db) => {
      await sqlCreateMessageTool(db, {
        id,
        message_id: messageId,
        call_id: call.id ? call.id : null,
        tool_id: call.name,
        tool_args: JSON.stringify(call.arguments ?? {}),
      });
      return sqlGetMessageToolById(db, { id });
    });
    // Calls of one reply may be recorded concurrently: append to the list as it is now.
    dataStore.setState((s) => ({
      messageTools: { ...s.messageTools, [messageId]: [...(s.messageTools[messageId] ?? []), row] },
    }));
    return id;
  },

  /** Stores the tool's result; clears any error. */
  async setToolCallSuccess(messageId: string, toolId: string, result: string): Promise<void> {
    await withDatabase((db) => sqlUpdateMessageToolById(db, { id: toolId, success: result, error: null }));
    dataStore.setState((s) => ({
      messageTools: replaceTool(s.messageTools, messageId, toolId, { response_success: result, response_error: null }),
    }));
  },

  /** Stores the tool's error; clears any result. */
  async setToolCallError(messageId: string, toolId: string, error: string): Promise<void> {
    await withDatabase((db) => sqlUpdateMessageToolById(db, { id: toolId, success: null, error }));
    dataStore.setState((s) => ({
      messageTools: replaceTool(s.messageTools, messageId, toolId, { response_success: null, response_error: error }),
    }));
  },
};

// Turns the stored rows of one thread into the history a provider is sent, and composes the
// texts of attached files. Attached files are never stored as text: at every turn their current
// content is read from disk and appended to the message (or the system message) they belong to,
// so the model sees each file as it is now while the stored text stays what the user typed.
//
// A message attachment adds, when its file has text:
//   "\n\n" + <file name> + ":" + "\n" + <text> + "\n"
// e.g. "Explain this" with /p/src/util.ts holding "x = 1" becomes
//   "Explain this\n\nutil.ts:\nx = 1\n".
// A chat attachment adds, even for an empty file:
//   "\n\n" + <absolute path> + ":\n" + <text> + "\n\n"
// A file that cannot be read is left out and logged "Error reading attachment:"; the turn goes on.
//
// The caller passes the rows it holds (`HistoryRows`: attachments and tool calls per message id).
// Nothing here writes rows or the database, and nothing is kept between turns.

import { readTextFile } from "./commands";
import { errorText } from "./errorText";
import { logger } from "./logger";
import type { AIMessage } from "./providers/contract";
import type { Message, MessageAttachment, MessageTool, RowGroups, ZazaAttachment } from "../types/rows";

/** The rows a history is built from. */
export interface HistoryRows {
  /** Attachments per message id. */
  messageAttachments: RowGroups<MessageAttachment>;
  /** Tool calls per message id. */
  messageTools: RowGroups<MessageTool>;
}

/** Absolute path to the file's text, for one turn. */
export type FileTexts = Map<string, string>;

/**
 * Reads every file attached to any of `messages`, one after another; a path whose read gave
 * text is read once, a failed or empty read is tried again at its next occurrence.
 */
export async function readMessageAttachments(messages: Message[], rows: Pick<HistoryRows, "messageAttachments">): Promise<FileTexts> {
  const texts: FileTexts = new Map();
  const attachments = rows.messageAttachments;
  for (const message of messages) {
    for (const attachment of attachments[message.id] ?? []) {
      const path = attachment.absolute_path;
      if (texts.get(path)) continue;
      try {
        texts.set(path, await readTextFile(path));
      } catch (e) {
        logger.error("Error reading attachment:", path, errorText(e));
      }
    }
  }
  return texts;
}

/** The part of an absolute path after its last "/", or the whole path when that part is empty. */
function fileName(absolutePath: string): string {
  const name = absolutePath.slice(absolutePath.lastIndexOf("/") + 1);
  return name === "" ? absolutePath : name;
}

/** One history entry per message, same order, with the attached files' texts appended. */
export function buildHistory(messages: Message[], fileTexts: FileTexts, rows: HistoryRows): AIMessage[] {
  const tools = rows.messageTools;
  const history: AIMessage[] = messages.map((m) => ({
    role: m.role === "assistant" ? "assistant" : "user",
    content: m.content,
    tools: [...(tools[m.id] ?? [])],
  }));
  return appendAttachmentTexts(history, fileTexts, messages, rows);
}

/**
 * Extends each entry's `content` with the blocks of its message's attached files. `messages`
 * are the messages the entries were made from, in the same order.
 */
export function appendAttachmentTexts(
  history: AIMessage[],
  fileTexts: FileTexts,
  messages: Message[],
  rows: Pick<HistoryRows, "messageAttachments">,
): AIMessage[] {
  const attachments = rows.messageAttachments;
  history.forEach((entry, i) => {
    const message = messages[i];
    if (!message) return;
    for (const attachment of attachments[message.id] ?? []) {
      const text = fileTexts.get(attachment.absolute_path);
      if (!text) continue;
      entry.content += `\n\n${fileName(attachment.absolute_path)}:` + `\n${text}\n`;
    }
  });
  return history;
}

/** The text appended to the chat's system message: one block per readable chat file. */
export async function readZazaAttachments(zazaAttachments: ZazaAttachment[]): Promise<string> {
  let out = "";
  for (const attachment of zazaAttachments) {
    try {
      const text = await readTextFile(attachment.absolute_path);
      out += `\n\n${attachment.absolute_path}:\n` + text + "\n\n";
    } catch (e) {
      logger.error("Error reading attachment:", attachment.absolute_path, errorText(e));
    }
  }
  return out;
}

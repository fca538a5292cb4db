// What a message bubble's buttons do: copy the text, delete with an "Undo" offer, start an
// edit, and copy a code block. Each reports its outcome to the user itself.

import { toast } from "sonner";
import { logger } from "../../lib/logger";
import { dataActions } from "../../stores/dataActions";
import { uiActions } from "../../stores/uiStore";
import type { Message } from "../../types/rows";

/** How long a copy mark stays. */
export const COPY_MARK_MS = 2000;

/** Writes `text` to the system clipboard; rejects when the clipboard refuses it. */
export async function writeClipboard(text: string): Promise<void> {
  if (!navigator.clipboard?.writeText) throw new Error("The clipboard is not available");
  await navigator.clipboard.writeText(text);
}

/** Copies a message's text; answers whether it was copied (the toast says so either way). */
export async function copyMessage(message: Message): Promise<boolean> {
  try {
    await writeClipboard(message.content);
    toast.success("Message copied to clipboard");
    return true;
  } catch (e) {
    logger.error("Error copying message:", e);
    toast.error("Failed to copy message");
    return false;
  }
}

/** Marks the message deleted and offers "Undo" while the toast shows. */
export async function deleteMessageWithUndo(messageId: string): Promise<void> {
  try {
    await dataActions.deleteMessage(messageId);
  } catch (e) {
    logger.error("Error deleting message:", e);
    toast.error("Failed to delete message");
    return;
  }
  toast("Message deleted", {
    action: {
      label: "Undo",
      onClick: () => {
        dataActions.undoDeleteMessage(messageId).catch((e: unknown) => logger.error("Error restoring message:", e));
      },
    },
  });
}

/** Puts the chat input into edit mode on `message`. */
export function editMessage(message: Message): void {
  logger.debug("Editing message:", message);
  uiActions.setEditMessageId(message.id);
}

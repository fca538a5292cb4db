// The chat input: the text box and the send button. Enter sends (Shift+Enter makes a new line);
// while the chat waits for its reply the box and the button are disabled.

import { useState, type KeyboardEvent } from "react";
import { toast } from "sonner";
import { Button } from "../../components";
import { errorText } from "../../lib/backend";
import { logger } from "../../lib/logger";
import { isSending, uiActions, uiStore } from "../../stores/uiStore";
import type { ProjectDirFile, Zaza } from "../../types/rows";
import { sendMessage } from "./sendPipeline";

export function ZazaInput({ zaza, threadId }: { zaza: Zaza; threadId: string; editMessageId: string | null }) {
  const [text, setText] = useState("");
  const [attachments, setAttachments] = useState<ProjectDirFile[]>([]);
  const sending = uiStore(isSending(zaza.id));

  const send = () => {
    if (sending) return;
    const message = text;
    const files = attachments;
    uiActions.setIsSending(zaza.id, true);
    if (message.trim() !== "") {
      setText("");
      setAttachments([]);
    }
    sendMessage({ threadId, message, attachments: files }).catch((e: unknown) => {
      logger.error("Error sending message:", e);
      toast.error(errorText(e));
    });
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      send();
    }
  };

  return (
    <div data-view="ZazaInput" className="mx-auto w-full max-w-4xl p-4">
      <div className="flex items-end gap-2 rounded-2xl border bg-background p-2">
        <textarea
          aria-label="Message"
          className="max-h-60 min-h-10 flex-1 resize-none bg-transparent p-2 outline-none"
          placeholder="Type a message…"
          rows={1}
          value={text}
          disabled={sending}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <Button type="button" title="Send message" disabled={sending || text.trim() === ""} onClick={send}>
          Send
        </Button>
      </div>
    </div>
  );
}

// The thread's messages, one bubble each, in creation order. User messages sit at the right,
// assistant messages at the left; an assistant message without text yet shows a blinking cursor.

import { memo } from "react";
import { joinClassNames } from "../../components";
import { dataSelectors } from "../../stores/dataSelectors";
import type { Message, MessageAttachment, MessageTool } from "../../types/rows";

export function MessageList({ messages, threadId }: { messages: Message[]; threadId: string }) {
  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-4 p-4">
      {messages.map((m) => (
        <IndividualMessage key={m.id} message={m} threadId={threadId} />
      ))}
      <div id={threadId} />
    </div>
  );
}

export const IndividualMessage = memo(function IndividualMessage({ message }: { message: Message; threadId: string }) {
  const attachments = dataSelectors.getAttachmentsByMessageId(message.id);
  const messageTools = dataSelectors.getMessageToolsByMessageId(message.id);
  return <ZazaMessageContent message={message} attachments={attachments} messageTools={messageTools} />;
});

export function ZazaMessageContent({
  message,
  attachments,
  messageTools,
}: {
  message: Message;
  attachments: MessageAttachment[];
  messageTools: MessageTool[];
}) {
  const isUser = message.role === "user";
  return (
    <div
      data-message-id={message.id}
      data-role={message.role}
      className={joinClassNames(
        "streaming-message rounded-2xl px-4 py-3",
        isUser ? "self-end bg-primary/15" : "self-start bg-secondary",
        message.content.length < 50 ? "w-fit" : isUser ? "max-w-[85%]" : "max-w-[95%]",
      )}
    >
      {isUser ? (
        <div className="whitespace-pre-wrap break-words">{message.content}</div>
      ) : (
        <article className="message-content whitespace-pre-wrap break-words">{message.content}</article>
      )}
      {!isUser && message.content === "" && messageTools.length === 0 ? <span className="typing-indicator" /> : null}
      {attachments.length > 0 ? (
        <div className="mt-2 flex flex-wrap gap-2">
          {attachments.map((a) => (
            <span key={a.id} title={a.absolute_path} className="rounded bg-muted px-2 py-0.5 text-xs">
              {a.name}
            </span>
          ))}
        </div>
      ) : null}
    </div>
  );
}

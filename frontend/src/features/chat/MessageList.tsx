// The thread's messages, one bubble each, in creation order, then an end marker the pane
// scrolls to. A user message sits at the right as plain text with its attached files; an
// assistant message sits at the left as Markdown with its tool calls, and shows a blinking
// cursor while it has neither text nor tool calls. Each bubble carries its own action bar:
// copy, edit and delete for a user message, delete for an assistant message.
//
// Bubbles are memoised, so a streamed chunk re-renders only the growing message. The list may be
// given a run of the thread's messages only (the pane draws those near its view): spacers above
// and below stand for the others, and each bubble sits in a row of its own, marked with its
// message id, whose height (the space after the bubble included) the pane measures.

import { memo, useCallback, useEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { ArrowDown, Check, Copy, Paperclip, SquarePen, Trash2 } from "lucide-react";
import { joinClassNames, ROW_KEY_ATTRIBUTE } from "../../components";
import { MarkdownContent, PROSE_CLASSES, ToolCallList } from "../markdown";
import { dataSelectors } from "../../stores/dataSelectors";
import type { Message, MessageAttachment, MessageTool } from "../../types/rows";
import { COPY_MARK_MS, copyMessage, deleteMessageWithUndo, editMessage, writeClipboard } from "./messageActions";

/** Below this many characters a bubble shrinks to the width of its text. */
export const SHORT_MESSAGE_CHARS = 50;

/** What drawing a bubble is expected to cost, in characters of text: its text and a bubble's own share. */
export function messageWeight(message: Message): number {
  return message.content.length + 400;
}

/** A message's key in the list. */
export function messageKey(message: Message): string {
  return message.id;
}

export interface MessageListProps {
  messages: Message[];
  /** The heights of the spacers above and below the messages given, in pixels. */
  before?: number;
  after?: number;
  listRef?: RefObject<HTMLDivElement>;
  spacerRef?: RefObject<HTMLDivElement>;
  threadId: string;
  /** The message being streamed, if any. */
  streamingId?: string;
  scrollToBottom?: () => void;
  userHasScrolled?: boolean;
  messagesEndRef?: RefObject<HTMLDivElement>;
}

export function MessageList({ messages, before = 0, after = 0, listRef, spacerRef, threadId, streamingId, scrollToBottom, userHasScrolled = false, messagesEndRef }: MessageListProps) {
  return (
    <div ref={listRef} className="mx-auto flex w-full max-w-4xl flex-col px-4 pt-2">
      <div ref={spacerRef} aria-hidden="true" style={{ height: before }} />
      {messages.map((m) => (
        <div key={m.id} {...{ [ROW_KEY_ATTRIBUTE]: m.id }} className="pb-6">
          <IndividualMessage message={m} threadId={threadId} streaming={m.id === streamingId} />
        </div>
      ))}
      {after > 0 ? <div aria-hidden="true" style={{ height: after }} /> : null}
      <div id={threadId} ref={messagesEndRef} />
      {userHasScrolled && scrollToBottom ? (
        <button
          type="button"
          title="Scroll to bottom"
          onClick={scrollToBottom}
          className="fixed right-4 bottom-32 z-20 flex size-9 items-center justify-center rounded-full border bg-background shadow-md hover:bg-accent"
        >
          <ArrowDown size={18} />
        </button>
      ) : null}
    </div>
  );
}

export const IndividualMessage = memo(function IndividualMessage({ message, streaming = false }: { message: Message; threadId: string; streaming?: boolean }) {
  const attachments = dataSelectors.getAttachmentsByMessageId(message.id);
  const messageTools = dataSelectors.getMessageToolsByMessageId(message.id);
  return <ZazaMessageContent message={message} attachments={attachments} messageTools={messageTools} streaming={streaming} />;
});

/** A mark that shows for `COPY_MARK_MS` after `set`, cleared early when the view leaves. */
function useTimedMark<T>(): [T | null, (value: T) => void] {
  const [mark, setMark] = useState<T | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const set = useCallback((value: T) => {
    setMark(value);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setMark(null), COPY_MARK_MS);
  }, []);
  return [mark, set];
}

export const ZazaMessageContent = memo(function ZazaMessageContent({
  message,
  attachments,
  messageTools,
  streaming = false,
}: {
  message: Message;
  attachments: MessageAttachment[];
  messageTools: MessageTool[];
  /** Whether the message is the reply being streamed. */
  streaming?: boolean;
}) {
  const isUser = message.role === "user";
  const [copiedCode, markCode] = useTimedMark<string>();
  const [copied, markCopied] = useTimedMark<true>();

  const copyCode = useCallback(
    (text: string, codeId: string) => {
      writeClipboard(text).then(
        () => markCode(codeId),
        () => {
          // a failed write leaves the mark off
        },
      );
    },
    [markCode],
  );

  const copy = () => {
    void copyMessage(message).then((ok) => ok && markCopied(true));
  };

  const short = message.content.length < SHORT_MESSAGE_CHARS;
  return (
    <div className={joinClassNames("flex w-full", isUser ? "justify-end" : "justify-start")}>
      <div
        data-message-id={message.id}
        data-role={message.role}
        className={joinClassNames(
          "streaming-message relative rounded-2xl px-4 pt-3 pb-2",
          isUser ? "bg-primary/15" : "bg-secondary/60",
          short ? "w-fit max-w-full" : isUser ? "max-w-[85%]" : "max-w-[95%]",
        )}
      >
        {isUser ? (
          <div className="whitespace-pre-wrap break-words">{message.content}</div>
        ) : (
          <article className={joinClassNames("message-content break-words", PROSE_CLASSES)}>
            <MarkdownContent content={message.content} messageId={message.id} codeId={message.id} copiedCode={copiedCode} copyToClipboard={copyCode} streaming={streaming} />
          </article>
        )}
        {!isUser && message.content === "" && messageTools.length === 0 ? <span className="typing-indicator" /> : null}
        {!isUser ? <ToolCallList messageTools={messageTools} /> : null}
        {isUser && attachments.length > 0 ? (
          <div className="mt-2 flex flex-wrap gap-2">
            {attachments.map((a) => (
              <span key={a.id} title={a.absolute_path} className="inline-flex items-center gap-1 rounded-md bg-background/60 px-2 py-0.5 text-xs">
                <Paperclip size={12} />
                {a.name}
              </span>
            ))}
          </div>
        ) : null}
        {/* The actions sit inside the bubble, under its text, on the side the bubble leans to. */}
        <div className={joinClassNames("mt-2 flex gap-1", isUser ? "justify-end" : "justify-start")}>
          {isUser ? (
            <>
              <ActionButton title="Copy message" tone="text-blue-500" onClick={copy}>
                {copied ? <Check size={12} /> : <Copy size={12} />}
              </ActionButton>
              <ActionButton title="Edit message" tone="text-green-500" onClick={() => editMessage(message)}>
                <SquarePen size={12} />
              </ActionButton>
            </>
          ) : null}
          <ActionButton title="Delete message" tone="text-red-500" onClick={() => void deleteMessageWithUndo(message.id)}>
            <Trash2 size={12} />
          </ActionButton>
        </div>
      </div>
    </div>
  );
});

function ActionButton({ title, tone, onClick, children }: { title: string; tone: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      onClick={onClick}
      className={joinClassNames("flex size-6 items-center justify-center rounded-full border bg-background shadow-sm hover:bg-accent", tone)}
    >
      {children}
    </button>
  );
}

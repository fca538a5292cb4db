// The archive's right column: one block per shown thread, with its chat, project and creation
// time, and its messages as read-only bubbles (no actions, attachments or tool calls). Stored
// times are UTC and are shown in the user's locale and time zone.

import { memo } from "react";
import { joinClassNames } from "../../components";
import { parseStoredTime } from "../../lib/time";
import { archiveSelectors } from "../../stores/archiveStore";
import type { Message, Thread } from "../../types/rows";
import { MarkdownContent, PROSE_CLASSES } from "../markdown";
import { ZazaAvatar } from "../sidebar";

/** A stored time in the user's locale (or `locale`) and local time zone; the stored text when unreadable. */
export function formatStoredTime(stored: string, locale?: string): string {
  const date = parseStoredTime(stored);
  return Number.isNaN(date.getTime()) ? stored : date.toLocaleString(locale);
}

export const ArchiveMessage = memo(function ArchiveMessage({ message }: { message: Message }) {
  const thread = archiveSelectors.getThreadById(message.thread_id);
  const zaza = archiveSelectors.getZazaById(thread?.zaza_id);
  const isUser = message.role === "user";
  const short = message.content.length < 50;
  return (
    <div data-message-id={message.id} data-role={message.role} className={joinClassNames("flex flex-col", isUser ? "items-end" : "items-start")}>
      {!isUser && zaza && <div className="mb-1 text-xs text-muted-foreground">From: {zaza.name}</div>}
      <div
        className={joinClassNames(
          "rounded-2xl px-4 py-3",
          isUser ? "bg-primary/15" : "bg-secondary",
          short ? "w-fit" : isUser ? "max-w-[85%]" : "max-w-[95%]",
        )}
      >
        {isUser ? (
          <div className="break-words whitespace-pre-wrap">{message.content}</div>
        ) : (
          <article className={joinClassNames("message-content", PROSE_CLASSES)}>
            {/* The chat's renderer without copy support: code blocks have no copy buttons here. */}
            <MarkdownContent content={message.content} messageId={message.id} />
          </article>
        )}
      </div>
    </div>
  );
});

export const ThreadBlock = memo(function ThreadBlock({ thread, messages }: { thread: Thread; messages: Message[] }) {
  const zaza = archiveSelectors.getZazaById(thread.zaza_id);
  const project = archiveSelectors.getProjectById(zaza?.project_id);
  return (
    <section data-thread-id={thread.id} className="glass flex flex-col gap-4 rounded-xl p-4">
      <header className="flex flex-col gap-1">
        <div className="flex items-center gap-2">
          <ZazaAvatar name={zaza?.name ?? ""} />
          <h3 className="font-semibold">{thread.name}</h3>
        </div>
        <div className="flex flex-wrap gap-x-4 gap-y-1 text-xs text-muted-foreground">
          {zaza && <span>Zaza: {zaza.name}</span>}
          {project && <span>Project: {project.name}</span>}
          <span>Created: {formatStoredTime(thread.created_at)}</span>
        </div>
      </header>
      {messages.map((m) => (
        <ArchiveMessage key={m.id} message={m} />
      ))}
    </section>
  );
});

export function ArchiveThreadList() {
  const groups = archiveSelectors.getThreadsWithMessages();
  return (
    <main data-view="ArchiveThreadList" className="min-w-0 flex-1 overflow-y-auto">
      {groups.length === 0 ? (
        <div className="flex h-full items-center justify-center text-muted-foreground">No messages to display</div>
      ) : (
        <div className="mx-auto flex w-full max-w-4xl flex-col gap-6 p-6">
          {groups.map((g) => (
            <ThreadBlock key={g.thread.id} thread={g.thread} messages={g.messages} />
          ))}
        </div>
      )}
    </main>
  );
}

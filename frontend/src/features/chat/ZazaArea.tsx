// The chat view: the right-hand column of the main page. It shows the active chat of the
// settings and, within it, the interface state's active thread: a header with the chat's name
// and system message, the thread's messages, and the chat input.
//
// While a chat with a project directory is open, the view keeps the directory's listing fresh
// (listingRefresh.ts): once when it opens or the directory changes, and on every focus of the
// window.
//
// The message pane follows new content: it scrolls to the bottom when the thread changes, and
// when a message arrives or the last one grows while the user has not scrolled away from the
// bottom. Once the user scrolls up it stays still and offers "Scroll to bottom" (followScroll.ts).
// Only the messages near what the pane shows are drawn, however long the thread: it opens at its
// end, and wherever the user scrolls (Home, the scroll bar dragged to the top), the messages
// there are drawn before the pane paints, while what the user reads stays in place
// (components/windowedList.ts).

import { useEffect, useRef } from "react";
import { useNavigate } from "react-router";
import { EmptyConversation, useWindowedList } from "../../components";
import { dataSelectors } from "../../stores/dataSelectors";
import { settingsActions } from "../../stores/settingsActions";
import { settingsStore } from "../../stores/settingsStore";
import { isSending, uiActions, uiStore } from "../../stores/uiStore";
import type { Zaza } from "../../types/rows";
import { refreshListing } from "../../lib/listingRefresh";
import { useFollowScroll } from "./followScroll";
import { MessageList, messageKey, messageWeight } from "./MessageList";
import { ZazaHeader } from "./ZazaHeader";
import { ZazaInput } from "./ZazaInput";

export function ZazaArea() {
  const activeZazaId = settingsStore((s) => s.activeZazaId);
  return (
    <main data-view="ZazaArea" className="flex h-full min-w-0 flex-1 flex-col overflow-hidden">
      {activeZazaId ? <ActiveZaza id={activeZazaId} /> : null}
    </main>
  );
}

export function ActiveZaza({ id }: { id: string }) {
  const zaza = dataSelectors.getZazaById(id);
  const dir = dataSelectors.getProjectDirById(zaza?.project_dir_id);
  const dirId = dir?.id ?? null;
  const dirPath = dir?.path ?? "";

  // The focus listener lives as long as the view; it lists whatever directory is current.
  const current = useRef<{ dirId: string | null; dirPath: string }>({ dirId, dirPath });
  current.current = { dirId, dirPath };

  useEffect(() => {
    if (dirId && dirPath) void refreshListing(dirId, dirPath);
  }, [dirId, dirPath]);

  useEffect(() => {
    const onFocus = () => {
      const { dirId: focusDirId, dirPath: focusPath } = current.current;
      if (focusDirId && focusPath) void refreshListing(focusDirId, focusPath);
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, []);

  if (!zaza) return null;
  return (
    <div data-view="ActiveZaza" className="mx-auto flex h-full w-full flex-col">
      <ZazaThreadView zaza={zaza} />
    </div>
  );
}

export function ZazaThreadView({ zaza }: { zaza: Zaza }) {
  const activeThreadId = uiStore((s) => s.activeThreadId);
  const editMessageId = uiStore((s) => s.editMessageId);
  useEffect(() => {
    if (!activeThreadId) settingsActions.setActiveZazaThread(zaza.id);
  }, [activeThreadId, zaza.id]);
  if (!activeThreadId) return null;
  return (
    <div className="flex h-full min-h-0 flex-col">
      <ZazaMessages zaza={zaza} threadId={activeThreadId} />
      <ZazaInput zaza={zaza} threadId={activeThreadId} editMessageId={editMessageId} />
    </div>
  );
}

export function ZazaMessages({ zaza, threadId }: { zaza: Zaza; threadId: string }) {
  const messages = dataSelectors.getMessagesByThreadId(threadId);
  const navigate = useNavigate();
  const { paneRef, messagesEndRef, userHasScrolled, scrollToBottom } = useFollowScroll(threadId, messages.length, messages.at(-1)?.content);
  const listRef = useRef<HTMLDivElement>(null);
  const spacerRef = useRef<HTMLDivElement>(null);
  const { shown, before, after } = useWindowedList(messages, threadId, {
    keyOf: messageKey,
    weigh: messageWeight,
    scroller: paneRef,
    list: listRef,
    spacer: spacerRef,
  });
  // While the chat sends, its last message is the reply being streamed.
  const sending = uiStore(isSending(zaza.id));

  return (
    // The pane takes the focus when clicked (tabIndex -1), so the keys that scroll it (Home, End,
    // Page Up, …) keep scrolling it after the message clicked has left the drawn part.
    <div ref={paneRef} tabIndex={-1} data-view="ZazaMessages" className="scrollbar-container flex min-h-0 flex-1 flex-col overflow-y-auto outline-none">
      <ZazaHeader
        name={zaza.name}
        systemMessage={zaza.system_message}
        onEdit={() => uiActions.setEditZazaModal(true, zaza.id)}
        onShowArchive={() => void navigate("/archive")}
      />
      {messages.length === 0 ? (
        <div className="mx-auto flex w-full max-w-4xl flex-1 px-4">
          <EmptyConversation />
        </div>
      ) : (
        <MessageList
          messages={shown}
          before={before}
          after={after}
          listRef={listRef}
          spacerRef={spacerRef}
          threadId={threadId}
          streamingId={sending ? messages.at(-1)?.id : undefined}
          scrollToBottom={scrollToBottom}
          userHasScrolled={userHasScrolled}
          messagesEndRef={messagesEndRef}
        />
      )}
    </div>
  );
}

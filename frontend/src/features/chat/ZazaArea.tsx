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
// bottom. Once the user scrolls up it stays still and offers "Scroll to bottom".

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { EmptyConversation, throttle } from "../../components";
import { dataSelectors } from "../../stores/dataSelectors";
import { settingsActions } from "../../stores/settingsActions";
import { settingsStore } from "../../stores/settingsStore";
import { uiActions, uiStore } from "../../stores/uiStore";
import type { Zaza } from "../../types/rows";
import { refreshListing } from "../../lib/listingRefresh";
import { MessageList } from "./MessageList";
import { ZazaHeader } from "./ZazaHeader";
import { ZazaInput } from "./ZazaInput";

/** Scroll events of the pane are handled at most once per this many milliseconds. */
export const SCROLL_THROTTLE_MS = 200;
/** The pane counts as at its bottom when less than this many pixels remain below. */
export const BOTTOM_SLACK_PX = 10;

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
  const paneRef = useRef<HTMLDivElement>(null);
  const messagesEndRef = useRef<HTMLDivElement>(null);
  const [userHasScrolled, setUserHasScrolled] = useState(false);
  const isAtBottom = useRef(true);
  const seen = useRef<{ count: number; lastContent: string | undefined }>({ count: 0, lastContent: undefined });

  const scrollToBottom = useCallback(() => {
    messagesEndRef.current?.scrollIntoView?.({ behavior: "smooth" });
    const pane = paneRef.current;
    if (pane) pane.scrollTop = pane.scrollHeight;
    setUserHasScrolled(false);
  }, []);

  useEffect(() => {
    scrollToBottom();
  }, [threadId, scrollToBottom]);

  useEffect(() => {
    const last = messages[messages.length - 1]?.content;
    const grew = messages.length > seen.current.count || last !== seen.current.lastContent;
    if (grew && !userHasScrolled) scrollToBottom();
    seen.current = { count: messages.length, lastContent: last };
    // Only a change of the list moves the pane; `userHasScrolled` is read as it stands.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- deliberately keyed on the list alone
  }, [messages]);

  const onScroll = useMemo(
    () =>
      throttle(
        () => {
          const pane = paneRef.current;
          if (!pane) return;
          const atBottom = Math.abs(pane.scrollHeight - pane.scrollTop - pane.clientHeight) < BOTTOM_SLACK_PX;
          isAtBottom.current = atBottom;
          setUserHasScrolled(!atBottom);
        },
        SCROLL_THROTTLE_MS,
        { leading: true, trailing: true },
      ),
    [],
  );
  useEffect(() => () => onScroll.cancel(), [onScroll]);

  return (
    <div ref={paneRef} data-view="ZazaMessages" onScroll={onScroll} className="scrollbar-container flex min-h-0 flex-1 flex-col overflow-y-auto">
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
          messages={messages}
          threadId={threadId}
          scrollToBottom={scrollToBottom}
          userHasScrolled={userHasScrolled}
          messagesEndRef={messagesEndRef}
        />
      )}
    </div>
  );
}

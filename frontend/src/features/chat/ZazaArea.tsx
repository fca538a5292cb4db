// The chat view: the active chat of the settings, its active thread's messages and the chat
// input. This is the part the conversation needs today (message list with plain bubbles and
// the input that sends); the header, Markdown rendering, message actions, scrolling rules and
// the input's toolbar come with the views that complete it.

import { useEffect } from "react";
import { EmptyConversation } from "../../components";
import { dataSelectors } from "../../stores/dataSelectors";
import { settingsActions, settingsStore } from "../../stores/settingsStore";
import { uiStore } from "../../stores/uiStore";
import type { Zaza } from "../../types/rows";
import { MessageList } from "./MessageList";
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
  if (!zaza) return null;
  return (
    <div className="mx-auto flex h-full w-full flex-col">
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
    <div className="flex h-full flex-col">
      <ZazaMessages zaza={zaza} threadId={activeThreadId} />
      <ZazaInput zaza={zaza} threadId={activeThreadId} editMessageId={editMessageId} />
    </div>
  );
}

export function ZazaMessages({ threadId }: { zaza: Zaza; threadId: string }) {
  const messages = dataSelectors.getMessagesByThreadId(threadId);
  return (
    <div className="scrollbar-container flex flex-1 flex-col overflow-y-auto">
      {messages.length === 0 ? <EmptyConversation /> : <MessageList messages={messages} threadId={threadId} />}
    </div>
  );
}

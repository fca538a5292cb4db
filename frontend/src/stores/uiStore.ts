// The interface state that does not outlive the page. Memory only; views subscribe to single
// fields, and changes go through `uiActions`. Script thread only; each action is one change.
//
// Holds, so far, the thread the chat view shows.

import { create } from "zustand";

export interface UiState {
  /** The thread the chat view shows. */
  activeThreadId: string | null;
}

export const uiStore = create<UiState>()(() => ({
  activeThreadId: null,
}));

export const uiActions = {
  setActiveThreadId(threadId: string | null): void {
    uiStore.setState({ activeThreadId: threadId });
  },
};

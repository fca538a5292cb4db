// The chat the chat view shows (a setting, kept across restarts) and the choice of its thread
// (interface state).

import { logger } from "../lib/logger";
import type { Thread } from "../types/rows";
import { selectLatestThreadByZazaId } from "./dataSelectors";
import { dataStore } from "./dataStore";
import { settingsStore } from "./settingsStore";
import { uiActions } from "./uiStore";

export const activeChatActions = {
  /** Makes the chat active and selects its latest live thread. */
  setActiveZaza(zazaId: string): void {
    settingsStore.setState({ activeZazaId: zazaId });
    activeChatActions.setActiveZazaThread(zazaId);
  },

  /** Makes the chat's latest live thread the active thread; with none, nothing changes. */
  setActiveZazaThread(zazaId: string): void {
    const thread = activeChatActions.getLatestThreadByZazaId(zazaId);
    if (!thread) return;
    logger.debug("Most recent thread", thread);
    uiActions.setActiveThreadId(thread.id);
  },

  /** The chat's latest live thread (`selectLatestThreadByZazaId`), or null when it has none. */
  getLatestThreadByZazaId(zazaId: string): Thread | null {
    return selectLatestThreadByZazaId(dataStore.getState().threads, zazaId);
  },
};

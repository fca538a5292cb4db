// The chat the chat view shows (a setting, kept across restarts) and the choice of its thread
// (interface state).

import { logger } from "../lib/logger";
import { storedTimeMs } from "../lib/time";
import type { Thread } from "../types/rows";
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

  /**
   * The chat's live thread with the latest `created_at` (compared as points in time); of two
   * with the same time, the later one in the store's order. Null when the chat has none.
   */
  getLatestThreadByZazaId(zazaId: string): Thread | null {
    let latest: Thread | null = null;
    let latestMs = -Infinity;
    for (const thread of Object.values(dataStore.getState().threads)) {
      if (thread.zaza_id !== zazaId || thread.deleted_at) continue;
      const ms = storedTimeMs(thread.created_at);
      const at = Number.isNaN(ms) ? -Infinity : ms;
      if (latest === null || at >= latestMs) {
        latest = thread;
        latestMs = at;
      }
    }
    return latest;
  },
};

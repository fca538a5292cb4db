// The in-app log: the entries the log viewer shows, kept in memory only.
//
// Every page load starts with an empty list and logging on. `logs` has no upper bound: it grows
// until the user clears it or switches logging off (which also empties it). Entries come from
// lib/logger.ts through `addLog`, installed as the logger's sink when this module loads; only the log viewer reads the list and calls the other actions.
//
// Used on the page's script thread only; each action changes the store in one step.

import { create } from "zustand";
import { setLogSink } from "../lib/logger";
import type { LogLevel } from "../types/log";


export interface LogEntry {
  timestamp: Date; // local clock time at which the entry was added
  level: LogLevel;
  message: string;
}

export interface LogState {
  logs: LogEntry[]; // oldest first
  logsEnabled: boolean;
  /** Appends an entry stamped now, only while logging is on. */
  addLog: (level: LogLevel, message: string) => void;
  /** Empties the list; leaves `logsEnabled` as it is. */
  clearLogs: () => void;
  /** Flips `logsEnabled`; either way the list starts from empty. */
  toggleLogs: () => void;
}

export const logStore = create<LogState>()((set, get) => ({
  logs: [],
  logsEnabled: true,
  addLog: (level, message) => {
    if (!get().logsEnabled) return;
    set((s) => ({ logs: [...s.logs, { timestamp: new Date(), level, message }] }));
  },
  clearLogs: () => set({ logs: [] }),
  toggleLogs: () => set((s) => ({ logsEnabled: !s.logsEnabled, logs: [] })),
}));

setLogSink((level, message) => logStore.getState().addLog(level, message));

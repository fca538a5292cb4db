// The in-app log: the entries the log viewer shows, kept in memory only.
//
// Every page load starts with an empty list and logging on. `logs` has no upper bound: it grows
// until the user clears it or switches logging off (which also empties it). Entries come from
// lib/logger.ts through `addLog`, installed as the logger's sink when this module loads (which
// has the logger build an entry's text only while logging is on); only the log viewer reads the
// list and calls the other actions.
//
// Appending costs the same at any length: `addLog` pushes the entry onto the list in place (no
// copy) and bumps `version`, so the state changes in one step and every subscriber is told. A
// view subscribes to `version` (and to `logs`, which is a new list only after a clear or a
// switch) and reads the entries of the list as it is; entries are never changed or removed
// one by one, so a view may keep what it worked out from the first n entries and go on from
// there when the list is the same list.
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
  /** Oldest first; appended in place (see the header), replaced by a new list when emptied. */
  logs: LogEntry[];
  /** A new number after every change of `logs` (append, clear, switch). */
  version: number;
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
  version: 0,
  logsEnabled: true,
  addLog: (level, message) => {
    const s = get();
    if (!s.logsEnabled) return;
    s.logs.push({ timestamp: new Date(), level, message });
    set({ version: s.version + 1 });
  },
  clearLogs: () => set((s) => ({ logs: [], version: s.version + 1 })),
  toggleLogs: () => set((s) => ({ logsEnabled: !s.logsEnabled, logs: [], version: s.version + 1 })),
}));

setLogSink((level, message) => {
  const s = logStore.getState();
  if (s.logsEnabled) s.addLog(level, message());
});

// The log viewer: the in-app log (stores/logStore.ts) as a table, newest entry first, with a
// level filter and a text search, and the switches to clear the log or turn logging off and on.
//
// The shown list is worked out from the log, the level filter and the search text whenever one
// of them changes: entries of the chosen level (all of them for "all"), of those the ones whose
// message holds the search text in any letter case, newest first. The footer counts the shown
// entries against all entries. Filter and search live here, so each opening starts from "all"
// and an empty search.

import { useMemo, useState } from "react";
import { ChevronDown } from "lucide-react";
import { Button, DialogTitle, Input, joinClassNames } from "../../components";
import { logStore, type LogEntry } from "../../stores/logStore";

export type LevelFilter = "all" | "debug" | "error";

/** The places in `logs` of the entries shown for a level filter and a search text, newest first. */
export function shownLogIndexes(logs: LogEntry[], level: LevelFilter, search: string): number[] {
  const needle = search.toLowerCase();
  const shown: number[] = [];
  for (let i = logs.length - 1; i >= 0; i--) {
    const entry = logs[i];
    if (level !== "all" && entry.level !== level) continue;
    if (needle !== "" && !entry.message.toLowerCase().includes(needle)) continue;
    shown.push(i);
  }
  return shown;
}

/** The entry's local clock time on the 24-hour clock, two digits each ("14:05:09"). */
export function formatLogTime(timestamp: Date): string {
  return timestamp.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23" });
}

function LevelChip({ level }: { level: string }) {
  return (
    <span
      className={joinClassNames(
        "inline-block rounded px-1.5 py-0.5 text-xs font-medium",
        level === "error" ? "bg-destructive/20 text-destructive" : "bg-primary/20 text-primary",
      )}
    >
      {level}
    </span>
  );
}

export function LogViewer() {
  const logs = logStore((s) => s.logs);
  const logsEnabled = logStore((s) => s.logsEnabled);
  const clearLogs = logStore((s) => s.clearLogs);
  const toggleLogs = logStore((s) => s.toggleLogs);
  const [level, setLevel] = useState<LevelFilter>("all");
  const [search, setSearch] = useState("");
  const shown = useMemo(() => shownLogIndexes(logs, level, search), [logs, level, search]);

  return (
    <div data-view="LogViewer" className="flex h-full min-h-0 flex-col gap-4 p-4">
      <div className="flex items-center justify-between gap-4">
        <div className="flex items-baseline">
          <DialogTitle className="text-xl font-bold">Application Logs</DialogTitle>{" "}
          <button
            type="button"
            className="ml-2 text-sm text-muted-foreground transition-colors hover:text-primary"
            onClick={toggleLogs}
          >
            {logsEnabled ? "Disable Logs" : "Enable Logs"}
          </button>
        </div>
        <Button variant="destructive" size="sm" className="mr-8 rounded-md" onClick={clearLogs}>
          Clear Logs
        </Button>
      </div>

      <div className="flex items-center gap-2">
        <label htmlFor="log-level-filter" className="text-sm font-medium">
          Filter:
        </label>
        <div className="relative">
          <select
            id="log-level-filter"
            value={level}
            onChange={(e) => setLevel(e.target.value as LevelFilter)}
            className="h-10 appearance-none rounded-md border border-input bg-background pr-8 pl-3 text-sm text-foreground"
          >
            <option value="all">All</option>
            <option value="debug">Debug</option>
            <option value="error">Error</option>
          </select>
          <ChevronDown size={16} className="pointer-events-none absolute top-1/2 right-2 -translate-y-1/2 text-muted-foreground" />
        </div>
        <Input className="flex-1" placeholder="Search logs..." value={search} onChange={(e) => setSearch(e.target.value)} />
      </div>

      <div className="min-h-0 flex-1 overflow-auto rounded-md border">
        {shown.length === 0 ? (
          <div className="flex h-full items-center justify-center text-muted-foreground">No logs to display</div>
        ) : (
          <table className="w-full table-fixed border-collapse text-left">
            <thead className="sticky top-0 bg-muted">
              <tr className="text-xs tracking-wider uppercase">
                <th className="w-24 px-3 py-2">Time</th>
                <th className="w-24 px-3 py-2">Level</th>
                <th className="px-3 py-2">Message</th>
              </tr>
            </thead>
            <tbody className="divide-y divide-border">
              {shown.map((index) => {
                const entry = logs[index];
                return (
                  // Entries have no id; an entry's place in the list stays until the list is emptied.
                  <tr key={index} className={entry.level === "error" ? "bg-destructive/10 hover:bg-destructive/20" : "hover:bg-muted"}>
                    <td className="px-3 py-2 align-top text-xs">{formatLogTime(entry.timestamp)}</td>
                    <td className="px-3 py-2 align-top">
                      <LevelChip level={entry.level} />
                    </td>
                    <td className="px-3 py-2 align-top font-mono text-sm break-all whitespace-pre-wrap">{entry.message}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        )}
      </div>

      <div className="text-xs text-muted-foreground">
        Total: {shown.length} of {logs.length} logs
      </div>
    </div>
  );
}

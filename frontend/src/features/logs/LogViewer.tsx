// The log viewer: the in-app log (stores/logStore.ts) as a table, newest entry first, with a
// level filter and a text search, and the switches to clear the log or turn logging off and on.
//
// The shown list is worked out from the log, the level filter and the search text whenever one
// of them changes: entries of the chosen level (all of them for "all"), of those the ones whose
// message holds the search text in any letter case, newest first. The footer counts the shown
// entries against all entries. Filter and search live here, so each opening starts from "all"
// and an empty search.
//
// A long session logs hundreds of thousands of entries, so the work is kept to what changes and
// what is seen: the matches are found once per log, filter and search, and an appended entry is
// tested alone (ShownEntries); only the rows in view, and a few around them, are drawn, between
// two spacer rows that stand for the others (rowHeights.ts keeps the heights: estimated until
// a row has been drawn and measured).
//
// The view holds still while the user reads. At the top (the newest entry) it stays at the
// top, so new entries come into view there. Scrolled down, it keeps an anchor: the row at the
// top edge of the view and how far into that row the edge lies. Entries that arrive are drawn
// above it, and a measured height that replaces an estimate above it moves it too; after each
// such change the scroll position is set back to the anchor before the page is painted, so
// the row under the user's eye stays where it was.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { ChevronDown } from "lucide-react";
import { Button, DialogTitle, Input, joinClassNames } from "../../components";
import { logStore, type LogEntry } from "../../stores/logStore";
import { RowHeights } from "./rowHeights";

export type LevelFilter = "all" | "debug" | "error";

function matches(entry: LogEntry, level: LevelFilter, needle: string): boolean {
  return (level === "all" || entry.level === level) && (needle === "" || entry.message.toLowerCase().includes(needle));
}

/** The places in `logs` of the entries shown for a level filter and a search text, newest first. */
export function shownLogIndexes(logs: LogEntry[], level: LevelFilter, search: string): number[] {
  const shown = new ShownEntries(logs, level, search);
  shown.update();
  return Array.from({ length: shown.count }, (_, p) => shown.indexAt(p));
}

/**
 * The shown entries of one log list for one filter and search, kept up to date as the list
 * grows: `update` tests only the entries appended since the last call. Positions count from
 * the newest shown entry (0); each shown entry has a row of `heights`, numbered oldest first.
 */
export class ShownEntries {
  // Places in `logs` of the shown entries, oldest first; null while every entry is shown.
  private readonly matched: number[] | null;
  private scanned = 0;
  private readonly needle: string;
  readonly heights: RowHeights;

  constructor(
    readonly logs: LogEntry[],
    readonly level: LevelFilter,
    search: string,
    rowEstimate = 36,
  ) {
    this.needle = search.toLowerCase();
    this.matched = level === "all" && this.needle === "" ? null : [];
    this.heights = new RowHeights(rowEstimate);
  }

  /** Takes in the entries appended since the last call. */
  update(): void {
    const before = this.count;
    const logs = this.logs;
    const matched = this.matched;
    if (matched === null) {
      this.scanned = logs.length;
    } else {
      for (let i = this.scanned; i < logs.length; i++) if (matches(logs[i], this.level, this.needle)) matched.push(i);
      this.scanned = logs.length;
    }
    this.heights.append(this.count - before);
  }

  get count(): number {
    return this.matched === null ? this.scanned : this.matched.length;
  }

  /** The place in `logs` of the entry shown at `position`. */
  indexAt(position: number): number {
    const row = this.rowOf(position);
    return this.matched === null ? row : this.matched[row];
  }

  /** The row of `heights` of the entry shown at `position` (and the other way round). */
  rowOf(position: number): number {
    return this.count - 1 - position;
  }
}

// Rows drawn beyond each edge of the view, and the view's height while it has not been laid out.
const OVERSCAN_ROWS = 8;
const UNMEASURED_VIEW_PX = 800;

/** The shown positions to draw for a view `height` tall scrolled `top` down the list, and the spacers around them. */
function visibleWindow(shown: ShownEntries, top: number, height: number) {
  const heights = shown.heights;
  if (shown.count === 0) return { first: 0, last: -1, above: 0, below: 0 };
  // Row numbers run oldest first, positions newest first: the top of the view is the row that
  // holds the point (total - top) measured from the oldest end.
  const topRow = heights.rowAt(heights.total - Math.max(0, top));
  const bottomRow = heights.rowAt(heights.total - Math.max(0, top) - height);
  const first = Math.max(0, shown.rowOf(topRow) - OVERSCAN_ROWS);
  const last = Math.min(shown.count - 1, shown.rowOf(bottomRow) + OVERSCAN_ROWS);
  const above = heights.total - heights.before(shown.rowOf(first) + 1);
  const below = heights.before(shown.rowOf(last));
  return { first, last, above, below };
}

/** The distance from the top of the list (the newest entry) to the top of row `row`. */
function rowTop(shown: ShownEntries, row: number): number {
  return shown.heights.total - shown.heights.before(row + 1);
}

// A view scrolled less than this far down is at the newest entry, and follows it.
const AT_NEWEST_PX = 1;

/** Where the view is held: the row at its top edge and the edge's distance below that row's top. */
interface Anchor {
  shown: ShownEntries;
  row: number;
  offset: number;
}

/** The anchor of a view scrolled `top` down the list; null at the newest entry. */
function anchorAt(shown: ShownEntries, top: number): Anchor | null {
  if (top < AT_NEWEST_PX || shown.count === 0) return null;
  const row = shown.heights.rowAt(shown.heights.total - top);
  return { shown, row, offset: top - rowTop(shown, row) };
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
  const version = logStore((s) => s.version);
  const logsEnabled = logStore((s) => s.logsEnabled);
  const clearLogs = logStore((s) => s.clearLogs);
  const toggleLogs = logStore((s) => s.toggleLogs);
  const [level, setLevel] = useState<LevelFilter>("all");
  const [search, setSearch] = useState("");
  const shown = useMemo(() => new ShownEntries(logs, level, search), [logs, level, search]);
  // `version` tells of entries appended to the same list: take them in (idempotent).
  shown.update();

  const scroller = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLTableSectionElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewHeight, setViewHeight] = useState(0);
  const [measured, setMeasured] = useState(0);
  const { first, last, above, below } = visibleWindow(shown, scrollTop, viewHeight > 0 ? viewHeight : UNMEASURED_VIEW_PX);
  // The anchor of the view, and the scroll position it was taken at (or last set back to).
  const anchor = useRef<Anchor | null>(null);
  const anchoredTop = useRef(0);

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const read = () => setViewHeight(el.clientHeight);
    read();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(read);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // Measure the rows just drawn; a height that differs from the one assumed redraws the window.
  useLayoutEffect(() => {
    const rows = body.current?.querySelectorAll<HTMLTableRowElement>("tr[data-row]") ?? [];
    let changed = false;
    for (const tr of rows) {
      const height = tr.getBoundingClientRect().height;
      const row = Number(tr.dataset.row);
      // Not laid out (a hidden page): keep the estimate.
      if (height > 0 && Math.abs(shown.heights.heightOf(row) - height) > 0.5) {
        shown.heights.set(row, height);
        changed = true;
      }
    }
    if (changed) setMeasured((n) => n + 1);
  }, [shown, first, last, version, viewHeight]);

  // After entries arrived or heights were measured (either may move the rows above the
  // anchor), set the scroll position back to the anchor.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    // A scroll whose event has not come yet, or a new filter or search: anchor afresh.
    if (anchor.current?.shown !== shown || Math.abs(el.scrollTop - anchoredTop.current) >= AT_NEWEST_PX) {
      anchor.current = anchorAt(shown, el.scrollTop);
      anchoredTop.current = el.scrollTop;
      return;
    }
    const held = anchor.current;
    if (!held) return;
    const top = rowTop(shown, held.row) + held.offset;
    if (Math.abs(el.scrollTop - top) < 0.5) return;
    el.scrollTop = top;
    anchoredTop.current = el.scrollTop;
    setScrollTop(el.scrollTop);
  }, [shown, version, measured]);

  const onScroll = (el: HTMLDivElement) => {
    anchor.current = anchorAt(shown, el.scrollTop);
    anchoredTop.current = el.scrollTop;
    setScrollTop(el.scrollTop);
  };

  const rows = [];
  for (let position = first; position <= last; position++) {
    const index = shown.indexAt(position);
    const entry = logs[index];
    rows.push(
      // Entries have no id; an entry's place in the list stays until the list is emptied.
      <tr
        key={index}
        data-row={shown.rowOf(position)}
        className={entry.level === "error" ? "bg-destructive/10 hover:bg-destructive/20" : "hover:bg-muted"}
      >
        <td className="px-3 py-2 align-top text-xs">{formatLogTime(entry.timestamp)}</td>
        <td className="px-3 py-2 align-top">
          <LevelChip level={entry.level} />
        </td>
        <td className="px-3 py-2 align-top font-mono text-sm break-all whitespace-pre-wrap">{entry.message}</td>
      </tr>,
    );
  }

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

      <div
        ref={scroller}
        data-part="log-rows"
        className="min-h-0 flex-1 overflow-auto rounded-md border"
        // The view keeps its own anchor (above); the browser's would move it a second time.
        style={{ overflowAnchor: "none" }}
        onScroll={(e) => onScroll(e.currentTarget)}
      >
        {shown.count === 0 ? (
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
            <tbody ref={body} className="divide-y divide-border">
              {above > 0 && <Spacer height={above} />}
              {rows}
              {below > 0 && <Spacer height={below} />}
            </tbody>
          </table>
        )}
      </div>

      <div className="text-xs text-muted-foreground">
        Total: {shown.count} of {logs.length} logs
      </div>
    </div>
  );
}

/** Stands for the rows not drawn above or below the window. */
function Spacer({ height }: { height: number }) {
  return (
    <tr aria-hidden="true" data-part="spacer" style={{ height }}>
      <td colSpan={3} className="p-0" />
    </tr>
  );
}

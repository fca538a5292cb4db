import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  addDays,
  archiveActions,
  archiveStore,
  dayEndMs,
  dayStartMs,
  formatDateRange,
  initialArchiveState,
  isNextWindowDisabled,
  localDateText,
  selectChatsMatching,
  selectThreadsWithMessages,
  type ArchiveState,
} from "./archiveStore";
import { installSqliteBackend, type SqliteBackend } from "../testing/sqliteBackend";
import { quietConsole } from "../testing/quietConsole";
import { byId, message, project, resetStores, thread, zaza } from "../testing/fixtures";
import type { Message } from "../types/rows";

quietConsole();

// Each case sets the process's time zone before it makes a date; Node reads TZ afresh when it
// is assigned. The zone is put back afterwards so other tests see the one they started with.
const startZone = process.env.TZ;
function inZone(zone: string): void {
  process.env.TZ = zone;
}
afterEach(() => {
  if (startZone === undefined) delete process.env.TZ;
  else process.env.TZ = startZone;
});

function state(over: Partial<ArchiveState>, now: Date): ArchiveState {
  return { ...initialArchiveState(now), ...over };
}

/** The ids of the shown messages, thread by thread. */
function shown(s: ArchiveState): string[][] {
  return selectThreadsWithMessages(s).map((g) => g.messages.map((m) => m.id));
}

describe("day windows in the user's time zone", () => {
  // One instant, 2026-03-28 10:30 UTC: already 29 March in Kiritimati (UTC+14), still early
  // on 28 March in Los Angeles (daylight time, UTC-7). Each stored time (UTC, no zone) is in
  // the opening window exactly when it falls on the local yesterday or today.
  const NOW = new Date(Date.UTC(2026, 2, 28, 10, 30));
  it.each([
    {
      zone: "Pacific/Kiritimati",
      today: "2026-03-29",
      yesterday: "2026-03-28",
      times: [
        ["2026-03-27 09:59:59", false], // 27 March 23:59:59 local
        ["2026-03-27 10:00:00", true], // 28 March 00:00:00 local
        ["2026-03-28 23:30:00", true], // 29 March 13:30 local: a UTC date one day off
        ["2026-03-29 09:59:59", true], // 29 March 23:59:59 local
        ["2026-03-29 10:00:00", false], // 30 March 00:00:00 local
      ],
    },
    {
      zone: "America/Los_Angeles",
      today: "2026-03-28",
      yesterday: "2026-03-27",
      times: [
        ["2026-03-27 06:59:59", false], // 26 March 23:59:59 local
        ["2026-03-27 07:00:00", true], // 27 March 00:00:00 local
        ["2026-03-29 03:00:00", true], // 28 March 20:00 local: the UTC date is the next day
        ["2026-03-29 06:59:59", true], // 28 March 23:59:59 local
        ["2026-03-29 07:00:00", false], // 29 March 00:00:00 local
      ],
    },
  ] as const)("$zone: opens on (yesterday, today) and places each stored time on its local day", ({ zone, today, yesterday, times }) => {
    inZone(zone);
    const start = initialArchiveState(NOW);
    expect([start.filterDateFrom, start.filterDateTo]).toEqual([yesterday, today]);
    expect(localDateText(NOW)).toBe(today);

    const messages = times.map(([created_at], i) => message(`m${i}`, "t1", { created_at }));
    const s = state({ messages: byId(...messages), threads: byId(thread("t1", "c1")) }, NOW);
    const expected = times.flatMap(([, inside], i) => (inside ? [`m${i}`] : []));
    expect(shown(s)).toEqual([expected]);
  });

  it("Los Angeles across the change to daylight time: the window's ends are local midnights of either offset", () => {
    inZone("America/Los_Angeles");
    // 7 March is on standard time (UTC-8), 8 March changes at 02:00 to daylight time (UTC-7).
    expect(new Date(dayStartMs("2026-03-07")).toISOString()).toBe("2026-03-07T08:00:00.000Z");
    expect(new Date(dayEndMs("2026-03-08")).toISOString()).toBe("2026-03-09T06:59:59.999Z");
    // The short day still ends at its own local midnight.
    expect(dayEndMs("2026-03-08") - dayStartMs("2026-03-08")).toBe(23 * 3600_000 - 1);
  });

  it("Kiritimati, which skipped 31 December 1994: calendar steps never go through a local midnight", () => {
    inZone("Pacific/Kiritimati");
    expect(addDays("1994-12-30", 1)).toBe("1994-12-31");
    expect(addDays("1995-01-01", -1)).toBe("1994-12-31");
    expect(localDateText(new Date(Date.UTC(1994, 11, 31, 12)))).toBe("1995-01-01");
  });
});

describe("calendar steps and the window's label", () => {
  it.each([
    ["2026-01-01", -1, "2025-12-31"],
    ["2028-02-28", 1, "2028-02-29"],
    ["2027-02-28", 1, "2027-03-01"],
    ["2026-03-31", 1, "2026-04-01"],
    ["2026-10-25", 1, "2026-10-26"],
  ])("%s %+d day is %s", (from, days, to) => {
    expect(addDays(from, days)).toBe(to);
  });

  it("label: short month and day of both ends, the year of the last", () => {
    expect(formatDateRange("2025-12-31", "2026-01-01", "en-US")).toBe("Dec 31 - Jan 1, 2026");
    expect(formatDateRange("2026-03-27", "2026-03-28", "en-US")).toBe("Mar 27 - Mar 28, 2026");
  });

  it("label does not move with the zone", () => {
    for (const zone of ["Pacific/Kiritimati", "America/Los_Angeles", "UTC"]) {
      inZone(zone);
      expect(formatDateRange("2026-03-01", "2026-03-02", "en-US")).toBe("Mar 1 - Mar 2, 2026");
    }
  });
});

describe("archive actions", () => {
  let backend: SqliteBackend;
  beforeEach(() => {
    resetStores();
    archiveStore.setState(initialArchiveState(), true);
    backend = installSqliteBackend();
  });
  afterEach(() => backend.uninstall());

  const DELETED = "2026-03-28 14:00:00";
  const TABLES = ["projects", "chats", "threads", "messages"];
  const everyRow = () => Object.fromEntries(TABLES.map((t) => [t, backend.query(`SELECT * FROM ${t} ORDER BY id`)]));

  it("initializeArchive reads what left the chat view and keys the four lists by id in load order", async () => {
    backend.insert("projects", [project("p1")]);
    backend.insert("chats", [zaza("c1", "p1"), zaza("c2", "p1", { star: true, deleted_at: DELETED })]);
    backend.insert("threads", [thread("t1", "c1"), thread("t2", "c1", { deleted_at: DELETED }), thread("t3", "c2")]);
    backend.insert("messages", [
      message("m1", "t2", { role: "assistant" }), // live, in a deleted thread
      message("m2", "t1", { deleted_at: DELETED }), // deleted itself
      message("m3", "t1"), // live in a live thread and chat: not archived
      message("m4", "t3"), // live, in a live thread of a deleted chat
    ]);
    const before = archiveStore.getState();
    const rowsBefore = everyRow();
    let changes = 0;
    const unsubscribe = archiveStore.subscribe(() => changes++);
    await archiveActions.initializeArchive();
    unsubscribe();

    expect(changes).toBe(1);
    const s = archiveStore.getState();
    expect(Object.keys(s.messages)).toEqual(["m4", "m2", "m1"]);
    // The deleted threads first, then the live threads the archived messages lie in (in id
    // order, as the lookup by id answers them).
    expect(Object.keys(s.threads)).toEqual(["t2", "t1", "t3"]);
    expect(Object.keys(s.chats)).toEqual(["c2", "c1"]);
    expect(Object.keys(s.projects)).toEqual(["p1"]);
    expect(s.chats.c2.star).toBe(true);
    expect(s.messages.m1.role).toBe("assistant");
    // The filters are left as they were, and the database is only read.
    expect([s.filterDateFrom, s.filterDateTo, s.filterQuery]).toEqual([before.filterDateFrom, before.filterDateTo, ""]);
    expect(everyRow()).toEqual(rowsBefore);
    expect(backend.calls.some((c) => c.cmd === "plugin:sql|execute")).toBe(false);
  });

  it("a failed load passes SQLite's error on and leaves the store as it was", async () => {
    archiveStore.setState({ activeZazaId: "c1" });
    backend.exec("DROP TABLE threads");
    const before = archiveStore.getState();
    await expect(archiveActions.initializeArchive()).rejects.toBe("no such table: threads");
    expect(archiveStore.getState()).toBe(before);
  });

  it("navigateWeek moves the two-day window by one day; next is refused once it reaches tomorrow", () => {
    inZone("America/Los_Angeles");
    const now = new Date(Date.UTC(2026, 2, 28, 19)); // 28 March, noon local
    archiveStore.setState(initialArchiveState(now), true);
    const win = () => [archiveStore.getState().filterDateFrom, archiveStore.getState().filterDateTo];
    archiveActions.navigateWeek("previous");
    archiveActions.navigateWeek("previous");
    expect(win()).toEqual(["2026-03-25", "2026-03-26"]);
    archiveActions.navigateWeek("next");
    expect(win()).toEqual(["2026-03-26", "2026-03-27"]);
    archiveActions.navigateWeek("next");
    archiveActions.navigateWeek("next");
    expect(win()).toEqual(["2026-03-28", "2026-03-29"]);
    expect(isNextWindowDisabled(archiveStore.getState().filterDateTo, now)).toBe(true);
    expect(isNextWindowDisabled("2026-03-28", now)).toBe(false);
  });

  it("resetFilters brings back the start filters but keeps the chat; closeArchive resets everything", () => {
    const now = new Date();
    archiveStore.setState({
      messages: byId(message("m1", "t1")),
      activeZazaId: "c1",
      filterQuery: "x",
      filterDateFrom: "2020-01-01",
      filterDateTo: "2020-01-02",
      filterShowUserMessages: false,
      filterShowAssistantMessages: false,
    });
    archiveActions.resetFilters(now);
    const start = initialArchiveState(now);
    expect(archiveStore.getState()).toMatchObject({
      activeZazaId: "c1",
      filterQuery: "",
      filterDateFrom: start.filterDateFrom,
      filterDateTo: start.filterDateTo,
      filterShowUserMessages: true,
      filterShowAssistantMessages: true,
    });
    expect(Object.keys(archiveStore.getState().messages)).toEqual(["m1"]);
    archiveActions.closeArchive(now);
    expect(archiveStore.getState()).toEqual(start);
  });
});

describe("shown threads", () => {
  const NOW = new Date(Date.UTC(2026, 2, 28, 12));
  const TODAY = "2026-03-28 09:00:00";
  const OLD = "2026-01-05 09:00:00";
  const msgs: Message[] = [
    message("01-a", "t1", { content: "Hello World", created_at: TODAY }),
    message("03-b", "t1", { role: "assistant", content: "the answer", created_at: TODAY }),
    message("02-c", "t1", { content: "in between", created_at: TODAY }),
    message("04-d", "t2", { content: "an old WORLD", created_at: OLD }),
    message("05-e", "t3", { content: "today in chat c2", created_at: TODAY }),
    message("06-f", "gone", { content: "thread not in the snapshot", created_at: TODAY }),
    message("07-g", "t1", { content: "unreadable time", created_at: "yesterday" }),
  ];
  const threads = byId(
    thread("t1", "c1", { updated_at: "2026-03-28 10:00:00" }),
    thread("t2", "c1", { updated_at: "2026-03-28 11:00:00" }),
    thread("t3", "c2", { updated_at: "2026-03-28 10:00:00" }),
  );
  const base = () => {
    process.env.TZ = "UTC";
    return state({ messages: byId(...msgs), threads }, NOW);
  };

  it.each<[string, Partial<ArchiveState>, string[][]]>([
    ["the window alone: today's messages by thread, id order, newest-updated thread first, ties in load order", {}, [["01-a", "02-c", "03-b"], ["05-e"]]],
    ["a query of any case finds any date and ignores the window", { filterQuery: "wOrLd" }, [["04-d"], ["01-a"]]],
    ["only the selected chat's threads", { activeZazaId: "c2" }, [["05-e"]]],
    ["without user messages", { filterShowUserMessages: false }, [["03-b"]]],
    ["without either role nothing is left", { filterShowUserMessages: false, filterShowAssistantMessages: false }, []],
    ["a window of older days", { filterDateFrom: "2026-01-04", filterDateTo: "2026-01-05" }, [["04-d"]]],
  ])("%s", (_, over, expected) => {
    expect(shown({ ...base(), ...over })).toEqual(expected);
  });

  it("chat names match the query regardless of case, deleted chats included", () => {
    const chats = byId(zaza("c1", "p1", { name: "Rust Notes" }), zaza("c2", "p1", { name: "old rust", deleted_at: "2026-03-01 00:00:00" }), zaza("c3", "p1", { name: "Go" }));
    expect(selectChatsMatching(chats, "RUST").map((c) => c.id)).toEqual(["c1", "c2"]);
  });
});

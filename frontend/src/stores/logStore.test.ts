// The log store's list under appends: the list is extended in place, never copied, and every
// change still reaches the store's subscribers as a new state.

import { afterEach, describe, expect, it } from "vitest";
import { logStore } from "./logStore";

afterEach(() => logStore.setState({ logs: [], logsEnabled: true }));

describe("log store", () => {
  it("appends in place: the same list grows and each append is a change with a new version", () => {
    const states: { logs: unknown; version: number }[] = [];
    const unsubscribe = logStore.subscribe((s) => states.push({ logs: s.logs, version: s.version }));
    const list = logStore.getState().logs;
    const start = logStore.getState().version;
    for (let i = 0; i < 3; i++) logStore.getState().addLog("debug", `m${i}`);
    unsubscribe();
    expect(logStore.getState().logs).toBe(list);
    expect(list.map((e) => e.message)).toEqual(["m0", "m1", "m2"]);
    expect(states.map((s) => s.version)).toEqual([start + 1, start + 2, start + 3]);
    expect(states.every((s) => s.logs === list)).toBe(true);
  });

  it("clearing and switching give a new empty list and a new version; while off nothing is added", () => {
    logStore.getState().addLog("error", "kept until cleared");
    const list = logStore.getState().logs;
    const v = logStore.getState().version;
    logStore.getState().clearLogs();
    expect(logStore.getState().logs).not.toBe(list);
    expect(list).toHaveLength(1);
    expect(logStore.getState().logs).toEqual([]);
    expect(logStore.getState().version).toBe(v + 1);
    logStore.getState().toggleLogs();
    const off = logStore.getState().version;
    logStore.getState().addLog("debug", "while off");
    expect(logStore.getState().logs).toEqual([]);
    expect(logStore.getState().version).toBe(off);
  });
});

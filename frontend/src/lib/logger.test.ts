import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { logger } from "./logger";
import { logStore } from "../stores/logStore";

function lastEntry() {
  const logs = logStore.getState().logs;
  return logs[logs.length - 1];
}

beforeEach(() => {
  logStore.setState({ logs: [], logsEnabled: true });
  for (const m of ["debug", "log", "error", "warn"] as const) vi.spyOn(console, m).mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("logger entry messages", () => {
  const circular: Record<string, unknown> = { a: 1 };
  circular.self = circular;
  const shared = { id: "p1" };

  it.each([
    ["debug", ["sqlCountProjects"], "debug", "sqlCountProjects []"],
    ["debug", ["sqlGetProjectById", { id: "p1" }], "debug", 'sqlGetProjectById [{"id":"p1"}]'],
    ["info", ["x", 1, "a"], "debug", 'x [1,"a"]'],
    ["error", ["Failed to initialize the app:"], "error", "Failed to initialize the app: []"],
    ["warn", ["a", "b", "c"], "error", "a b c"],
    ["warn", ["Request failed:", "timeout"], "error", "Request failed: timeout"],
    ["warn", ["n", 42, { k: "v" }], "error", 'n 42 {"k":"v"}'],
    ["debug", ["text", 'say "hi"\nbye'], "debug", 'text ["say \\"hi\\"\\nbye"]'],
    ["error", ["Database operation failed:", new TypeError("bad")], "error", 'Database operation failed: ["TypeError: bad"]'],
    ["debug", ["cycle", circular], "debug", 'cycle [{"a":1,"self":"[Circular]"}]'],
    ["debug", ["twice", shared, shared], "debug", 'twice [{"id":"p1"},{"id":"p1"}]'],
    ["debug", [{ type: "text", text: "Hel" }], "debug", '{"type":"text","text":"Hel"} []'],
    ["debug", ["big", 10n], "debug", 'big ["10"]'],
  ] as const)("%s → %s %s (case %#)", (op, args, level, message) => {
    const [label, ...rest] = args as readonly unknown[];
    logger[op](label, ...rest);
    expect(lastEntry()).toMatchObject({ level, message });
    expect(lastEntry().timestamp).toBeInstanceOf(Date);
  });

  it("hands the console the arguments themselves", () => {
    const record = { id: "p1" };
    const err = new Error("boom");
    logger.debug("d", record);
    logger.info("i", 1);
    logger.error("e", err);
    logger.warn("w", "x");
    expect(console.debug).toHaveBeenCalledWith("d", record);
    expect(console.log).toHaveBeenCalledWith("i", 1);
    expect(console.error).toHaveBeenCalledWith("e", err);
    expect(console.warn).toHaveBeenCalledWith("w", "x");
  });

  it("never fails its caller, not even when the console throws", () => {
    vi.mocked(console.debug).mockImplementation(() => {
      throw new Error("console gone");
    });
    const hostile = {
      toJSON() {
        throw new Error("no JSON");
      },
    };
    expect(() => logger.debug("hostile", hostile)).not.toThrow();
    expect(logStore.getState().logs).toHaveLength(1);
  });
});

describe("log store", () => {
  it("switching off empties the list and drops later entries; switching on starts empty", () => {
    logger.debug("one");
    logStore.getState().toggleLogs();
    expect(logStore.getState()).toMatchObject({ logs: [], logsEnabled: false });
    // While off, no entry's text is built: the values' JSON forms are not even asked for.
    const value = { toJSON: vi.fn(() => "v") };
    logger.debug("two", value);
    logger.error("three");
    logger.warn("five", value);
    expect(logStore.getState().logs).toEqual([]);
    expect(value.toJSON).not.toHaveBeenCalled();
    expect(console.debug).toHaveBeenCalledWith("two", value);
    expect(console.error).toHaveBeenCalledWith("three");
    logStore.getState().clearLogs();
    expect(logStore.getState().logsEnabled).toBe(false);
    logStore.getState().toggleLogs();
    expect(logStore.getState()).toMatchObject({ logs: [], logsEnabled: true });
    logger.debug("four");
    expect(logStore.getState().logs.map((e) => e.message)).toEqual(["four []"]);
  });

  it("keeps entries oldest first", () => {
    logger.debug("a");
    logger.warn("b");
    expect(logStore.getState().logs.map((e) => [e.level, e.message])).toEqual([
      ["debug", "a []"],
      ["error", "b"],
    ]);
  });
});

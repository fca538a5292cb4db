import { describe, expect, it } from "vitest";
import { isoNow, parseStoredTime, storedTimeMs } from "./time";

describe("stored times", () => {
  it.each([
    ["2026-03-28 14:05:09", Date.UTC(2026, 2, 28, 14, 5, 9)],
    ["2026-03-28T14:05:09.123Z", Date.UTC(2026, 2, 28, 14, 5, 9, 123)],
    ["2026-03-28T14:05:09Z", Date.UTC(2026, 2, 28, 14, 5, 9)],
    ["2026-03-28T16:05:09+02:00", Date.UTC(2026, 2, 28, 14, 5, 9)],
    ["2024-02-29 00:00:00", Date.UTC(2024, 1, 29)],
    ["1970-01-01 00:00:00", 0],
  ])("%s is read as UTC", (text, ms) => {
    expect(storedTimeMs(text)).toBe(ms);
    expect(parseStoredTime(text).getTime()).toBe(ms);
  });

  it.each(["", "yesterday", "2026-13-01 00:00:00", "2023-02-29 10:00:00", "2026-03-28 24:00:00", "2026-03-28", null, undefined])(
    "%j is no time",
    (text) => {
      expect(Number.isNaN(storedTimeMs(text))).toBe(true);
    },
  );

  it("does not depend on the local zone", () => {
    const saved = process.env.TZ;
    try {
      for (const zone of ["Pacific/Kiritimati", "America/Los_Angeles", "UTC"]) {
        process.env.TZ = zone;
        expect(new Date(storedTimeMs("2026-06-30 23:59:59")).toISOString()).toBe("2026-06-30T23:59:59.000Z");
      }
    } finally {
      if (saved === undefined) delete process.env.TZ;
      else process.env.TZ = saved;
    }
  });

  it("orders a stored time and an in-memory mark on one scale", () => {
    expect(storedTimeMs("2026-03-28 14:05:09")).toBeLessThan(storedTimeMs("2026-03-28T14:05:09.001Z"));
  });

  it("isoNow is ISO 8601 UTC with milliseconds", () => {
    expect(isoNow()).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    expect(Math.abs(storedTimeMs(isoNow()) - Date.now())).toBeLessThan(5000);
  });
});

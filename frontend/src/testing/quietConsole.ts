// Keeps the logger's console mirror out of test output. Call once at the top of a test file.

import { afterEach, beforeEach, vi } from "vitest";

export function quietConsole(): void {
  beforeEach(() => {
    for (const m of ["debug", "log", "info", "warn", "error"] as const) vi.spyOn(console, m).mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());
}

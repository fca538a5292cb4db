// Keeps our own console output (the logger's console mirror, a view's report of a failure) out
// of the test output, and restores the test's spies after each test. Call once at the top of a
// test file. Framework warnings are not muted: they still fail the test that caused them
// (consoleWatch.ts).

import { afterEach, beforeEach, vi } from "vitest";
import { setConsoleQuiet } from "./consoleWatch";

export function quietConsole(): void {
  beforeEach(() => setConsoleQuiet(true));
  afterEach(() => {
    setConsoleQuiet(false);
    vi.restoreAllMocks();
  });
}

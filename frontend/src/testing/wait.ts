// The one bound on waiting in the unit tests. CI runs this suite beside the window tests, so a
// wait sized for an idle machine fails a test that is right; every wait for something a test
// reads (testing-library's findBy… and waitFor, configured in setup.ts, and `eventually` here
// in place of vi.waitFor) polls for at most this long. A test about timing uses fake timers.

import { vi } from "vitest";

export const WAIT_BOUND_MS = 15_000;

/** Runs `check` until it stops throwing (or its promise stops rejecting); answers its value. */
export function eventually<T>(check: () => T | Promise<T>): Promise<T> {
  return vi.waitFor(check, { timeout: WAIT_BOUND_MS, interval: 20 });
}

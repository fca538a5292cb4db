// Framework warnings fail the test that caused them. setup.ts installs the watch for every test
// file: while a test runs, each console.error and console.warn is looked at by who wrote it.
//
//   - Written by a library (its caller's file lies under node_modules/: React, the dialog
//     primitives, testing-library, the simulated page): recorded, and the test fails once it
//     has ended, with every such write in its message.
//   - Written by our own code (the logger's console mirror, a view that reports a failure):
//     passed on to the console, or dropped while the test file asked for quiet (quietConsole).
//
// A test that means to provoke a framework warning says so first:
//
//   expectConsoleWarning(/requires a `DialogTitle`/);
//
// Every write that matches one of the test's patterns is then accepted, and a pattern that
// matched no write fails the test as well. A write made outside any test (while a file is
// loaded, or after its last test) is reported by the next test, or when the file ends.
//
// A test that replaces console.error or console.warn with a spy of its own takes over those
// writes and answers for them itself.

import { afterAll, afterEach, expect } from "vitest";
import { format } from "node:util";

type Method = "debug" | "log" | "info" | "warn" | "error";
const METHODS: readonly Method[] = ["debug", "log", "info", "warn", "error"];
const WATCHED: ReadonlySet<Method> = new Set(["warn", "error"]);

interface Write {
  method: Method;
  text: string;
}

const original = new Map<Method, (...args: unknown[]) => void>();
let frameworkWrites: Write[] = [];
let expected: RegExp[] = [];
let quiet = false;

// Frames that stand between a console call and its writer: this module and the spy library.
const PASS_THROUGH = [/\/src\/testing\/consoleWatch\.ts/, /\/node_modules\/(tinyspy|@vitest\/spy)\//];

/** Whether the console call that is being made comes from a library rather than our own code. */
function writtenByLibrary(): boolean {
  const frames = (new Error().stack ?? "").split("\n").slice(1);
  for (const frame of frames) {
    if (PASS_THROUGH.some((p) => p.test(frame))) continue;
    return /[/\\]node_modules[/\\]/.test(frame) || /\(node:|at node:/.test(frame);
  }
  return false;
}

function watched(method: Method) {
  const write = original.get(method)!;
  return function consoleWatch(...args: unknown[]): void {
    if (WATCHED.has(method) && writtenByLibrary()) {
      frameworkWrites.push({ method, text: format(...args) });
      return;
    }
    if (!quiet) write.apply(console, args);
  };
}

/**
 * Why the framework's writes since the last check fail the test (the writes no declared pattern
 * accepts, the patterns that accepted none), or null when they do not; starts the next check
 * afresh. The check after each test calls it.
 */
export function takeConsoleFailure(): string | null {
  const writes = frameworkWrites;
  const patterns = expected;
  frameworkWrites = [];
  expected = [];
  const unexpected = writes.filter((w) => !patterns.some((p) => p.test(w.text)));
  const unmatched = patterns.filter((p) => !writes.some((w) => p.test(w.text)));
  const lines: string[] = [];
  if (unexpected.length > 0) {
    lines.push(`${unexpected.length} framework warning(s) written to the console:`);
    for (const w of unexpected) lines.push(`  console.${w.method}: ${w.text}`);
  }
  for (const p of unmatched) lines.push(`expected a console warning matching ${p}, and none was written`);
  return lines.length > 0 ? lines.join("\n") : null;
}

/** Declares, inside a test, that a framework warning matching `pattern` is meant to be written. */
export function expectConsoleWarning(pattern: RegExp): void {
  expected.push(pattern);
}

/** Drops our own code's console output (not the framework's warnings) while `on` holds. */
export function setConsoleQuiet(on: boolean): void {
  quiet = on;
}

/** Installs the watch and its check after each test; setup.ts calls it once per test file. */
export function watchConsole(): void {
  for (const m of METHODS) {
    original.set(m, console[m]);
    console[m] = watched(m);
  }
  afterEach(() => {
    const message = takeConsoleFailure();
    if (message) expect.fail(message);
  });
  afterAll(() => {
    const message = takeConsoleFailure();
    for (const m of METHODS) console[m] = original.get(m)!;
    if (message) throw new Error(`after the last test of the file: ${message}`);
  });
}

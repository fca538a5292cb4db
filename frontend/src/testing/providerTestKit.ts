// Helpers for the adapters' tests: the loopback fake providers of the end-to-end tests, started
// inside the test process, and a recorder of everything an adapter reports. Test files that
// start a fake run in the node environment ("// @vitest-environment node" at their top): the
// fakes live outside the front end's tree, which only the node environment may load from.

import { resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { afterAll, afterEach, beforeAll, vi } from "vitest";
import { setEndpoints, type Endpoints } from "../lib/endpoints";
import type { CompletionEvent, StreamEvent } from "../lib/providers/contract";
import { logStore } from "../stores/logStore";

/** Imports tests/e2e/fakes/<name> (plain Node modules without type declarations). */
export async function importFake<T>(name: string): Promise<T> {
  let dir = resolve(process.cwd());
  while (!dir.endsWith("frontend") && dir !== "/") dir = resolve(dir, "..");
  const file = resolve(dir, "..", "tests", "e2e", "fakes", name);
  return (await import(/* @vite-ignore */ pathToFileURL(file).href)) as T;
}

/** The parts of a fake provider every adapter test uses. */
interface FakeServer {
  url: string;
  requests: unknown[];
  stop(): unknown;
}

/**
 * A fake provider for the tests of one file: before them, tests/e2e/fakes/<file> is imported,
 * started with `start`, and the adapter's endpoint pointed at it; after each test its recorded
 * requests and the log are cleared; after the last it stops. The module and the running fake
 * are on the returned object once the tests run.
 */
export function startFakeProviderForFile<Module, Fake extends FakeServer>(
  file: string,
  endpoint: keyof Endpoints,
  start: (module: Module) => Promise<Fake>,
): { module: Module; fake: Fake } {
  const remote = {} as { module: Module; fake: Fake };
  beforeAll(async () => {
    remote.module = await importFake<Module>(file);
    remote.fake = await start(remote.module);
    setEndpoints({ [endpoint]: remote.fake.url });
  });
  afterAll(() => remote.fake.stop());
  afterEach(() => {
    remote.fake.requests.length = 0;
    logStore.setState({ logs: [] });
  });
  return remote;
}

export type Report =
  | { kind: "event"; event: StreamEvent }
  | { kind: "complete"; event: CompletionEvent }
  | { kind: "error"; error: Error };

/** The three callbacks of `sendMessageStream`, recording in call order. */
export function recorder() {
  const reports: Report[] = [];
  return {
    reports,
    onEvent: (event: StreamEvent) => reports.push({ kind: "event", event }),
    onCompletion: (event: CompletionEvent) => reports.push({ kind: "complete", event }),
    onError: (error: Error) => reports.push({ kind: "error", error }),
    /** A compact form: ["text:Hel", "toolCall:a,b", "complete:stop", "error:…"]. */
    summary(): string[] {
      return reports.map((r) => {
        if (r.kind === "complete") return `complete:${r.event.stopReason ?? ""}`;
        if (r.kind === "error") return `error:${r.error.message}`;
        const e = r.event;
        if (e.type === "textChunk") return `text:${e.content}`;
        if (e.type === "toolCall") return `toolCall:${e.toolCalls.map((c) => c.name).join(",")}`;
        return `errorEvent:${e.error.message}`;
      });
    },
  };
}

/**
 * Spies on the console and returns a function that gives every text the adapter let out:
 * console lines, log entries and the reported error messages.
 */
export function captureOutput(extra: () => string[] = () => []): () => string {
  const spies = (["debug", "log", "info", "warn", "error"] as const).map((m) => vi.spyOn(console, m).mockImplementation(() => {}));
  return () => {
    const lines: string[] = [];
    for (const spy of spies) {
      for (const call of spy.mock.calls) {
        lines.push(
          call
            .map((a) => {
              if (typeof a === "string") return a;
              if (a instanceof Error) return `${a.name} ${a.message} ${a.stack ?? ""}`;
              try {
                return JSON.stringify(a);
              } catch {
                return String(a);
              }
            })
            .join(" "),
        );
      }
    }
    for (const entry of logStore.getState().logs) lines.push(entry.message);
    return [...lines, ...extra()].join("\n");
  };
}

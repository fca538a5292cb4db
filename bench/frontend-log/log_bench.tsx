// The in-app log under a long session: the cost of one append (logger sink → log store) and of
// the log viewer's first render, with 10k, 100k and 400k entries already logged, each printed
// beside its target. Run (see vitest.config.mjs beside this file):
//   cd frontend && npx vitest run --config ../bench/frontend-log/vitest.config.mjs
// An append is timed as the mean of a batch of appends at that size, best of five batches; the
// first render is the time from rendering the viewer to its rows being in the page (jsdom, so
// no layout or paint: what it measures is the script work), best of five.

import { test } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { logStore } from "../../frontend/src/stores/logStore";
import { LogsDialog } from "../../frontend/src/features/logs/LogsDialog";

const SIZES = [10_000, 100_000, 400_000];
const APPEND_TARGET_US = 5;
const RENDER_TARGET_MS = 200;
const BATCH = 20_000;

function fillTo(n: number): void {
  logStore.setState({ logs: [], logsEnabled: true });
  const add = logStore.getState().addLog;
  for (let i = 0; i < n; i++) add(i % 10 === 0 ? "error" : "debug", `sqlGetMessageById [{"id":"${i.toString(16).padStart(12, "0")}"}]`);
}

function appendMicros(n: number): number {
  let best = Infinity;
  for (let round = 0; round < 5; round++) {
    fillTo(n);
    const add = logStore.getState().addLog;
    const start = performance.now();
    for (let i = 0; i < BATCH; i++) add("debug", `chunk ${i}`);
    best = Math.min(best, ((performance.now() - start) * 1000) / BATCH);
  }
  return best;
}

function firstRenderMillis(n: number): number {
  fillTo(n);
  let best = Infinity;
  for (let round = 0; round < 5; round++) {
    const start = performance.now();
    act(() => {
      render(<LogsDialog isOpen />);
    });
    const rows = document.querySelectorAll("tbody tr[data-row]").length;
    best = Math.min(best, performance.now() - start);
    if (rows === 0) throw new Error("the viewer drew no rows");
    cleanup();
  }
  return best;
}

const verdict = (ok: boolean) => (ok ? "meets" : "MISSES");

test("log append and viewer first render", () => {
  // One untimed render first: the modules' first run (compilation, the dialog kit's set-up) is
  // no part of a render in a running application.
  fillTo(100);
  act(() => {
    render(<LogsDialog isOpen />);
  });
  cleanup();
  const lines = ["entries    append µs (target ≤ 5)    first render ms (target ≤ 200 at 400k)"];
  for (const n of SIZES) {
    const append = appendMicros(n);
    const renderMs = firstRenderMillis(n);
    const renderTarget = n === 400_000 ? ` ${verdict(renderMs <= RENDER_TARGET_MS)}` : "";
    lines.push(
      `${String(n).padStart(7)}    ${append.toFixed(3).padStart(8)} ${verdict(append <= APPEND_TARGET_US)}        ${renderMs.toFixed(1).padStart(8)}${renderTarget}`,
    );
  }
  console.log(lines.join("\n"));
});

// The cost of streaming a reply whose bulk is one long block (a 40 KB table, a 40 KB list) against
// rendering its text once. A measurement, not a test: it runs only with MD_BENCH=1 and prints
// each figure beside its target (the stream within 3× the text rendered once).
//
//   MD_BENCH=1 npx vitest run src/features/markdown/longBlocks.bench.test.tsx

import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { quietConsole } from "../../testing/quietConsole";
import { MarkdownContent } from "./MarkdownContent";

quietConsole();
afterEach(cleanup);

const SIZE = 40_000;
const PIECE = 20;
const BATCH = 150;
const TARGET = 3;

function longTable(): string {
  const rows = ["Intro to the table.\n", "\n", "| name | kind | value | note |\n", "|:-----|:----:|------:|------|\n"];
  for (let i = 0; rows.join("").length < SIZE; i++) rows.push(`| item ${i} | \`k${i % 7}\` | ${i * 37} | *note* ${i} |\n`);
  return rows.join("") + "\nAfter the table.\n";
}

function longList(): string {
  const items = ["Intro to the list.\n", "\n"];
  for (let i = 0; items.join("").length < SIZE; i++) items.push(`- item ${i} with **bold** and \`code\` ${i * 37}\n`);
  return items.join("") + "\nAfter the list.\n";
}

const view = (content: string, streaming?: boolean) => <MarkdownContent content={content} messageId="b" streaming={streaming} />;

function once(text: string): number {
  const t0 = performance.now();
  const { unmount } = render(view(text));
  const ms = performance.now() - t0;
  unmount();
  return ms;
}

/** The time the stream's renders take (the pauses between batches, which let the test runner's worker answer, left out). */
async function streamed(text: string): Promise<{ ms: number; batches: number }> {
  let ms = 0;
  const timed = (draw: () => void) => {
    const t0 = performance.now();
    draw();
    ms += performance.now() - t0;
  };
  let stream!: ReturnType<typeof render>;
  timed(() => (stream = render(view("", true))));
  let drawn = 0;
  let batches = 0;
  for (let end = PIECE; ; end = Math.min(text.length, end + PIECE)) {
    if (end - drawn >= BATCH || end === text.length) {
      const prefix = text.slice(0, end);
      timed(() => stream.rerender(view(prefix, true)));
      drawn = end;
      batches++;
      if (batches % 20 === 0) await new Promise((resolve) => setTimeout(resolve, 0));
    }
    if (end === text.length) break;
  }
  timed(() => stream.rerender(view(text, false)));
  stream.unmount();
  return { ms, batches };
}

describe.skipIf(!process.env.MD_BENCH)("one long block streamed", () => {
  it.each([
    ["40 KB table", longTable()],
    ["40 KB list", longList()],
  ])("%s", async (what, text) => {
    once(text); // warm
    const whole = Math.min(once(text), once(text));
    const { ms, batches } = await streamed(text);
    process.stdout.write(`${what}: streamed ${(ms / 1000).toFixed(2)} s in ${batches} batches, once ${(whole / 1000).toFixed(3)} s: ${(ms / whole).toFixed(1)}× (target ${TARGET}×)\n`);
    expect(batches).toBeGreaterThan(0);
  }, 600_000);
});

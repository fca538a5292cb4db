// The log viewer in the real window holds still while the user reads: scrolled to the middle
// of a few thousand entries, a burst of new ones (each streamed chunk of a reply is logged)
// leaves the entry at the top of the view where it was on the screen, while the rows drawn
// around it are measured. Replies come from the loopback fake of the chat-completions API.
import { test } from "node:test";
import assert from "node:assert/strict";
import { KEY, click, find, type } from "./harness.mjs";
import { textReply } from "./fakes/openai.mjs";
import { eventually, pageMessages, withChat } from "./chat-session.mjs";

const BOX = 'textarea[aria-label="Message"]';
const FILL_CHUNKS = 2500;
const BURST_CHUNKS = 300;

const pieces = (prefix, n) => Array.from({ length: n }, (_, i) => `${prefix}${i} `);

/** The number of entries in the log, from the viewer's footer ("Total: 12 of 12 logs"). */
const LOG_COUNT = `const m = /of (\\d+) logs/.exec(document.querySelector('[data-view="LogViewer"]')?.textContent ?? "");
  return m ? Number(m[1]) : -1;`;

// The entry at the top of the view (below the table's header): its row number and where its
// top lies on the screen; null while that place shows no drawn row.
const TOP_ROW = `const view = document.querySelector('[data-part="log-rows"]');
  const edge = view.getBoundingClientRect().top + view.querySelector("thead").getBoundingClientRect().height;
  for (const tr of view.querySelectorAll("tbody tr")) {
    const r = tr.getBoundingClientRect();
    if (r.bottom <= edge) continue;
    return tr.dataset.row === undefined ? null : { row: tr.dataset.row, top: r.top };
  }
  return null;`;

/** Where row `row` lies on the screen now (null when it is not drawn). */
const TOP_OF_ROW = `const tr = document.querySelector('[data-part="log-rows"] tbody tr[data-row="' + arguments[0] + '"]');
  return tr ? tr.getBoundingClientRect().top : null;`;

test("scrolled to the middle of the log, a burst of entries leaves the row in view where it is", { timeout: 300_000 }, async () => {
  await withChat("log-viewer", async (app, fake) => {
    // A few thousand entries: one reply streamed in many chunks.
    fake.enqueue({ ...textReply(pieces("w", FILL_CHUNKS)), delayMs: 0 });
    await type(app, await find(app, BOX), `fill the log${KEY.ENTER}`);
    await eventually(() => pageMessages(app), (m) => m.length === 2 && m[1][1].includes(`w${FILL_CHUNKS - 1}`), 120_000);
    await app.waitFor((css) => !document.querySelector(css).disabled, { args: [BOX], timeoutMs: 60_000 });

    // The next reply starts and then waits for the test.
    let release;
    const hold = new Promise((resolve) => (release = resolve));
    fake.enqueue({ ...textReply(pieces("b", BURST_CHUNKS)), delayMs: 0, holdAt: 2, hold });
    await type(app, await find(app, BOX), `a burst${KEY.ENTER}`);
    await eventually(() => fake.requests.filter((r) => r.path.endsWith("/chat/completions")).length, (n) => n === 2);

    await click(app, await find(app, "//img[@alt='Tovrin Zaza Logo']"));
    await app.waitFor(() => document.querySelector('[data-part="log-rows"] tbody tr[data-row]') !== null);
    const before = await app.executeScript(LOG_COUNT);
    assert.ok(before > FILL_CHUNKS, `the log holds ${before} entries`);

    // To the middle; the rows there are drawn and measured, and the view comes to rest.
    await app.executeScript(`const v = document.querySelector('[data-part="log-rows"]'); v.scrollTop = v.scrollHeight / 2;`);
    let last = null;
    const reading = await eventually(
      async () => {
        const previous = last;
        last = await app.executeScript(TOP_ROW);
        return { previous, now: last };
      },
      ({ previous, now }) => now !== null && previous !== null && now.row === previous.row && now.top === previous.top,
    );
    assert.ok(reading.now, "the middle of the log is drawn");
    const { row, top } = reading.now;

    // The burst: every chunk logs an entry above the row the user reads.
    release();
    const after = await eventually(() => app.executeScript(LOG_COUNT), (n) => n >= before + BURST_CHUNKS, 60_000);
    assert.ok(after >= before + BURST_CHUNKS, `the log grew from ${before} to ${after} entries`);
    // The footer is drawn with the rows: the entries it counts are in the table now. The
    // scroll position is whole pixels, the rows' heights need not be.
    await app.saveScreenshot("log-viewer-after-burst").catch(() => {});
    const now = await app.executeScript(TOP_OF_ROW, [row]);
    assert.ok(now !== null && Math.abs(now - top) <= 1, `row ${row} moved on the screen from ${top} to ${now}`);
    assert.equal((await app.executeScript(TOP_ROW))?.row, row, "another row came to the top of the view");
  });
});

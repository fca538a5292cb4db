// The chat pane's scrolling in the real window: a short flick of the mouse wheel up while a
// reply streams leaves the pane where the user put it through every later batch, with "Scroll
// to bottom" showing, and pressing that follows the stream again; a long conversation opens at
// its end and the older messages arrive above it while the pane stays at its bottom.
// Replies come from the loopback fake of the chat-completions API, paced, and held by the test
// at each step, so that what a step reads is a reply still streaming.
import { test } from "node:test";
import assert from "node:assert/strict";
import { KEY, click, find, type } from "./harness.mjs";
import { textReply } from "./fakes/openai.mjs";
import { dbRows, eventually, withChat } from "./chat-session.mjs";

const BOX = 'textarea[aria-label="Message"]';
const PANE = '[data-view="ZazaMessages"]';

/** The pane's scroll position, its room below, the last bubble's text length and whether the button shows. */
function paneState(app) {
  return app.executeScript(
    `const p = document.querySelector(arguments[0]);
     const last = [...document.querySelectorAll("[data-message-id]")].at(-1);
     return { top: p.scrollTop, below: p.scrollHeight - p.scrollTop - p.clientHeight, room: p.scrollHeight - p.clientHeight,
              length: last ? last.textContent.length : 0, button: document.querySelector('[title="Scroll to bottom"]') !== null };`,
    [PANE],
  );
}

/** A promise and the function that settles it: a stop of the fake's reply that the test lifts. */
function stop() {
  let release;
  const held = new Promise((r) => (release = r));
  return { held, release };
}

const line = (i) => `Line ${i} of the answer, with a few words to make it wrap a little.`;

/**
 * A paced reply of about `kb` KB, a paragraph per line (`line`), held at each of `stops`
 * ({part, held}): once the first `part` of its lines have been sent, the rest waits for `held`.
 * Answers the reply, its number of lines and the number sent before each stop.
 */
function longReply(kb, stops) {
  const pieces = [];
  for (let i = 0; pieces.join("").length < kb * 1024; i++) pieces.push(`${line(i)}\n\n`);
  const before = stops.map(({ part }) => Math.floor(pieces.length * part));
  // Frame 0 opens the message; line i is frame i + 1.
  const holds = stops.map(({ held }, k) => ({ at: before[k] + 1, hold: held }));
  return { reply: { ...textReply(pieces), delayMs: 15, holds }, lines: pieces.length, before };
}

/** Whether the last bubble shows the whole of `text` (run in the page). */
const shows = (text) => ([...document.querySelectorAll("[data-message-id]")].at(-1)?.textContent ?? "").includes(text);

/**
 * Where a flick up leaves the pane: its state once it is more than `away` pixels above its bottom
 * and has stayed put for 10 frames in a row (the notches reach the page one by one, each
 * animated). A watch in the page counts the frames since the pane last moved.
 */
async function atRest(app, away) {
  await app.executeScript(
    `const pane = document.querySelector(arguments[0]);
     let last = pane.scrollTop;
     window.__tzStill = 0;
     const frame = () => {
       window.__tzStill = pane.scrollTop === last ? window.__tzStill + 1 : 0;
       last = pane.scrollTop;
       const up = pane.scrollHeight - pane.scrollTop - pane.clientHeight > arguments[1];
       if (!up || window.__tzStill < 10) requestAnimationFrame(frame);
     };
     requestAnimationFrame(frame);
     return null;`,
    [PANE, away],
  );
  const read = async () => ({ ...(await paneState(app)), still: await app.executeScript("return window.__tzStill;") });
  const { still: _still, ...rest } = await eventually(read, (s) => s.below > away && s.still >= 10);
  return rest;
}

// The reply is held at each step, so every look at the pane is taken while it still streams: at
// a third, while the flick is made and comes to rest; at two thirds, while the pane is looked at
// after the batches between and "Scroll to bottom" is pressed; the rest follows the press.
test("a wheel flick up during a stream is kept through later batches; Scroll to bottom follows again", { timeout: 240_000 }, async () => {
  await withChat("chat-scroll-flick", async (app, fake) => {
    const third = stop();
    const twoThirds = stop();
    const { reply, lines, before } = longReply(20, [
      { part: 1 / 3, held: third.held },
      { part: 2 / 3, held: twoThirds.held },
    ]);
    fake.enqueue(reply);
    try {
      await type(app, await find(app, BOX), `Tell me a long story${KEY.ENTER}`);
      // Following the stream up to its first stop, with room to scroll up.
      await app.waitFor(shows, { args: [line(before[0] - 1)], timeoutMs: 60_000 });
      const following = await eventually(() => paneState(app), (s) => s.below < 10 && !s.button);
      assert.ok(following.room > 1500 && following.below < 10 && !following.button, JSON.stringify(following));

      // Six notches up in a quarter of a second over the middle of the pane.
      const [x, y] = await app.executeScript(
        `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`,
        [PANE],
      );
      const notches = Array.from({ length: 6 }, () => ({ type: "scroll", origin: "viewport", x, y, deltaX: 0, deltaY: -40, duration: 40 }));
      await app.webdriver("POST", "/actions", { actions: [{ type: "wheel", id: "wheel", actions: notches }] });
      await app.webdriver("DELETE", "/actions");

      // Where the flick left the pane, once it has come to rest; then the reply goes on.
      // Beyond the 10 px within which the pane counts as at its bottom (the driver's notches move
      // it by about one notch's 40 px in all).
      const rest = await atRest(app, 10);
      assert.ok(rest.below > 10, `the flick moved the pane up: ${JSON.stringify(rest)}`);
      assert.equal(rest.length, following.length, "no batch came while the reply was held");
      third.release();

      // The batches up to the second stop grow the reply and the pane stays where the user left it.
      await app.waitFor(shows, { args: [line(before[1] - 1)], timeoutMs: 60_000 });
      const grown = await paneState(app);
      assert.ok(grown.length > rest.length + 2000, `the reply went on streaming: ${JSON.stringify({ rest, grown })}`);
      // A notch of the flick can still land after the pane seemed at rest (it only moves the pane
      // further up); what must never happen is a batch carrying the pane back down.
      assert.ok(grown.top <= rest.top + 1 && grown.below > rest.below, `the pane stayed where the user left it: ${JSON.stringify({ rest, grown })}`);
      assert.equal(grown.button, true, "Scroll to bottom shows");

      await click(app, await find(app, '[title="Scroll to bottom"]'));
      const back = await eventually(() => paneState(app), (s) => s.below < 10 && !s.button);
      assert.ok(back.below < 10 && !back.button, JSON.stringify(back));
      assert.equal(back.length, grown.length, "no batch came while the reply was held");
      twoThirds.release();

      // Following again: the batches after the press keep the pane at its bottom, to the end.
      await app.waitFor(shows, { args: [line(lines - 1)], timeoutMs: 60_000 });
      const later = await eventually(() => paneState(app), (s) => s.below < 10);
      assert.ok(later.length > back.length + 1000 && later.below < 10, `the pane follows the stream again: ${JSON.stringify({ back, later })}`);
    } finally {
      third.release();
      twoThirds.release();
    }
  });
});

test("a long conversation opens at its end; older messages arrive above as the user scrolls up, without moving what is read", { timeout: 300_000 }, async () => {
  await withChat("chat-scroll-long", async (app) => {
    const [{ id: chat }] = dbRows(app, "SELECT id FROM chats WHERE deleted_at IS NULL");
    const [{ id: thread }] = dbRows(app, `SELECT id FROM threads WHERE zaza_id = '${chat}' AND deleted_at IS NULL`);
    const count = 300;
    const idOf = (i) => `0195f000-0000-7000-8000-${String(i).padStart(12, "0")}`;
    const rows = [];
    for (let i = 0; i < count; i++) {
      const content = i % 2 ? `Answer ${i}:\n\n\`\`\`js\nconst value${i} = ${i};\nconsole.log(value${i});\n\`\`\`\n\n${"More words. ".repeat(40)}` : `Question ${i}`;
      rows.push(`('${idOf(i)}', '${thread}', '${content}', '${i % 2 ? "assistant" : "user"}', datetime('now'), datetime('now'))`);
    }
    dbRows(app, `INSERT INTO messages (id, thread_id, content, role, created_at, updated_at) VALUES ${rows.join(",")};`);
    await app.navigate("/");
    await find(app, BOX, 60_000);
    await find(app, `[data-message-id="${idOf(count - 1)}"]`);
    const opened = await eventually(() => paneState(app), (s) => s.below < 10);
    assert.ok(opened.below < 10 && !opened.button, `the pane opens at its bottom: ${JSON.stringify(opened)}`);
    const endMarker = await app.executeScript(
      `return document.getElementById(arguments[0])?.previousElementSibling?.querySelector("[data-message-id]")?.dataset.messageId ?? null;`,
      [thread],
    );
    assert.equal(endMarker, idOf(count - 1), "the end marker follows the last message");

    // The user drags the scroll bar to the top of what is drawn, again and again.
    const drawn = () => app.executeScript(`return [...document.querySelectorAll("[data-message-id]")].map((e) => e.dataset.messageId);`);
    const first = await drawn();
    assert.ok(first.length < count, `only the end is drawn at first (${first.length})`);
    for (let round = 0; (await drawn())[0] !== idOf(0); round++) {
      assert.ok(round < count, "the conversation's start is reached");
      const before = await app.executeScript(
        `const p = document.querySelector(arguments[0]); p.scrollTop = 0;
         const top = document.querySelector("[data-message-id]");
         return { id: top.dataset.messageId, y: top.getBoundingClientRect().top, n: document.querySelectorAll("[data-message-id]").length };`,
        [PANE],
      );
      await eventually(drawn, (ids) => ids.length > before.n);
      const after = await app.executeScript(
        `return document.querySelector('[data-message-id="' + arguments[0] + '"]').getBoundingClientRect().top;`,
        [before.id],
      );
      assert.ok(Math.abs(after - before.y) < 2, `what the user read stayed in place: ${before.y} → ${after}`);
    }
    const all = await drawn();
    assert.deepEqual(all, Array.from({ length: count }, (_, i) => idOf(i)), "every message, in creation order");
    assert.equal((await paneState(app)).button, true, "Scroll to bottom shows up there");
  });
});

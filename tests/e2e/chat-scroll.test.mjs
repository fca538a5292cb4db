// The chat pane's scrolling in the real window: a short flick of the mouse wheel up while a
// reply streams leaves the pane where the user put it through every later batch, with "Scroll
// to bottom" showing, and pressing that follows the stream again; a long conversation opens at
// its end, drawing only the messages near the pane's view: scrolled up step by step, what the
// user reads never moves, and Home shows its first message at once, the pane kept at its top.
// Replies come from the loopback fake of the chat-completions API, paced, and held by the test
// at each step, so that what a step reads is a reply still streaming.
import { test } from "node:test";
import assert from "node:assert/strict";
import { KEY, click, find, findByScript, pointerClick, pressKey, type } from "./harness.mjs";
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

/** WebDriver's code of the Home key. */
const HOME = "\uE011";

/**
 * Writes a conversation of `count` messages (questions and answers with a code block) into the
 * chat's thread and opens it; answers {thread, idOf} once its end is drawn.
 */
async function openLongConversation(app, count) {
  const [{ id: chat }] = dbRows(app, "SELECT id FROM chats WHERE deleted_at IS NULL");
  const [{ id: thread }] = dbRows(app, `SELECT id FROM threads WHERE zaza_id = '${chat}' AND deleted_at IS NULL`);
  const idOf = (i) => `0195f000-0000-7000-8000-${String(i).padStart(12, "0")}`;
  const rows = [];
  for (let i = 0; i < count; i++) {
    const content = i % 2 ? `Answer ${i}:\n\n\`\`\`js\nconst value${i} = ${i};\nconsole.log(value${i});\n\`\`\`\n\n${"More words. ".repeat(20 + ((i * 37) % 40))}` : `Question ${i}`;
    rows.push(`('${idOf(i)}', '${thread}', '${content}', '${i % 2 ? "assistant" : "user"}', datetime('now'), datetime('now'))`);
  }
  dbRows(app, `INSERT INTO messages (id, thread_id, content, role, created_at, updated_at) VALUES ${rows.join(",")};`);
  await app.navigate("/");
  await find(app, BOX, 60_000);
  await find(app, `[data-message-id="${idOf(count - 1)}"]`);
  return { thread, idOf };
}

/** The drawn messages' ids, in the page's order. */
const drawnIds = (app) => app.executeScript(`return [...document.querySelectorAll("[data-message-id]")].map((e) => e.dataset.messageId);`);

/** Whether `ids` is a run of the conversation's ids (`idOf`), in order. */
function isRun(ids, idOf) {
  const first = Number.parseInt(ids[0].slice(-12), 10);
  return ids.every((id, k) => id === idOf(first + k));
}

test("a long conversation opens at its end; scrolled up step by step to its start, what is read never moves", { timeout: 300_000 }, async () => {
  await withChat("chat-scroll-long", async (app) => {
    const count = 300;
    const { thread, idOf } = await openLongConversation(app, count);
    const opened = await eventually(() => paneState(app), (s) => s.below < 10);
    assert.ok(opened.below < 10 && !opened.button, `the pane opens at its bottom: ${JSON.stringify(opened)}`);
    const endMarker = await app.executeScript(
      `return document.getElementById(arguments[0])?.previousElementSibling?.querySelector("[data-message-id]")?.dataset.messageId ?? null;`,
      [thread],
    );
    assert.equal(endMarker, idOf(count - 1), "the end marker follows the last message");
    const first = await drawnIds(app);
    assert.ok(first.length < count, `only the end is drawn at first (${first.length})`);

    // The user moves the pane up by 600 px at a time (a drag of the scroll bar, a flick of the
    // wheel); after each move's frames, the message that showed at the top has moved down by
    // just that much, and what is drawn is a run of the conversation in order.
    let most = 0;
    for (let step = 0; ; step++) {
      assert.ok(step < 2000, "the conversation's start is reached");
      const moved = await app.executeAsyncScript(
        `const [pane, up] = arguments;
         const done = arguments[arguments.length - 1];
         const p = document.querySelector(pane);
         const box = p.getBoundingClientRect();
         const row = [...document.querySelectorAll("[data-message-id]")].find((e) => e.getBoundingClientRect().bottom > box.top);
         const before = row.getBoundingClientRect().top;
         const by = Math.min(up, p.scrollTop);
         p.scrollTop -= by;
         requestAnimationFrame(() => requestAnimationFrame(() => {
           const again = document.querySelector('[data-message-id="' + row.dataset.messageId + '"]');
           done({ id: row.dataset.messageId, by, before, after: again ? again.getBoundingClientRect().top : null, top: p.scrollTop });
         }));`,
        [PANE, 600],
      );
      assert.ok(moved.after !== null && Math.abs(moved.after - (moved.before + moved.by)) < 3, `what the user read moved with the scroll only: ${JSON.stringify(moved)}`);
      const ids = await drawnIds(app);
      assert.ok(isRun(ids, idOf), `the drawn messages are a run of the conversation in order: ${ids.join(" ")}`);
      most = Math.max(most, ids.length);
      if (moved.top <= 0) break;
    }
    assert.equal((await drawnIds(app))[0], idOf(0), "the first message is drawn at the top");
    assert.ok(most < count / 2, `the pane draws what is near its view (at most ${most} of ${count})`);
    assert.equal((await paneState(app)).button, true, "Scroll to bottom shows up there");
  });
});

test("Home in a long conversation shows its first message at once and keeps the pane at its top", { timeout: 300_000 }, async () => {
  await withChat("chat-scroll-home", async (app) => {
    const count = 300;
    const { idOf } = await openLongConversation(app, count);
    await eventually(() => paneState(app), (s) => s.below < 10);
    // The user clicks the last question's text, then presses Home.
    const question = await findByScript(app, `const all = document.querySelectorAll('[data-role="user"] > div'); return all[all.length - 1] ?? null;`);
    await pointerClick(app, question);
    await pressKey(app, HOME);
    const shown = () =>
      app.executeScript(
        `const [pane, id] = arguments;
         const p = document.querySelector(pane);
         const e = document.querySelector('[data-message-id="' + id + '"]');
         const box = p.getBoundingClientRect();
         return { top: p.scrollTop, first: e !== null && e.getBoundingClientRect().bottom > box.top && e.getBoundingClientRect().top < box.bottom };`,
        [PANE, idOf(0)],
      );
    const atTop = await eventually(shown, (s) => s.first && s.top === 0);
    assert.ok(atTop.first && atTop.top === 0, `the first message shows with the pane at its top: ${JSON.stringify(atTop)}`);
    // The pane stays at its top over the next 60 frames, while the messages below are drawn.
    const held = await app.executeAsyncScript(
      `const [pane, frames] = arguments;
       const done = arguments[arguments.length - 1];
       const p = document.querySelector(pane);
       const tops = [];
       const tick = () => {
         tops.push(p.scrollTop);
         if (tops.length < frames) requestAnimationFrame(tick);
         else done(tops);
       };
       requestAnimationFrame(tick);`,
      [PANE, 60],
    );
    assert.ok(held.every((t) => t === 0), `the pane stayed at its top: ${held.join(" ")}`);
    const later = await shown();
    assert.ok(later.first, "the first message still shows");
    const ids = await drawnIds(app);
    assert.ok(isRun(ids, idOf) && ids.length < count / 2, `what is near the top is drawn, in order (${ids.length})`);
    assert.equal((await paneState(app)).button, true, "Scroll to bottom shows");
  });
});

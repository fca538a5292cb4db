// Benchmark: opening, scrolling and leaving a long chat, in the real window.
//
//   TOVRIN_ZAZA_APP=build/tovrin-zaza node bench/chat-view/open.mjs \
//       [--versus-app OTHER/tovrin-zaza] [--runs N] [--messages 400] [--short 10]
//
// Two chats are written straight into the database file before the page reads them: "Long
// chat" with a conversation of 400 messages (chatHistory.mjs: alternating user and assistant,
// the assistant's Markdown, 200 code blocks, about 330 KB) and "Short chat" with its first 10.
// The page starts on the seeded chat, whose thread holds one short exchange (so the renderer
// and the highlighter are loaded). Each chat is then opened with a click on its row in the
// sidebar, the page process left to go quiet before every click:
//   the short chat, then back; the long chat three times, back to the seeded chat after each;
//   the long chat a fourth time, then its pane is scrolled from the bottom to the top;
// and, before the long chat's opens, the short chat's pane taken from its bottom to its top with
// the Home key (the floor), and after them the long chat's the same way three times, back to the
// seeded chat after each.
//
// Figures, per build (A = TOVRIN_ZAZA_APP, B = --versus-app, measured in turn):
//   - from the click until the frame that first draws the chat's last message (its end mark,
//     found by a requestAnimationFrame loop after each DOM change), long against short
//     (target: ≤ 2×), the first open and the later ones;
//   - the frame gaps from the click until 2 s after that frame: how many exceed 100 ms, and
//     the worst (target: none), and the time to the first frame after the click;
//   - the scroll: the pane's scrollTop moved up 400 px a frame from its bottom to its top; the
//     frame gaps meanwhile: p95, worst, and how many miss a frame (over 20 ms; target: each
//     frame within 16.7 ms);
//   - the page process's memory (PSS, /proc/<pid>/smaps_rollup), settled (read until it stops
//     changing; no collection is forced) after the first, second and third open and after
//     leaving the third time (target: after the third within 10 % of after the first);
//   - the top by Home: the pane at its bottom, a click on the last question's text (as a user
//     puts the caret in the pane) and the Home key, sent as a key of the keyboard (WebDriver's
//     key actions): from the key until the frame that first shows the chat's first message in
//     the pane (target: within 1 s; the short chat beside), the frame gaps until 2 s after that
//     frame (target: none over 100 ms), and whether the pane stayed at its top from the first
//     frame there on (target: kept);
//   - the page process's memory (PSS, settled as above) after the long chat was taken to its
//     top and left, the first, second and third time (target: after the third within 10 % of
//     after the first).
import { dbRows, find, findByScript, pointerClick, pressKey, sleep } from "../../tests/e2e/harness.mjs";
import { benchOptions, messageRows, reloadPage, sqlText, startBenchApp, writeSql } from "./benchApp.mjs";
import { chatHistory, messageMark } from "./chatHistory.mjs";
import { epochNow, frameGaps, framesDone, startFrames, stopFrames, untilFinished } from "./pageProbes.mjs";
import { fmt, median, printFigure, printLegend, quantile, summary } from "./report.mjs";
import { settledPss, untilQuiet, webProcessPid } from "./webProcess.mjs";

const OPEN_RATIO_LIMIT = 2;
const OPEN_FRAME_LIMIT_MS = 100;
const SCROLL_STEP_PX = 400;
const MISSED_FRAME_MS = 20;
const SCROLL_LIMIT_MS = 120_000;
const MEMORY_GROWTH_LIMIT = 0.1;
const TOP_LIMIT_MS = 1000;
const TOP_WAIT_MS = 60_000;
/** WebDriver's code of the Home key. */
const HOME_KEY = "\uE011";
// After the last message is drawn, the frames are kept this long: work that follows the first
// drawing (the rest of a long chat) must not hold the window either.
const AFTER_OPEN_MS = 2000;

const options = benchOptions({ messages: { type: "string", default: "400" }, short: { type: "string", default: "10" } });
const longCount = Number.parseInt(options.messages, 10);
const shortCount = Number.parseInt(options.short, 10);
if (!(longCount >= 2 && shortCount >= 2 && shortCount <= longCount && longCount % 2 === 0 && shortCount % 2 === 0)) {
  throw new Error("--messages and --short want even counts, 2 ≤ short ≤ messages (a conversation ends with an answer)");
}

const LONG_ID = "01900000-0000-7000-8000-00000000a400";
const SHORT_ID = "01900000-0000-7000-8000-00000000a010";
// The seeded chat's exchange; its code is the mark that it is drawn.
const SEED_MARK = "const answer = 42";
const WARM_UP = [
  ["user", "Show me a constant"],
  ["assistant", "Here it is:\n\n```typescript\nconst answer = 42;\n```\n"],
];

/** The mark of the last message among the first `count` (even: an assistant's answer ends them). */
const lastMark = (count) => messageMark(count);

/** Writes the two chats and the warm-up exchange of the seeded chat, and starts the page on the seeded chat. */
async function prepare(s) {
  const { app } = s;
  const [seed] = dbRows(app, "SELECT c.id AS chat, c.project_id AS project, t.id AS thread FROM chats c JOIN threads t ON t.zaza_id = c.id WHERE c.deleted_at IS NULL ORDER BY c.id LIMIT 1");
  s.seed = seed;
  const history = chatHistory(longCount);
  const seedRows = messageRows(seed.thread, WARM_UP);
  const longRows = messageRows(LONG_ID, history);
  const shortRows = messageRows(SHORT_ID, history.slice(0, shortCount));
  // Each chat's last message, by id: the bubble whose drawing ends an open; and its first.
  s.lastIds = { [seed.chat]: seedRows.ids.at(-1), [LONG_ID]: longRows.ids.at(-1), [SHORT_ID]: shortRows.ids.at(-1) };
  s.firstIds = { [LONG_ID]: longRows.ids[0], [SHORT_ID]: shortRows.ids[0] };
  const chat = (id, name) =>
    `INSERT INTO chats (id, project_id, name, star, system_message, created_at, updated_at) VALUES (${sqlText(id)}, ${sqlText(seed.project)}, ${sqlText(name)}, false, 'You are a helpful assistant', datetime('now'), datetime('now'));
     INSERT INTO threads (id, zaza_id, name, star, created_at, updated_at) VALUES (${sqlText(id)}, ${sqlText(id)}, '', false, datetime('now'), datetime('now'));`;
  writeSql(
    app,
    [
      "BEGIN;",
      "DELETE FROM messages;",
      seedRows.sql,
      chat(LONG_ID, "Long chat"),
      longRows.sql,
      chat(SHORT_ID, "Short chat"),
      shortRows.sql,
      "COMMIT;",
    ].join("\n"),
  );
  s.bytes = history.reduce((n, [, c]) => n + Buffer.byteLength(c), 0);
  s.codeBlocks = history.filter(([, c]) => c.includes("```")).length;
}

/** Reloads the page on the seeded chat and waits until its exchange is drawn. */
async function startOnSeed(s) {
  const { app } = s;
  await app.executeScript(
    `const r = JSON.parse(localStorage.getItem("app-local-storage"));
     r.state.activeZazaId = arguments[0];
     localStorage.setItem("app-local-storage", JSON.stringify(r));
     return null;`,
    [s.seed.chat],
  );
  await reloadPage(app);
  await app.waitFor(() => document.querySelectorAll("[data-message-id]").length === 2 && document.querySelector('[data-role="assistant"] pre') !== null, {
    timeoutMs: 60_000,
  });
}

/**
 * Clicks the sidebar row of chat `id` once the page process is quiet, and measures until the
 * frame that draws `mark` in the chat's last message and AFTER_OPEN_MS beyond it. Answers
 * {openMs, firstFrameMs (until the first frame after the click event reached the page: the
 * first the user can see an answer in), slowFrames, worstGap}.
 */
async function openChat(s, id, mark) {
  const { app } = s;
  const row = await find(app, `[data-view="ZazaItem"][data-zaza-id="${id}"]`);
  const pid = await webProcessPid(app.display);
  await untilQuiet(pid);
  await startFrames(app, { bubbleSelector: `[data-message-id="${s.lastIds[id]}"]`, endMark: mark, stopAtEnd: false });
  const start = epochNow();
  await app.webdriver("POST", `/element/${row}/click`, {});
  const doneAt = await framesDone(app);
  await sleep(AFTER_OPEN_MS); // the frames after the first drawing are kept over a fixed time
  const rec = await stopFrames(app);
  if (doneAt === null) throw new Error(`the last message of chat ${id} was not drawn`);
  const gaps = frameGaps(rec.frames, start, doneAt + AFTER_OPEN_MS);
  const firstFrame = rec.clickAt === null ? undefined : rec.frames.find((t) => t > rec.clickAt);
  return {
    openMs: doneAt - start,
    firstFrameMs: firstFrame === undefined ? Number.NaN : firstFrame - start,
    slowFrames: gaps.filter((g) => g > OPEN_FRAME_LIMIT_MS).length,
    worstGap: Math.max(0, ...gaps),
  };
}

/**
 * Scrolls the open chat's pane from its bottom to its top, SCROLL_STEP_PX a frame (at most
 * SCROLL_LIMIT_MS); answers {frames, top} (the frames' times, the scrollTop it ended at).
 */
async function scrollToTop(app) {
  await app.executeScript(
    `const [step, limit] = arguments;
     const last = [...document.querySelectorAll("[data-message-id]")].at(-1);
     let pane = last;
     while (pane && !(pane.scrollHeight > pane.clientHeight && /(auto|scroll)/.test(getComputedStyle(pane).overflowY))) pane = pane.parentElement;
     if (!pane) throw new Error("no scrolling pane holds the messages");
     pane.scrollTop = pane.scrollHeight;
     const run = { frames: [], top: null, waiters: [], over: false };
     run.finished = () => run.over;
     let still = 0;
     const until = performance.now() + limit;
     const tick = (t) => {
       run.frames.push(t);
       if (pane.scrollTop <= 0) still++;
       if (still >= 3 || t > until) {
         run.over = true;
         run.top = pane.scrollTop;
         for (const w of run.waiters.splice(0)) w();
         return;
       }
       pane.scrollTop = Math.max(0, pane.scrollTop - step);
       requestAnimationFrame(tick);
     };
     window.__benchScroll = run;
     requestAnimationFrame(() => requestAnimationFrame(tick));
     return null;`,
    [SCROLL_STEP_PX, SCROLL_LIMIT_MS],
  );
  await untilFinished(app, "__benchScroll", SCROLL_LIMIT_MS + 30_000);
  return app.executeScript(`const r = window.__benchScroll; window.__benchScroll = undefined; return { frames: r.frames, top: r.top };`);
}

const PANE = '[data-view="ZazaMessages"]';

/**
 * Takes the open chat `id`'s pane from its bottom to its top with the Home key (see the header),
 * the page process left to go quiet first. Answers {topMs (until the frame that first shows the
 * first message; NaN when it never did), slowFrames, worstGap, kept (the pane stayed at its top
 * from its first frame there)}.
 */
async function homeToTop(s, id) {
  const { app } = s;
  await app.executeScript(`const p = document.querySelector(arguments[0]); p.scrollTop = p.scrollHeight; return null;`, [PANE]);
  const question = await findByScript(app, `const all = document.querySelectorAll('[data-role="user"] > div.whitespace-pre-wrap'); return all[all.length - 1] ?? null;`);
  await pointerClick(app, question);
  await untilQuiet(await webProcessPid(app.display));
  await app.executeScript(
    `const [pane, firstId, after, limit] = arguments;
     const box = document.querySelector(pane);
     const run = { frames: [], tops: [], doneAt: null, over: false, waiters: [] };
     run.finished = () => run.over;
     const origin = performance.timeOrigin;
     const until = performance.now() + limit;
     const tick = (t) => {
       const at = origin + t;
       run.frames.push(at);
       run.tops.push(box.scrollTop);
       if (run.doneAt === null) {
         const first = document.querySelector('[data-message-id="' + firstId + '"]');
         if (first) {
           const r = first.getBoundingClientRect();
           const p = box.getBoundingClientRect();
           if (r.bottom > p.top && r.top < p.bottom) run.doneAt = at;
         }
       }
       if ((run.doneAt !== null && at - run.doneAt > after) || t > until) {
         run.over = true;
         for (const w of run.waiters.splice(0)) w();
         return;
       }
       requestAnimationFrame(tick);
     };
     window.__benchTop = run;
     requestAnimationFrame(tick);
     return null;`,
    [PANE, s.firstIds[id], AFTER_OPEN_MS, TOP_WAIT_MS],
  );
  const start = epochNow();
  await pressKey(app, HOME_KEY);
  await untilFinished(app, "__benchTop", TOP_WAIT_MS + 30_000);
  const run = await app.executeScript(`const r = window.__benchTop; window.__benchTop = undefined; return { frames: r.frames, tops: r.tops, doneAt: r.doneAt };`);
  const end = run.doneAt === null ? Infinity : run.doneAt + AFTER_OPEN_MS;
  const gaps = frameGaps(run.frames, start, end);
  const firstAtTop = run.tops.findIndex((top, i) => top <= 0 && run.frames[i] >= start);
  return {
    topMs: run.doneAt === null ? Number.NaN : run.doneAt - start,
    slowFrames: gaps.filter((g) => g > OPEN_FRAME_LIMIT_MS).length,
    worstGap: Math.max(0, ...gaps),
    kept: firstAtTop >= 0 && run.tops.slice(firstAtTop).every((top) => top <= 0),
  };
}

/** One pass over a build's window: every open, the memory after each, the scroll. */
async function measure(s) {
  const { app } = s;
  await startOnSeed(s);
  const pid = () => webProcessPid(app.display);
  const short = await openChat(s, SHORT_ID, lastMark(shortCount));
  const shortTop = await homeToTop(s, SHORT_ID);
  await openChat(s, s.seed.chat, SEED_MARK);
  const opens = [];
  const memory = [];
  for (let i = 0; i < 3; i++) {
    opens.push(await openChat(s, LONG_ID, lastMark(longCount)));
    memory.push((await settledPss(await pid())).mb);
    await openChat(s, s.seed.chat, SEED_MARK);
  }
  memory.push((await settledPss(await pid())).mb);
  const tops = [];
  const topMemory = [];
  for (let i = 0; i < 3; i++) {
    await openChat(s, LONG_ID, lastMark(longCount));
    tops.push(await homeToTop(s, LONG_ID));
    await openChat(s, s.seed.chat, SEED_MARK);
    topMemory.push((await settledPss(await pid())).mb);
  }
  await openChat(s, LONG_ID, lastMark(longCount));
  await untilQuiet(await pid());
  const scroll = await scrollToTop(app);
  const gaps = frameGaps(scroll.frames);
  return {
    short,
    opens,
    memory,
    shortTop,
    tops,
    topMemory,
    scroll: { p95: quantile(gaps, 0.95), worst: Math.max(0, ...gaps), missed: gaps.filter((g) => g > MISSED_FRAME_MS).length, frames: gaps.length, reachedTop: scroll.top <= 0 },
  };
}

const builds = options.builds;
printLegend(builds);
const sessions = [];
try {
  for (const b of builds) {
    const s = await startBenchApp(b);
    sessions.push(s);
    await prepare(s);
  }
  console.log(`chats of ${longCount} and ${shortCount} messages (${fmt(sessions[0].bytes / 1024, 0)} KB, ${sessions[0].codeBlocks} code blocks in the long one); ${options.runs} run(s)`);
  const got = new Map(builds.map((b) => [b.label, []]));
  for (let run = 0; run < options.runs; run++) {
    for (const s of sessions) {
      process.stderr.write(`[${s.build.label}] run ${run + 1}\n`);
      got.get(s.build.label).push(await measure(s));
    }
  }
  const runs = (b) => got.get(b.label);
  const firstOpen = (b) => runs(b).map((r) => r.opens[0].openMs);
  const laterOpens = (b) => runs(b).flatMap((r) => r.opens.slice(1).map((o) => o.openMs));
  const shortOpen = (b) => runs(b).map((r) => r.short.openMs);
  printFigure(`open ${longCount} messages, first (÷ ${shortCount})`, builds, (b) => {
    const ratio = median(firstOpen(b)) / median(shortOpen(b));
    return { text: `${summary(firstOpen(b), " ms", 0)} = ${fmt(ratio)}× (${fmt(median(shortOpen(b)), 0)} ms)`, ok: ratio <= OPEN_RATIO_LIMIT };
  }, `≤ ${OPEN_RATIO_LIMIT}× the ${shortCount}-message chat`);
  printFigure(`open ${longCount} messages, 2nd and 3rd (÷ ${shortCount})`, builds, (b) => {
    const ratio = median(laterOpens(b)) / median(shortOpen(b));
    return { text: `${summary(laterOpens(b), " ms", 0)} = ${fmt(ratio)}×`, ok: ratio <= OPEN_RATIO_LIMIT };
  }, `≤ ${OPEN_RATIO_LIMIT}× the ${shortCount}-message chat`);
  printFigure(`open ${longCount}: frames > ${OPEN_FRAME_LIMIT_MS} ms`, builds, (b) => {
    const all = runs(b).flatMap((r) => r.opens);
    return {
      text: `${summary(all.map((o) => o.slowFrames), "", 0)} per open, worst ${fmt(Math.max(...all.map((o) => o.worstGap)), 0)} ms, first frame after the click ${fmt(median(all.map((o) => o.firstFrameMs)), 0)} ms`,
      ok: all.every((o) => o.slowFrames === 0),
    };
  }, "none");
  printFigure(`open ${shortCount}: frames > ${OPEN_FRAME_LIMIT_MS} ms`, builds, (b) => {
    const all = runs(b).map((r) => r.short);
    return { text: `${summary(all.map((o) => o.slowFrames), "", 0)}, worst ${fmt(Math.max(...all.map((o) => o.worstGap)), 0)} ms`, ok: all.every((o) => o.slowFrames === 0) };
  }, "none (the floor)");
  printFigure(`scroll ${longCount} bottom to top, ${SCROLL_STEP_PX} px a frame`, builds, (b) => {
    const all = runs(b).map((r) => r.scroll);
    return {
      text: `p95 ${fmt(median(all.map((x) => x.p95)))}, worst ${fmt(Math.max(...all.map((x) => x.worst)), 0)} ms; ${summary(all.map((x) => x.missed), "", 0)} of ${summary(all.map((x) => x.frames), "", 0)} over ${MISSED_FRAME_MS} ms${all.every((x) => x.reachedTop) ? "" : " (did not reach the top)"}`,
      ok: all.every((x) => x.missed === 0),
    };
  }, "each frame within 16.7 ms");
  printFigure(`memory: PSS after open 1, 2, 3, left`, builds, (b) => {
    const m = [0, 1, 2, 3].map((i) => median(runs(b).map((r) => r.memory[i])));
    const growth = m[2] / m[0] - 1;
    return { text: `${m.map((x) => fmt(x, 0)).join(" → ")} MB (${growth >= 0 ? "+" : ""}${fmt(growth * 100, 0)} %)`, ok: growth <= MEMORY_GROWTH_LIMIT };
  }, `after 3 opens within ${MEMORY_GROWTH_LIMIT * 100} % of after 1`);
  printFigure(`top of ${longCount} by Home: first message`, builds, (b) => {
    const long = runs(b).flatMap((r) => r.tops.map((t) => t.topMs));
    const short = runs(b).map((r) => r.shortTop.topMs);
    return { text: `${summary(long, " ms", 0)} = ${fmt(median(long) / median(short))}× (${shortCount}: ${fmt(median(short), 0)} ms)`, ok: long.every((t) => t <= TOP_LIMIT_MS) };
  }, `≤ ${TOP_LIMIT_MS} ms (the ${shortCount}-message chat beside)`);
  printFigure(`top of ${longCount} by Home: frames > ${OPEN_FRAME_LIMIT_MS} ms`, builds, (b) => {
    const all = runs(b).flatMap((r) => r.tops);
    const short = runs(b).map((r) => r.shortTop);
    return {
      text: `${summary(all.map((t) => t.slowFrames), "", 0)}, worst ${fmt(Math.max(...all.map((t) => t.worstGap)), 0)} ms (${shortCount}: worst ${fmt(Math.max(...short.map((t) => t.worstGap)), 0)} ms)`,
      ok: all.every((t) => t.slowFrames === 0),
    };
  }, "none");
  printFigure(`top of ${longCount} by Home: pane kept at its top`, builds, (b) => {
    const all = runs(b).flatMap((r) => r.tops);
    return { text: `${all.filter((t) => t.kept).length} of ${all.length}`, ok: all.every((t) => t.kept) };
  }, "every time");
  printFigure(`memory: PSS after the top and left, ×1, 2, 3`, builds, (b) => {
    const m = [0, 1, 2].map((i) => median(runs(b).map((r) => r.topMemory[i])));
    const growth = m[2] / m[0] - 1;
    return { text: `${m.map((x) => fmt(x, 0)).join(" → ")} MB (${growth >= 0 ? "+" : ""}${fmt(growth * 100, 0)} %)`, ok: growth <= MEMORY_GROWTH_LIMIT };
  }, `after 3 within ${MEMORY_GROWTH_LIMIT * 100} % of after 1`);
} finally {
  for (const s of sessions) await s.stop();
}

// What the chat-view benchmarks measure inside the page, installed through WebDriver scripts:
//
// - a frame recorder: a requestAnimationFrame loop that keeps every frame's time and, on the
//   frames after the DOM changed (a MutationObserver marks them), the text length of the
//   bubbles `bubbleSelector` finds, so that the paints of a growing message and the frame that
//   first draws an end mark are known. With an end mark the loop stops at that frame (unless
//   told to go on), so that nothing of the recorder runs while the page settles afterwards.
//   Where the engine reports
//   long tasks ('longtask' entries), they are kept too.
// - a key echo: real key presses sent to the window's X display (xdotool, through the X test
//   extension, as a keyboard's reach the window), and the focused input's 'input' events, each
//   answered in the page with the time of the next frame (the frame that paints the typed
//   character). The latency is the time from just before the key is sent to that frame. No
//   WebDriver command runs per key: each one costs the page process some milliseconds of CPU
//   of its own, which would be counted as the cost of what is measured.
//
// Times are milliseconds since the epoch (performance.timeOrigin + performance.now() in the
// page, the same in node), so that the page's and the program's times compare.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { click, eventually, find } from "../../tests/e2e/harness.mjs";

const run = promisify(execFile);

/** Now, in epoch milliseconds with the sub-millisecond part, as the page counts it. */
export const epochNow = () => performance.timeOrigin + performance.now();

/**
 * Starts the frame recorder. `bubbleSelector` picks the bubbles whose text is followed (keep
 * it to a few: their whole text is read on every frame after a change);
 * `endMark` is the text whose first drawing is waited for (null: none), which ends the
 * recording unless `stopAtEnd` is false (then it runs until stopped).
 */
export async function startFrames(app, { bubbleSelector = '[data-role="assistant"]', endMark = null, stopAtEnd = true } = {}) {
  await app.executeScript(
    `const [selector, endMark, stopAtEnd] = arguments;
     if (window.__benchFrames) window.__benchFrames.stop();
     const origin = performance.timeOrigin;
     const rec = { frames: [], paints: [], doneAt: null, clickAt: null, longTasks: null, running: true, waiters: [] };
     const onClick = () => { if (rec.clickAt === null) rec.clickAt = origin + performance.now(); };
     window.addEventListener("click", onClick, true);
     let dirty = true;
     let lastLength = -1;
     const observer = new MutationObserver(() => { dirty = true; });
     observer.observe(document.body, { childList: true, subtree: true, characterData: true });
     let longTasks = null;
     if (typeof PerformanceObserver !== "undefined" && (PerformanceObserver.supportedEntryTypes || []).includes("longtask")) {
       rec.longTasks = [];
       longTasks = new PerformanceObserver((list) => {
         for (const e of list.getEntries()) rec.longTasks.push([origin + e.startTime, e.duration]);
       });
       longTasks.observe({ entryTypes: ["longtask"] });
     }
     rec.stop = () => {
       rec.running = false;
       observer.disconnect();
       window.removeEventListener("click", onClick, true);
       if (longTasks) longTasks.disconnect();
       for (const w of rec.waiters.splice(0)) w(rec.doneAt);
     };
     const tick = (t) => {
       if (!rec.running) return;
       const at = origin + t;
       rec.frames.push(at);
       if (dirty) {
         dirty = false;
         let text = "";
         for (const e of document.querySelectorAll(selector)) text += e.textContent;
         if (text.length !== lastLength) {
           lastLength = text.length;
           rec.paints.push([at, text.length]);
         }
         if (endMark !== null && rec.doneAt === null && text.includes(endMark)) {
           rec.doneAt = at;
           for (const w of rec.waiters.splice(0)) w(at);
           if (stopAtEnd) {
             rec.stop();
             return;
           }
         }
       }
       requestAnimationFrame(tick);
     };
     rec.finished = () => rec.doneAt !== null || !rec.running;
     window.__benchFrames = rec;
     requestAnimationFrame(tick);
     return null;`,
    [bubbleSelector, endMark, stopAtEnd],
  );
}

// The longest a script may wait in the page: the harness gives each WebDriver command a minute.
const SCRIPT_SLICE_MS = 40_000;

/**
 * Waits in the page, without polling it, until `window[name].finished()` holds (the object
 * calls the functions it keeps in `waiters` when it finishes), at most `timeoutMs`, one
 * script of at most SCRIPT_SLICE_MS after another. Answers whether it finished.
 */
export async function untilFinished(app, name, timeoutMs) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const slice = Math.max(0, Math.min(SCRIPT_SLICE_MS, until - Date.now()));
    const finished = await app
      .executeAsyncScript(
      `const [name, slice] = arguments;
       const done = arguments[arguments.length - 1];
       const o = window[name];
       if (!o || o.finished()) { done(true); return; }
       o.waiters.push(() => done(true));
       setTimeout(() => done(false), slice);`,
        [name, slice],
      )
      // A page whose script thread is held for longer than a command's minute lets the
      // command time out; the wait goes on with the next slice, which the driver answers
      // once the page runs again.
      .catch((e) => {
        if (e.name === "TimeoutError" && Date.now() < until) return false;
        throw e;
      });
    if (finished) return true;
    if (Date.now() >= until) return false;
  }
}

/**
 * Waits until the recorder has drawn its end mark (or was stopped), at most `timeoutMs`;
 * answers the epoch time of the frame that drew the mark (null when there was none in time).
 */
export async function framesDone(app, timeoutMs = 120_000) {
  await untilFinished(app, "__benchFrames", timeoutMs);
  return app.executeScript(`return window.__benchFrames ? window.__benchFrames.doneAt : null;`);
}

/**
 * Stops the recorder and answers {frames, paints, doneAt, clickAt, longTasks} (see
 * startFrames; clickAt: when the first click event after the start reached the page).
 */
export function stopFrames(app) {
  return app.executeScript(
    `const r = window.__benchFrames; if (!r) return null; r.stop(); window.__benchFrames = undefined;
     return { frames: r.frames, paints: r.paints, doneAt: r.doneAt, clickAt: r.clickAt, longTasks: r.longTasks };`,
  );
}

/** The gaps between consecutive frames in [from, to] (epoch ms), in order. */
export function frameGaps(frames, from = -Infinity, to = Infinity) {
  const inside = frames.filter((t) => t >= from && t <= to);
  const gaps = [];
  for (let i = 1; i < inside.length; i++) gaps.push(inside[i] - inside[i - 1]);
  return gaps;
}

/**
 * Focuses the input `selector` finds with a click (as a user puts the caret there) and starts
 * its echo: every input event gets the time of the frame after it. Answers a key sender for
 * the window's display: `send()` presses and releases one key and answers the time just before.
 */
export async function startKeyEcho(app, selector) {
  await click(app, await find(app, selector));
  await app.waitFor((css) => document.activeElement === document.querySelector(css), { args: [selector] });
  await app.executeScript(
    `const input = document.querySelector(arguments[0]);
     const echo = { inputs: 0, times: [] };
     input.addEventListener("input", () => {
       const n = echo.inputs++;
       requestAnimationFrame(() => { echo.times[n] = performance.timeOrigin + performance.now(); });
     });
     window.__benchKeys = echo;
     return null;`,
    [selector],
  );
  const env = { ...process.env, DISPLAY: app.display };
  return async () => {
    const at = epochNow();
    await run("xdotool", ["key", "x"], { env, timeout: 10_000 });
    return at;
  };
}

/**
 * The latencies of the keys sent at `sentAt` (epoch ms, in order), read from the page's echo:
 * the i-th input event answers the i-th key. A key with no echo (yet) counts as Infinity.
 */
export async function keyLatencies(app, sentAt, timeoutMs = 10_000) {
  const times = await eventually(
    () => app.executeScript(`return window.__benchKeys ? window.__benchKeys.times : [];`),
    (t) => t.filter((x) => typeof x === "number").length >= sentAt.length,
    timeoutMs,
  );
  return sentAt.map((at, i) => (typeof times[i] === "number" ? times[i] - at : Number.POSITIVE_INFINITY));
}

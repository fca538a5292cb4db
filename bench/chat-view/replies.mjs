// Benchmark: the page's memory over a session of long replies, each streamed in a new thread,
// in the real window.
//
//   TOVRIN_ZAZA_APP=build/tovrin-zaza node bench/chat-view/replies.mjs \
//       [--versus-app OTHER/tovrin-zaza] [--replies 20] [--sizes 10,20,30,44] [--pieces-per-s 50] [--runs N]
//
// The page starts on its chat with one short exchange (so the renderer and the highlighter are
// loaded). Then, --replies times: "Clear Context" (the chat's next thread, as a user starts a new
// one), a question typed and sent, and a generated Markdown reply (markdownReply.mjs) of the
// next of --sizes (KB, in turn) streamed by the loopback fake in pieces of about 21 bytes at
// --pieces-per-s, until the frame that draws its end mark. After the first reply and after the
// last, the thread is left for a new empty one and the page process's memory (PSS,
// /proc/<pid>/smaps_rollup) is read once it stops changing (no collection is forced).
//
// Figures, per build (A = TOVRIN_ZAZA_APP, B = --versus-app, measured in turn):
//   - PSS before the first reply (the floor), after the first and after the last, each with its
//     thread left (target: after the last within 25 % of after the first).
import { clickOn } from "../../tests/e2e/harness.mjs";
import { typeAndSend } from "../../tests/e2e/chat-session.mjs";
import { textReply } from "../../tests/e2e/fakes/openai.mjs";
import { benchOptions, sizeList, startBenchApp } from "./benchApp.mjs";
import { markdownReply, streamPieces } from "./markdownReply.mjs";
import { framesDone, startFrames, stopFrames } from "./pageProbes.mjs";
import { fmt, median, printFigure, printLegend } from "./report.mjs";
import { settledPss, untilQuiet, webProcessPid } from "./webProcess.mjs";

const MEMORY_GROWTH_LIMIT = 0.25;
const REPLY_WAIT_MS = 600_000;

const options = benchOptions({
  replies: { type: "string", default: "20" },
  sizes: { type: "string" },
  "pieces-per-s": { type: "string", default: "50" },
});
const replyCount = Number.parseInt(options.replies, 10);
const piecesPerS = Number(options["pieces-per-s"]);
if (!(replyCount >= 2 && piecesPerS > 0)) throw new Error("--replies wants at least 2 and --pieces-per-s a positive rate");
const sizes = sizeList(options.sizes, [10, 20, 30, 44]);

/** A new thread of the chat, as the user starts one; answers once the pane shows it empty. */
async function newThread(app) {
  // The reply is complete (the input is given back) before the thread is left.
  await app.waitFor(() => document.querySelector('textarea[aria-label="Message"]')?.disabled === false, { timeoutMs: 60_000 });
  await clickOn(app, 'button[title="⌘ + R | Clear Context"]');
  await app.waitFor(() => document.querySelectorAll("[data-message-id]").length === 0, { timeoutMs: 60_000 });
}

/** The settled PSS of the window's page process, in MB. */
async function pageMemory(app) {
  const pid = await webProcessPid(app.display);
  await untilQuiet(pid);
  return (await settledPss(pid)).mb;
}

/** Streams reply `n` (0-based) into a new thread and waits until its end is drawn. */
async function streamReply(s, n) {
  const { app, fake } = s;
  const reply = markdownReply(sizes[n % sizes.length] * 1024, n + 1);
  await newThread(app);
  fake.enqueue({ ...textReply(streamPieces(reply.text)), paceMs: 1000 / piecesPerS });
  await startFrames(app, { bubbleSelector: '[data-role="assistant"]', endMark: reply.endMark });
  await typeAndSend(app, `Walk me through part ${n + 1} of the setup`);
  const doneAt = await framesDone(app, REPLY_WAIT_MS);
  await stopFrames(app);
  if (doneAt === null) throw new Error(`reply ${n + 1} (${reply.text.length} bytes) was not drawn to its end`);
}

/** One session of replies in a build's window: {floor, first, last} PSS in MB. */
async function measure(s) {
  const floor = await pageMemory(s.app);
  await streamReply(s, 0);
  await newThread(s.app);
  const first = await pageMemory(s.app);
  for (let n = 1; n < replyCount; n++) {
    process.stderr.write(`[${s.build.label}] reply ${n + 1} of ${replyCount}\n`);
    await streamReply(s, n);
  }
  await newThread(s.app);
  return { floor, first, last: await pageMemory(s.app) };
}

const builds = options.builds;
printLegend(builds);
console.log(`${replyCount} replies of ${sizes.join(", ")} KB in turn, each in a new thread, at ${piecesPerS} pieces/s; ${options.runs} run(s)`);
const got = new Map(builds.map((b) => [b.label, []]));
for (let run = 0; run < options.runs; run++) {
  for (const b of builds) {
    // Each run a fresh window: the session is what is measured.
    const s = await startBenchApp(b);
    try {
      process.stderr.write(`[${b.label}] run ${run + 1}\n`);
      got.get(b.label).push(await measure(s));
    } finally {
      await s.stop();
    }
  }
}
printFigure(`memory: PSS before, after 1 reply, after ${replyCount}`, builds, (b) => {
  const m = ["floor", "first", "last"].map((k) => median(got.get(b.label).map((r) => r[k])));
  const growth = m[2] / m[1] - 1;
  return { text: `${m.map((x) => fmt(x, 0)).join(" → ")} MB (${growth >= 0 ? "+" : ""}${fmt(growth * 100, 0)} %)`, ok: growth <= MEMORY_GROWTH_LIMIT };
}, `after ${replyCount} within ${MEMORY_GROWTH_LIMIT * 100} % of after 1`);

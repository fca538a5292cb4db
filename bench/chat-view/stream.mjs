// Benchmark: a long assistant reply streaming into the chat view, in the real window.
//
//   TOVRIN_ZAZA_APP=build/tovrin-zaza node bench/chat-view/stream.mjs \
//       [--versus-app OTHER/tovrin-zaza] [--sizes 10,20,40,44,100] [--runs N]
//       [--key-sizes 44] [--no-keys] [--blocks table,list] [--block-size 40]
//
// A generated Markdown reply (markdownReply.mjs: headings, paragraphs, lists, a 12-row table,
// code blocks in ten languages, many links, a reference-style link and a footnote) of each size
// (KB), and a reply whose bulk is one long block of each --blocks kind (one table, one list;
// --block-size KB, "--blocks none" for neither), comes from the loopback OpenAI fake in pieces
// of about 21 bytes, three ways, each on a
// freshly reloaded page whose thread holds one short exchange (so the renderer and the
// highlighter are loaded before anything is measured):
//   once   the whole text as one piece: the floor, the same text shown once;
//   paced  50 pieces a second (the fake keeps the rate by the clock);
//   burst  every piece written at once, as a network read delivers them after a stall.
// The reply is held after its first frame until the measurement is ready; it starts when the
// fake is released and ends at the first frame that draws the reply's end mark (in its
// footnote, drawn last), after which the page process is left to go quiet.
//
// Figures, per size and build (A = TOVRIN_ZAZA_APP, B = --versus-app, measured in turn):
//   - CPU seconds of the page process (WebKitWebProcess, /proc/<pid>/stat) from the release
//     until it is quiet again, paced and burst against once (target: paced ≤ 3× once);
//   - frames while the page follows the stream (a requestAnimationFrame loop): how many gaps
//     between frames exceed 50 ms after the first, p95 and worst (target: none);
//   - a key typed into the chat's edit dialog's name field (the chat's own input is disabled
//     while its reply streams), a real key press on the window's display every 200 ms through
//     the stream: from the press to the frame after its input event, median, second half and
//     worst, against the same when idle (target: ≤ 50 ms). Typing costs the page CPU of its
//     own (printed: the idle cost of one key), so the keys go into streams of their own, one
//     more paced stream at the --key-sizes (44 KB, or the largest size) and one more burst at
//     every size (not for the long-block replies), whose CPU and frames are not reported;
//   - for the burst: the time until its first text is painted and until the whole of it is,
//     against once; how many distinct paints of the growing message come before the end
//     (progressive: more than one); the longest frame gap (and the longest task, where the
//     engine reports long tasks) (target ≤ 50 ms).
// --no-keys types nothing and leaves those streams out. The keys need xdotool (Debian).
import { spawnSync } from "node:child_process";
import { clickOn, dbRows, sleep } from "../../tests/e2e/harness.mjs";
import { typeAndSend } from "../../tests/e2e/chat-session.mjs";
import { textReply } from "../../tests/e2e/fakes/openai.mjs";
import { benchOptions, messageRows, reloadPage, sizeList, startBenchApp, writeSql } from "./benchApp.mjs";
import { longBlockReply, markdownReply, streamPieces } from "./markdownReply.mjs";
import { epochNow, frameGaps, framesDone, keyLatencies, startFrames, startKeyEcho, stopFrames } from "./pageProbes.mjs";
import { fmt, median, printFigure, printLegend, quantile, summary } from "./report.mjs";
import { cpuSeconds, untilQuiet, webProcessPid } from "./webProcess.mjs";

const PIECES_PER_S = 50;
const FRAME_LIMIT_MS = 50;
const KEY_LIMIT_MS = 50;
const CPU_RATIO_LIMIT = 3;
const IDLE_KEYS = 12;
// Keys typed during a stream: one every this many milliseconds.
const KEY_INTERVAL_MS = 200;

const options = benchOptions({
  sizes: { type: "string" },
  "key-sizes": { type: "string" },
  "no-keys": { type: "boolean", default: false },
  blocks: { type: "string", default: "table,list" },
  "block-size": { type: "string", default: "40" },
});
const sizes = sizeList(options.sizes, [10, 20, 40, 44, 100]);
const blockKinds = options.blocks === "none" || options.blocks === "" ? [] : options.blocks.split(",").map((k) => k.trim());
for (const kind of blockKinds) if (kind !== "table" && kind !== "list") throw new Error(`--blocks wants table, list or none; got ${kind}`);
const [blockKb] = sizeList(options["block-size"]);
const withKeys = !options["no-keys"];
// (Without a display xdotool fails, so only whether it runs at all is asked.)
if (withKeys && spawnSync("xdotool", ["version"], { stdio: "ignore" }).error?.code === "ENOENT") {
  throw new Error("the typed keys need xdotool (scripts/setup installs it); or pass --no-keys");
}
// The paced streams typed into: 44 KB (the length the chat view's figures were first taken
// at) or, when the sizes leave it out, the largest size; --key-sizes chooses.
const keySizes = options["key-sizes"] ? sizeList(options["key-sizes"]) : [sizes.includes(44) ? 44 : sizes.at(-1)];

// The exchange every measured page starts from: the reply's code block makes the page load its
// highlighter before the measurement.
const WARM_UP = [
  ["user", "Show me a constant"],
  ["assistant", "Here it is:\n\n```typescript\nconst answer = 42;\n```\n"],
];

/** Empties the thread but for the warm-up exchange, reloads, and waits until it is drawn. */
async function freshPage(s) {
  const rows = messageRows(s.threadId, WARM_UP);
  writeSql(s.app, `DELETE FROM message_tools; DELETE FROM message_attachments; DELETE FROM messages;\n${rows.sql}`);
  // The streamed reply is the assistant bubble that is not the warm-up's.
  s.replySelector = `[data-role="assistant"]:not([data-message-id="${rows.ids.at(-1)}"])`;
  await reloadPage(s.app);
  await s.app.waitFor(() => document.querySelectorAll("[data-message-id]").length === 2 && document.querySelector('[data-role="assistant"] pre') !== null, {
    timeoutMs: 60_000,
  });
}

/** Opens the chat's edit dialog and starts the key echo on its name field; answers the key sender. */
async function openKeyField(app) {
  await clickOn(app, 'button[aria-label="Edit chat"]');
  return startKeyEcho(app, "#zaza-name");
}

/**
 * Sends a key every KEY_INTERVAL_MS with `send` until `done` settles; answers the send times.
 * The keys are a measurement's schedule, so they go by the clock.
 */
async function keysUntil(send, done) {
  let finished = false;
  done.then(
    () => (finished = true),
    () => (finished = true),
  );
  const sent = [];
  while (!finished) {
    sent.push(await send());
    const next = sent.at(-1) + KEY_INTERVAL_MS;
    await Promise.race([sleep(Math.max(0, next - epochNow())), done.catch(() => {})]);
  }
  return sent;
}

/** The key latencies of the keys sent within [from, to] (epoch ms). */
const latenciesWithin = (keys, from, to) => keys.filter((k) => k.sentAt >= from && k.sentAt <= to).map((k) => k.latencyMs);

/**
 * Streams `reply` ({text, endMark}) as `mode` ("once", "paced", "burst") into a fresh page of
 * session `s` and answers what was measured. With `keys`, the edit dialog is open and keys are
 * typed into it through the stream.
 */
async function measure(s, reply, mode, { keys: withKeyField = false } = {}) {
  const { app, fake } = s;
  await freshPage(s);
  const pieces = mode === "once" ? [reply.text] : streamPieces(reply.text);
  let release;
  const hold = new Promise((r) => (release = r));
  const scripted = { ...textReply(pieces), holdAt: 1, hold, ...(mode === "paced" ? { paceMs: 1000 / PIECES_PER_S } : { burst: true }) };
  fake.enqueue(scripted);
  await typeAndSend(app, `Walk me through the setup (${mode}, ${reply.text.length} bytes)`);
  await app.waitFor(() => document.querySelectorAll("[data-message-id]").length === 4, { timeoutMs: 60_000 });
  const send = withKeyField ? await openKeyField(app) : null;

  const pid = await webProcessPid(app.display);
  await untilQuiet(pid);
  await startFrames(app, { bubbleSelector: s.replySelector, endMark: reply.endMark });
  const cpuStart = await cpuSeconds(pid);
  const start = epochNow();
  release();

  // Paced: the pieces take their time to come; every mode gets a generous bound beyond it (a
  // burst has held a page's script thread for over half a minute).
  const boundMs = (mode === "paced" ? (pieces.length / PIECES_PER_S) * 4000 : 0) + 300_000;
  const done = framesDone(app, boundMs);
  const sentAt = send ? await keysUntil(send, done) : [];
  const doneAt = await done;
  if (doneAt === null) throw new Error(`${mode} ${reply.text.length} bytes: the end of the reply was not drawn in ${boundMs} ms`);
  const quiet = await untilQuiet(pid, { timeoutMs: 30_000 });
  const latencies = await keyLatencies(app, sentAt);
  const keys = sentAt.map((at, i) => ({ sentAt: at, latencyMs: latencies[i] }));
  const rec = await stopFrames(app);
  const gaps = frameGaps(rec.frames, start, doneAt);
  const firstText = rec.paints.find(([at, length]) => at >= start && length > 0);
  const half = start + (doneAt - start) / 2;
  return {
    cpu: quiet.cpu - cpuStart,
    quiet: quiet.quiet,
    wholeMs: doneAt - start,
    firstTextMs: firstText ? firstText[0] - start : Number.NaN,
    paintsBeforeEnd: rec.paints.filter(([at, length]) => at >= start && at < doneAt && length > 0).length,
    frames: gaps.length + 1,
    // The first gap is the frame that takes the stream's first batch: it is not counted.
    slowFrames: gaps.slice(1).filter((g) => g > FRAME_LIMIT_MS).length,
    gapP95: quantile(gaps, 0.95),
    gapWorst: Math.max(0, ...gaps),
    longestTask: rec.longTasks === null ? null : Math.max(0, ...rec.longTasks.filter(([at]) => at >= start && at <= doneAt).map(([, d]) => d)),
    keys: latenciesWithin(keys, start, doneAt),
    keysSecondHalf: latenciesWithin(keys, half, doneAt),
    pieces: pieces.length,
    sentRate: scripted.sentAt && scripted.sentAt.last > scripted.sentAt.first ? (pieces.length - 1) / ((scripted.sentAt.last - scripted.sentAt.first) / 1000) : Number.NaN,
  };
}

/** The idle floors of a session: key echo with nothing streaming, the CPU of one key, the recorder's idle cost. */
async function measureIdle(s) {
  const { app } = s;
  await freshPage(s);
  const pid = await webProcessPid(app.display);
  await untilQuiet(pid);
  await startFrames(app);
  const recStart = await cpuSeconds(pid);
  const recFrom = Date.now();
  await sleep(2000); // the recorder's idle cost is measured over a fixed time
  const recorderShare = ((await cpuSeconds(pid)) - recStart) / ((Date.now() - recFrom) / 1000);
  await stopFrames(app);
  if (!withKeys) return { keys: [], keyCpuMs: Number.NaN, recorderShare };
  const send = await openKeyField(app);
  await untilQuiet(pid);
  const cpuStart = await cpuSeconds(pid);
  const sentAt = await keysUntil(send, sleep(IDLE_KEYS * KEY_INTERVAL_MS));
  const keys = await keyLatencies(app, sentAt);
  const quiet = await untilQuiet(pid);
  return { keys, keyCpuMs: ((quiet.cpu - cpuStart) * 1000) / sentAt.length, recorderShare };
}

/** A window of `build` with the thread the measurements use. */
async function startSession(build) {
  const s = await startBenchApp(build);
  const [thread] = dbRows(s.app, "SELECT id FROM threads WHERE deleted_at IS NULL ORDER BY id");
  s.threadId = thread.id;
  return s;
}

const builds = options.builds;
printLegend(builds);
console.log(`sizes ${sizes.join(", ")} KB${blockKinds.length ? `, one-block ${blockKinds.join(" and ")} of ${blockKb} KB` : ""}; ${options.runs} run(s); pieces at ${PIECES_PER_S}/s when paced; keys typed ${withKeys ? `every ${KEY_INTERVAL_MS} ms` : "not"}`);

const sessions = [];
try {
  for (const b of builds) sessions.push(await startSession(b));

  const idle = new Map(builds.map((b) => [b.label, []]));
  for (let run = 0; run < options.runs; run++) for (const s of sessions) idle.get(s.build.label).push(await measureIdle(s));
  const idleKeys = (b) => idle.get(b.label).flatMap((i) => i.keys);
  printFigure("idle: key echo (median / worst)", builds, (b) => ({ text: `${fmt(median(idleKeys(b)))} / ${fmt(Math.max(...idleKeys(b)))} ms`, ok: null }), "the floor of the key echo");
  printFigure("idle: page CPU of one typed key", builds, (b) => ({ text: summary(idle.get(b.label).map((i) => i.keyCpuMs), " ms"), ok: null }), "(what the typed keys add)");
  printFigure("idle: page CPU with the frame recorder", builds, (b) => ({ text: summary(idle.get(b.label).map((i) => i.recorderShare * 100), " % of a core"), ok: null }), "(what the recorder adds)");

  const ratiosBySize = new Map(builds.map((b) => [b.label, []]));
  // The replies measured: the generated reply at each size, then the long-block replies.
  const cases = [
    ...sizes.map((kb) => ({ tag: `${kb} KB`, kb, reply: markdownReply(kb * 1024, 1), bySize: true, pacedKeys: withKeys && keySizes.includes(kb), burstKeys: withKeys })),
    ...blockKinds.map((kind) => ({ tag: `${blockKb} KB ${kind}`, kb: blockKb, reply: longBlockReply(kind, blockKb * 1024, 1), bySize: false, pacedKeys: false, burstKeys: false })),
  ];
  for (const { tag, kb, reply, bySize, pacedKeys, burstKeys } of cases) {
    const got = new Map(builds.map((b) => [b.label, { once: [], paced: [], burst: [], pacedKeys: [], burstKeys: [] }]));
    for (let run = 0; run < options.runs; run++) {
      const passes = [["once"], ["paced"], ["burst"]];
      if (pacedKeys) passes.push(["paced", "pacedKeys"]);
      if (burstKeys) passes.push(["burst", "burstKeys"]);
      for (const [mode, name = mode] of passes) {
        for (const [i, s] of sessions.entries()) {
          process.stderr.write(`[${s.build.label}] ${tag} ${name}, run ${run + 1}\n`);
          try {
            got.get(s.build.label)[name].push(await measure(s, reply, mode, { keys: name !== mode }));
          } catch (e) {
            // One failed measurement (a page that never drew the reply's end in time) is
            // reported and left out; the build's window is started afresh for the rest.
            console.log(`note: ${s.build.label} ${tag} ${name} failed and is left out: ${e.message.split("\n")[0]}`);
            await s.stop().catch(() => {});
            sessions[i] = await startSession(s.build);
          }
        }
      }
    }
    const all = (b, mode, key) => got.get(b.label)[mode].map((m) => m[key]);
    const cpuOnce = (b) => median(all(b, "once", "cpu"));
    const ratio = (b, mode) => median(all(b, mode, "cpu")) / cpuOnce(b);
    if (bySize) for (const b of builds) ratiosBySize.get(b.label).push([kb, ratio(b, "paced"), median(all(b, "paced", "cpu")) / kb]);
    const rows = reply.rows === undefined ? "" : `, ${reply.rows} rows in one block`;
    console.log(`-- ${tag}: ${reply.text.length} bytes${rows}, ${reply.codeBlocks} code blocks, ${reply.links} links, ${streamPieces(reply.text).length} pieces`);
    printFigure(`${tag} at ${PIECES_PER_S}/s: page CPU`, builds, (b) => ({
      text: `${summary(all(b, "paced", "cpu"), " s", 2)} = ${fmt(ratio(b, "paced"))}× once (${fmt(cpuOnce(b), 2)} s)`,
      ok: ratio(b, "paced") <= CPU_RATIO_LIMIT,
    }), `≤ ${CPU_RATIO_LIMIT}× the text shown once`);
    printFigure(`${tag} at ${PIECES_PER_S}/s: stream`, builds, (b) => {
      const m = got.get(b.label).paced;
      const wholeS = median(m.map((x) => x.wholeMs)) / 1000;
      return { text: `${fmt(wholeS)} s, sent at ${fmt(median(m.map((x) => x.sentRate)))}/s, ${fmt((median(m.map((x) => x.cpu)) / wholeS) * 100, 0)} % of a core`, ok: null };
    }, "(how it ran)");
    printFigure(`${tag} at ${PIECES_PER_S}/s: frames > ${FRAME_LIMIT_MS} ms`, builds, (b) => {
      const m = got.get(b.label).paced;
      return {
        text: `${summary(m.map((x) => x.slowFrames), "", 0)} of ${summary(m.map((x) => x.frames), "", 0)}, p95 ${fmt(median(m.map((x) => x.gapP95)), 0)}, worst ${fmt(Math.max(...m.map((x) => x.gapWorst)), 0)} ms`,
        ok: m.length > 0 && m.every((x) => x.slowFrames === 0),
      };
    }, "none but the first");
    if (pacedKeys) {
      printFigure(`${tag} at ${PIECES_PER_S}/s: key echo`, builds, (b) => {
        const m = got.get(b.label).pacedKeys;
        const keys = m.flatMap((x) => x.keys);
        return {
          text: `median ${fmt(median(keys), 0)}, 2nd half ${fmt(median(m.flatMap((x) => x.keysSecondHalf)), 0)}, worst ${fmt(Math.max(...keys), 0)} ms (${keys.length} keys; idle ${fmt(median(idleKeys(b)), 0)})`,
          ok: keys.length > 0 && Math.max(...keys) <= KEY_LIMIT_MS,
        };
      }, `≤ ${KEY_LIMIT_MS} ms (idle beside)`);
    }
    printFigure(`${tag} burst: first text / whole reply`, builds, (b) => {
      const m = got.get(b.label).burst;
      return {
        text: `${fmt(median(m.map((x) => x.firstTextMs)), 0)} / ${fmt(median(m.map((x) => x.wholeMs)), 0)} ms; once ${fmt(median(all(b, "once", "wholeMs")), 0)} ms`,
        ok: null,
      };
    }, "progressive (first text long before the whole)");
    printFigure(`${tag} burst: paints before the end`, builds, (b) => {
      const n = all(b, "burst", "paintsBeforeEnd");
      return { text: summary(n, "", 0), ok: median(n) > 1 };
    }, "more than one");
    printFigure(`${tag} burst: longest frame gap / task`, builds, (b) => {
      const m = got.get(b.label).burst;
      const task = m.map((x) => x.longestTask);
      const worst = Math.max(...m.map((x) => x.gapWorst));
      return { text: `${fmt(worst, 0)} ms / ${task.includes(null) ? "no long-task entries in this engine" : `${fmt(Math.max(...task), 0)} ms`}`, ok: m.length > 0 && worst <= FRAME_LIMIT_MS };
    }, `≤ ${FRAME_LIMIT_MS} ms`);
    printFigure(`${tag} burst: page CPU`, builds, (b) => ({
      text: `${summary(all(b, "burst", "cpu"), " s", 2)} = ${fmt(ratio(b, "burst"))}× once`,
      ok: null,
    }), "(beside once)");
    if (burstKeys) {
      printFigure(`${tag} burst: key echo`, builds, (b) => {
        const keys = got.get(b.label).burstKeys.flatMap((x) => x.keys);
        return { text: `median ${fmt(median(keys), 0)}, worst ${fmt(Math.max(...keys), 0)} ms (${keys.length} keys)`, ok: keys.length > 0 && Math.max(...keys) <= KEY_LIMIT_MS };
      }, `≤ ${KEY_LIMIT_MS} ms`);
    }
    for (const b of builds) {
      for (const [mode, ms] of Object.entries(got.get(b.label))) {
        if (mode.endsWith("Keys")) continue;
        if (ms.some((m) => !m.quiet)) console.log(`note: ${b.label} ${tag} ${mode}: the page process did not go quiet within 30 s; its CPU is counted until then`);
      }
    }
  }
  if (sizes.length > 1) {
    printFigure("paced ÷ once, by length", builds, (b) => ({ text: ratiosBySize.get(b.label).map(([kb, r]) => `${fmt(r)}× at ${kb}`).join(", "), ok: null }), `≤ ${CPU_RATIO_LIMIT}× at every size`);
    printFigure("paced CPU per KB, largest ÷ smallest", builds, (b) => {
      const r = ratiosBySize.get(b.label);
      return { text: `${fmt(r.at(-1)[2] / r[0][2], 2)}× (${fmt(r[0][2] * 1000, 0)} → ${fmt(r.at(-1)[2] * 1000, 0)} ms/KB)`, ok: null };
    }, "does not grow with length (about 1×)");
  }
} finally {
  for (const s of sessions) await s.stop();
}

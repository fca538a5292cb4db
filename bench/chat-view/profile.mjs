// Where the page's script time goes while a reply streams into the chat view, in the real
// window: JavaScriptCore's sampling profiler, switched on in the page process through its
// environment (JSC_exposeProfilersOnGlobalObject gives the page __enableSamplingProfiler and
// __dumpAndClearSamplingProfilerSamples, which writes the samples as JSON to a temporary file
// named after its argument), samples the script thread's stack every --interval microseconds
// while script runs, from the release of the reply until the page is quiet after its end.
//
//   TOVRIN_ZAZA_APP=build/tovrin-zaza node bench/chat-view/profile.mjs \
//       [--versus-app OTHER/tovrin-zaza] [--size 44] [--mode paced|burst] [--top 20]
//       [--interval 500] [--keep DIR]
//
// The reply, its pieces and the pace are stream.mjs's (markdownReply.mjs, 50 pieces a second).
// Printed per build: the page process's CPU, the sampled script time, the script time split by
// the task each sample ran in (its outermost frame: a network read, the batching timer, a frame
// callback, ...), and the functions with the most samples, by their own time and with their
// callees. A sample is script time only: style, layout and paint outside script are in the CPU
// figure and not in the samples. The names are the built page's; a build made with
// `npm run build -- --minify false` keeps the source's names. --keep DIR keeps the raw samples
// (JSC's JSON) there.
import { readdir, readFile, rm, copyFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { dbRows } from "../../tests/e2e/harness.mjs";
import { typeAndSend } from "../../tests/e2e/chat-session.mjs";
import { textReply } from "../../tests/e2e/fakes/openai.mjs";
import { benchOptions, messageRows, reloadPage, startBenchApp, writeSql } from "./benchApp.mjs";
import { markdownReply, streamPieces } from "./markdownReply.mjs";
import { epochNow, framesDone, startFrames, stopFrames } from "./pageProbes.mjs";
import { fmt, printLegend } from "./report.mjs";
import { cpuSeconds, untilQuiet, webProcessPid } from "./webProcess.mjs";

const PIECES_PER_S = 50;

const options = benchOptions({
  size: { type: "string", default: "44" },
  mode: { type: "string", default: "paced" },
  top: { type: "string", default: "20" },
  interval: { type: "string", default: "500" },
  keep: { type: "string" },
});
const kb = Number(options.size);
const top = Number.parseInt(options.top, 10);
if (!["paced", "burst"].includes(options.mode)) throw new Error(`--mode wants paced or burst, got ${options.mode}`);

const WARM_UP = [
  ["user", "Show me a constant"],
  ["assistant", "Here it is:\n\n```typescript\nconst answer = 42;\n```\n"],
];

/** The samples of one streamed reply in a fresh page of session `s`: {cpu, wholeMs, json}. */
async function profileReply(s, reply) {
  const { app, fake } = s;
  const rows = messageRows(s.threadId, WARM_UP);
  writeSql(app, `DELETE FROM message_tools; DELETE FROM message_attachments; DELETE FROM messages;\n${rows.sql}`);
  const replySelector = `[data-role="assistant"]:not([data-message-id="${rows.ids.at(-1)}"])`;
  await reloadPage(app);
  await app.waitFor(() => document.querySelectorAll("[data-message-id]").length === 2 && document.querySelector('[data-role="assistant"] pre') !== null, {
    timeoutMs: 60_000,
  });
  const pieces = streamPieces(reply.text);
  let release;
  const hold = new Promise((r) => (release = r));
  fake.enqueue({ ...textReply(pieces), holdAt: 1, hold, ...(options.mode === "paced" ? { paceMs: 1000 / PIECES_PER_S } : { burst: true }) });
  await typeAndSend(app, `Walk me through the setup (${options.mode}, ${reply.text.length} bytes)`);
  await app.waitFor(() => document.querySelectorAll("[data-message-id]").length === 4, { timeoutMs: 60_000 });
  const pid = await webProcessPid(app.display);
  await untilQuiet(pid);
  await startFrames(app, { bubbleSelector: replySelector, endMark: reply.endMark });
  await app.executeScript("__enableSamplingProfiler();");
  const cpuStart = await cpuSeconds(pid);
  const start = epochNow();
  release();
  const doneAt = await framesDone(app, (pieces.length / PIECES_PER_S) * 4000 + 300_000);
  if (doneAt === null) throw new Error("the end of the reply was not drawn");
  const quiet = await untilQuiet(pid, { timeoutMs: 30_000 });
  const prefix = `tz-jsc-samples-${process.pid}-${s.build.label}`;
  await app.executeScript("__disableSamplingProfiler(); __dumpAndClearSamplingProfilerSamples(arguments[0]);", [prefix]);
  await stopFrames(app);
  // The page and this program share the machine's temporary folder.
  const files = (await readdir(os.tmpdir())).filter((f) => f.startsWith(`${prefix}-`));
  if (files.length !== 1) throw new Error(`expected one sample file ${prefix}-* in ${os.tmpdir()}, found ${files.length}`);
  const file = path.join(os.tmpdir(), files[0]);
  const json = JSON.parse(await readFile(file, "utf8"));
  if (options.keep) await copyFile(file, path.join(options.keep, `${s.build.label}-${options.mode}-${kb}kb.json`));
  await rm(file);
  return { cpu: quiet.cpu - cpuStart, wholeMs: doneAt - start, json };
}

/**
 * A frame's name as printed: its function name and where it is defined (file:line), or, for
 * the engine's own code, the kind of code it is.
 */
function frameName(frame, urls) {
  const name = frame.name || "(anonymous)";
  const url = urls.get(frame.sourceID);
  if (!url) return `${name} [${frame.category === "Host" ? "native" : "engine"}]`;
  return `${name} ${url.split("/").at(-1)}:${frame.line}`;
}

/** Counts samples per key, answering the `n` largest as [key, count] (largest first). */
function largest(counts, n) {
  return [...counts.entries()].sort((a, b) => b[1] - a[1]).slice(0, n);
}

function report(label, { cpu, wholeMs, json }) {
  const intervalMs = Number(options.interval) / 1000;
  const traces = json.traces.filter((t) => t.frames.length > 0);
  const urls = new Map(json.sources.map((src) => [src.sourceID, src.url ?? src.sourceURL]));
  const ms = (n) => `${fmt(n * intervalMs, 0)} ms`;
  console.log(`== ${label}: ${kb} KB ${options.mode}: page CPU ${fmt(cpu, 2)} s over ${fmt(wholeMs / 1000, 1)} s; ${traces.length} samples = ${ms(traces.length)} of script`);
  const byTask = new Map();
  const self = new Map();
  const inclusive = new Map();
  for (const t of traces) {
    // Frames are innermost first.
    const names = t.frames.map((f) => frameName(f, urls));
    const task = names.at(-1);
    byTask.set(task, (byTask.get(task) ?? 0) + 1);
    self.set(names[0], (self.get(names[0]) ?? 0) + 1);
    for (const n of new Set(names)) inclusive.set(n, (inclusive.get(n) ?? 0) + 1);
  }
  const share = (n) => `${fmt((n / traces.length) * 100, 1).padStart(5)} %  ${ms(n).padStart(8)}`;
  console.log("  by task (outermost frame):");
  for (const [k, n] of largest(byTask, top)) console.log(`    ${share(n)}  ${k}`);
  console.log("  own time:");
  for (const [k, n] of largest(self, top)) console.log(`    ${share(n)}  ${k}`);
  console.log("  with callees:");
  for (const [k, n] of largest(inclusive, top)) console.log(`    ${share(n)}  ${k}`);
}

printLegend(options.builds);
const reply = markdownReply(kb * 1024, 1);
for (const build of options.builds) {
  const s = await startBenchApp(build, { JSC_exposeProfilersOnGlobalObject: "1", JSC_sampleInterval: options.interval });
  try {
    s.threadId = dbRows(s.app, "SELECT id FROM threads WHERE deleted_at IS NULL ORDER BY id")[0].id;
    report(build.label, await profileReply(s, reply));
  } finally {
    await s.stop();
  }
}

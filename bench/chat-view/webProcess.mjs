// The page's process of a window under measurement, read from /proc: which process it is
// (the WebKitWebProcess among this program's descendants, node → dbus-run-session →
// WebKitWebDriver → tovrin-zaza → WebKitWebProcess, whose environment names the window's X
// display, so that two windows running side by side are told apart), its CPU time (user +
// system, all threads) and its memory (proportional set size). A reload may start a new page
// process, so callers find it again before each measurement.
import { readFile } from "node:fs/promises";
import { childrenOf, sleep } from "../../tests/e2e/harness.mjs";

// Clock ticks per second of /proc/<pid>/stat (USER_HZ, 100 on Linux for every architecture
// this runs on).
const TICKS_PER_S = 100;

async function descendants(pid) {
  const found = [];
  const queue = [pid];
  while (queue.length > 0) {
    for (const child of await childrenOf(queue.shift())) {
      found.push(child);
      queue.push(child.pid);
    }
  }
  return found;
}

/**
 * The pid of the page process of the window on X display `display` (":N"), waited for (at most
 * `timeoutMs`); throws when there is none or more than one.
 */
export async function webProcessPid(display, timeoutMs = 30_000) {
  const until = Date.now() + timeoutMs;
  const wanted = `\0DISPLAY=${display}\0`;
  for (;;) {
    const pages = [];
    for (const p of await descendants(process.pid)) {
      if (!p.name.startsWith("WebKitWebProces")) continue;
      const env = await readFile(`/proc/${p.pid}/environ`, "latin1").catch(() => "");
      if (`\0${env}`.includes(wanted)) pages.push(p.pid);
    }
    if (pages.length === 1) return pages[0];
    if (Date.now() > until) throw new Error(`expected one page process on display ${display}, found ${pages.length}`);
    await sleep(100);
  }
}

/** CPU seconds (user + system) the process has used so far. */
export async function cpuSeconds(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8");
  // Fields after the command name's closing parenthesis start at field 3; utime is field 14.
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_S;
}

/** The process's proportional set size in MB (from smaps_rollup). */
export async function pssMb(pid) {
  const rollup = await readFile(`/proc/${pid}/smaps_rollup`, "utf8");
  const m = /^Pss:\s+(\d+) kB/m.exec(rollup);
  if (!m) throw new Error(`no Pss line in /proc/${pid}/smaps_rollup`);
  return Number(m[1]) / 1024;
}

/**
 * Waits until the process is quiet: its CPU use over a window of `windowMs` stays below
 * `busyShare` of a core (at most `timeoutMs`). This measures a settle over time, so it reads
 * the clock in fixed windows; it answers {cpu, quiet}: the CPU seconds at the end and whether
 * it did settle.
 */
export async function untilQuiet(pid, { windowMs = 300, busyShare = 0.03, timeoutMs = 15_000 } = {}) {
  const until = Date.now() + timeoutMs;
  let before = await cpuSeconds(pid);
  for (;;) {
    const start = Date.now();
    await sleep(windowMs); // a settle is measured over time: one window of the clock
    const after = await cpuSeconds(pid);
    const share = (after - before) / ((Date.now() - start) / 1000);
    if (share < busyShare) return { cpu: after, quiet: true };
    if (Date.now() > until) return { cpu: after, quiet: false };
    before = after;
  }
}

/**
 * Waits until the process's PSS stops changing: two readings `windowMs` apart differ by less
 * than `slackMb` (at most `timeoutMs`). A settle measured over time, as untilQuiet. Answers
 * {mb, settled}.
 */
export async function settledPss(pid, { windowMs = 1000, slackMb = 2, timeoutMs = 20_000 } = {}) {
  const until = Date.now() + timeoutMs;
  let last = await pssMb(pid);
  for (;;) {
    await sleep(windowMs); // a settle is measured over time: one window of the clock
    const now = await pssMb(pid);
    if (Math.abs(now - last) < slackMb) return { mb: now, settled: true };
    if (Date.now() > until) return { mb: now, settled: false };
    last = now;
  }
}

// A page whose web process keeps ending: the window reloads it a few times, backing off, and
// then stops and shows a native message in place of the page, while the application keeps
// running. The page's process (the WebKitWebProcess child of the application) is killed from
// here each time the page has been drawn again. Runs without automation, as a user starts it.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { appPath, childrenOf, eventually, isolatedEnv, startXvfb, stopProcess } from "./harness.mjs";

// Reloads the shell allows within its window before it gives up.
const RELOADS = 3;
const WAIT_MS = 90_000;

let xvfb;
before(async () => {
  xvfb = await startXvfb();
});
after(async () => stopProcess(xvfb?.child));

const count = (text, pattern) => (text.match(new RegExp(pattern.source, "g")) ?? []).length;

test("a web process that keeps crashing is reloaded a few times, then the window shows a message", async () => {
  const base = await mkdtemp(path.join(os.tmpdir(), "tz-e2e-crashes-"));
  const dirs = {
    home: path.join(base, "home"),
    config: path.join(base, "config"),
    data: path.join(base, "data"),
    cache: path.join(base, "cache"),
    runtime: path.join(base, "runtime"),
  };
  for (const d of Object.values(dirs)) await mkdir(d, { recursive: true, mode: 0o700 });
  const child = spawn(appPath(), [], {
    env: isolatedEnv(dirs, { DISPLAY: `:${xvfb.display}` }),
    stdio: ["ignore", "ignore", "pipe"],
    detached: true,
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const read = () => stderr;
  const until = async (what, accept) => {
    const seen = await eventually(read, (text) => accept(text) || child.exitCode !== null, WAIT_MS);
    assert.equal(child.exitCode, null, `the application ended while waiting for ${what}:\n${seen}`);
    assert.ok(accept(seen), `no ${what} within ${WAIT_MS} ms:\n${seen}`);
  };
  const ready = /INFO  shell\] page ready: interface drawn at /;
  const reloading = /ERROR shell\] the page's web process crashed; reloading in \d+ ms/;
  const givenUp = /ERROR shell\] the page's web process crashed; it ended 4 times within 60 s, so the page is not reloaded again/;
  const killed = new Set();
  const killPage = async () => {
    const pages = await eventually(
      async () => (await childrenOf(child.pid)).filter((c) => c.name.startsWith("WebKitWebProces") && !killed.has(c.pid)),
      (found) => found.length > 0,
      WAIT_MS,
    );
    assert.ok(pages.length > 0, `no web process under the application:\n${stderr}`);
    for (const page of pages) {
      killed.add(page.pid);
      process.kill(page.pid, "SIGKILL");
    }
  };
  try {
    await until("first page ready record", (text) => count(text, ready) >= 1);
    // Each drawn page is killed until the shell gives up. On a loaded machine a redraw may take
    // long enough for an early crash to leave the shell's window, so more than RELOADS kills
    // may be needed; the exact policy is the restart limiter's unit test.
    for (let crash = 1; !givenUp.test(stderr); crash++) {
      assert.ok(crash <= 4 * (RELOADS + 1), `still reloading after ${crash - 1} crashes:\n${stderr}`);
      await killPage();
      await until(`the outcome of crash ${crash}`, (text) => count(text, reloading) >= crash || givenUp.test(text));
      if (givenUp.test(stderr)) break;
      await until(`page ready record after reload ${crash}`, (text) => count(text, ready) >= crash + 1);
    }
    await until("message in the window", (text) => /INFO  shell\] window main shows the message in place of the page: /.test(text));

    assert.match(stderr, /shows the message in place of the page: The interface could not be shown\.[\s\S]*standard error/);
    const delays = [...stderr.matchAll(/reloading in (\d+) ms/g)].map((m) => Number(m[1]));
    assert.ok(delays.length >= RELOADS, `${delays.length} reloads before giving up`);
    // The back-off series; how far along it each reload is depends on how fast the pages came.
    assert.equal(delays[0], 500);
    assert.ok(delays.every((d) => [500, 1000, 2000].includes(d)), `delays ${delays}`);
    assert.equal(count(stderr, ready), delays.length + 1, "a page was drawn again after giving up");
    assert.equal(child.exitCode, null, "the application ended instead of showing the message");
  } finally {
    child.removeAllListeners("exit");
    await stopProcess(child);
    await rm(base, { recursive: true, force: true });
  }
});

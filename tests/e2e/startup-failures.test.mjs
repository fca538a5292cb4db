// Start-up failures seen from outside: each ends with a clear message and the documented
// exit status, or (for the index directory and unknown arguments) lets the start go on.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { appPath, isolatedEnv, startApp, startXvfb, stopProcess } from "./harness.mjs";

async function tempDirs() {
  const base = await mkdtemp(path.join(os.tmpdir(), "tz-e2e-fail-"));
  const dirs = {
    base,
    home: path.join(base, "home"),
    config: path.join(base, "home", ".config"),
    data: path.join(base, "home", ".local", "share"),
    cache: path.join(base, "home", ".cache"),
    runtime: path.join(base, "runtime"),
  };
  for (const [k, d] of Object.entries(dirs)) if (k !== "base") await mkdir(d, { recursive: true, mode: 0o700 });
  return dirs;
}

// Runs the application to its end (bounded) and returns its status and standard error.
function runToEnd(env, args = [], timeoutMs = 30_000) {
  return new Promise((resolve, reject) => {
    const child = spawn(appPath(), args, { env, stdio: ["ignore", "ignore", "pipe"], detached: true });
    let stderr = "";
    child.stderr.on("data", (d) => (stderr += d));
    const timer = setTimeout(() => {
      process.kill(-child.pid, "SIGKILL");
      reject(new Error(`the application did not end within ${timeoutMs} ms:\n${stderr}`));
    }, timeoutMs);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stderr });
    });
  });
}

let xvfb;
before(async () => {
  xvfb = await startXvfb();
});
after(async () => stopProcess(xvfb?.child));

test("without a display the application exits with 101 and says why", async () => {
  const dirs = await tempDirs();
  try {
    const unset = await runToEnd(isolatedEnv(dirs));
    assert.equal(unset.code, 101, unset.stderr);
    assert.match(unset.stderr, /error while running the application: cannot open display \(neither DISPLAY nor WAYLAND_DISPLAY is set\)/);
    const broken = await runToEnd(isolatedEnv(dirs, { DISPLAY: ":31999" }));
    assert.equal(broken.code, 101, broken.stderr);
    assert.match(broken.stderr, /cannot open display \(DISPLAY=:31999\)/);
  } finally {
    await rm(dirs.base, { recursive: true, force: true });
  }
});

test("an unknown argument is ignored with a warning and the start goes on", async () => {
  const dirs = await tempDirs();
  const child = spawn(appPath(), ["--bogus", "/tmp/notes.md"], {
    env: isolatedEnv(dirs, { DISPLAY: `:${xvfb.display}` }),
    stdio: ["ignore", "ignore", "pipe"],
    detached: true,
  });
  try {
    let stderr = "";
    // The set-up hook's record comes after the window exists: the start went on.
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no start within 60 s:\n${stderr}`)), 60_000);
      child.stderr.on("data", (d) => {
        stderr += d;
        if (/Created base index directory/.test(stderr)) {
          clearTimeout(timer);
          resolve();
        }
      });
      child.on("exit", (code) => {
        clearTimeout(timer);
        reject(new Error(`the application ended with ${code}:\n${stderr}`));
      });
    });
    assert.match(stderr, /WARN  tovrin_zaza_lib\] ignoring the unknown command-line argument '--bogus'/);
    assert.match(stderr, /WARN  tovrin_zaza_lib\] ignoring the unknown command-line argument '\/tmp\/notes\.md'/);
  } finally {
    child.removeAllListeners("exit");
    await stopProcess(child);
    await rm(dirs.base, { recursive: true, force: true });
  }
});

test("a configuration directory that cannot be created stops the start with 101", async () => {
  const dirs = await tempDirs();
  try {
    const blocker = path.join(dirs.base, "a-file");
    await writeFile(blocker, "x");
    const r = await runToEnd(isolatedEnv(dirs, { DISPLAY: `:${xvfb.display}`, XDG_CONFIG_HOME: path.join(blocker, "config") }));
    assert.equal(r.code, 101, r.stderr);
    assert.match(r.stderr, /error while running the application: plug-in sql failed to initialise: /);
  } finally {
    await rm(dirs.base, { recursive: true, force: true });
  }
});

test("a data directory that cannot be created is logged and the window still works", async () => {
  const base = await mkdtemp(path.join(os.tmpdir(), "tz-e2e-data-"));
  const blocker = path.join(base, "a-file");
  await writeFile(blocker, "x");
  const app = await startApp({ env: { XDG_DATA_HOME: path.join(blocker, "share") } });
  try {
    await app.waitFor(() => document.getElementById("root")?.childElementCount > 0, { timeoutMs: 20_000 });
    const r = await app.invoke("no_such_command");
    assert.equal(r.error, "Command no_such_command not found");
    const log = app.log.join("");
    assert.match(log, /ERROR tovrin_zaza_lib\] Failed to create base index directory .*a-file\/share\/com\.tovrin\.zaza\/docs_indices: /);
    assert.match(log, /The page's local storage will not be kept after this run/);
  } finally {
    await app.stop();
    await rm(base, { recursive: true, force: true });
  }
});

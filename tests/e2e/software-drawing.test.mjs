// Drawing without GPU compositing (forced here with LIBGL_ALWAYS_SOFTWARE, as on a machine
// without a GPU): the page is drawn and reports itself ready, the application's own process
// never loads a GL driver, and the page's process, which does use EGL, inherits none of the
// switches that kept GL out of the application's process. Runs without automation, since
// automation keeps WebKit's own compositing policy.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { appPath, childrenOf, isolatedEnv, startXvfb, stopProcess } from "./harness.mjs";

let xvfb;
before(async () => {
  xvfb = await startXvfb();
});
after(async () => stopProcess(xvfb?.child));

test("without compositing the page is drawn, and GL stays out of the application's own process", async () => {
  const base = await mkdtemp(path.join(os.tmpdir(), "tz-e2e-swdraw-"));
  const dirs = {
    home: path.join(base, "home"),
    config: path.join(base, "config"),
    data: path.join(base, "data"),
    cache: path.join(base, "cache"),
    runtime: path.join(base, "runtime"),
  };
  for (const d of Object.values(dirs)) await mkdir(d, { recursive: true, mode: 0o700 });
  const child = spawn(appPath(), [], {
    env: isolatedEnv(dirs, { DISPLAY: `:${xvfb.display}`, LIBGL_ALWAYS_SOFTWARE: "1" }),
    stdio: ["ignore", "ignore", "pipe"],
    detached: true,
  });
  try {
    let stderr = "";
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no page ready record within 90 s:\n${stderr}`)), 90_000);
      child.stderr.on("data", (d) => {
        stderr += d;
        if (/INFO  shell\] page ready: interface drawn at /.test(stderr)) {
          clearTimeout(timer);
          resolve();
        }
      });
      child.on("exit", (code) => {
        clearTimeout(timer);
        reject(new Error(`the application ended with ${code}:\n${stderr}`));
      });
    });
    assert.match(stderr, /DEBUG shell\] LIBGL_ALWAYS_SOFTWARE is set: drawing the page without GPU compositing/);
    assert.match(stderr, /DEBUG shell\] GL is not used in this process/);

    const maps = await readFile(`/proc/${child.pid}/maps`, "utf8");
    const gl = maps.split("\n").filter((l) => /\/dri\/|libLLVM|libEGL_mesa|libGLX_mesa/.test(l));
    assert.deepEqual(gl, [], "the application's process maps a GL driver");

    const pages = (await childrenOf(child.pid)).filter((c) => c.name.startsWith("WebKitWebProces"));
    assert.ok(pages.length > 0, "no web process found under the application");
    for (const page of pages) {
      const environ = (await readFile(`/proc/${page.pid}/environ`, "utf8")).split("\0");
      const leaked = environ.filter((v) => v.startsWith("GDK_GL=") || v.startsWith("__EGL_VENDOR_LIBRARY_DIRS="));
      assert.deepEqual(leaked, [], "the page's process inherited a switch meant for the application's process");
    }
  } finally {
    child.removeAllListeners("exit");
    await stopProcess(child);
    await rm(base, { recursive: true, force: true });
  }
});

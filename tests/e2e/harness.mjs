// End-to-end harness: runs the real application window under a private X server and drives
// it through WebKitWebDriver.
//
//   const app = await startApp({ env: { TOVRIN_ZAZA_OPENAI_BASE_URL: "http://127.0.0.1:4010/v1" } });
//   try {
//     await app.waitFor(() => document.readyState === "complete");
//     const r = await app.invoke("index_files", { pathStr: "/tmp" });   // {ok, value} | {ok: false, error}
//   } finally {
//     await app.stop();
//   }
//
// Each startApp() gets its own Xvfb display (chosen by the server, -displayfd), its own
// WebKitWebDriver on a free loopback port, its own session bus (dbus-run-session) and a
// fresh temporary HOME with XDG directories inside it, so several tests can run at once.
// Everything it starts runs in process groups of its own and is stopped by process id in
// stop(), which is safe to call twice and also runs at process exit.
//
// The application's path comes from TOVRIN_ZAZA_APP (set by tests/e2e/CMakeLists.txt), or
// build/tovrin-zaza in the repository.
import { execFileSync, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "..", "..");
export const artifactsDir = path.join(here, "artifacts");
export const APP_ORIGIN = "tovrin://localhost";

// Bounds on every wait, so that a test never hangs.
const START_TIMEOUT_MS = 60_000;  // generous: CI runs many tests at once
const COMMAND_TIMEOUT_MS = 60_000;

// The application's environment with the directories of `dirs` (home, config, data, cache,
// runtime) and nothing else inherited but PATH.
export function isolatedEnv(dirs, extra = {}) {
  return {
    PATH: process.env.PATH,
    LANG: "C.UTF-8",
    HOME: dirs.home,
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
    SHELL: "/bin/sh",
    NO_AT_BRIDGE: "1",
    GDK_BACKEND: "x11",
    TOVRIN_ZAZA_LOG_STYLE: "never",
    ...extra,
  };
}

export function appPath() {
  const p = process.env.TOVRIN_ZAZA_APP || path.join(repoRoot, "build", "tovrin-zaza");
  if (!existsSync(p)) throw new Error(`application not found at ${p} (set TOVRIN_ZAZA_APP)`);
  return p;
}

const running = new Set();
process.on("exit", () => {
  for (const child of running) killGroup(child, "SIGKILL");
});
// An interrupted run (Ctrl-C, a test runner's time-out) still stops what it started.
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.once(signal, () => {
    for (const child of running) killGroup(child, "SIGKILL");
    process.exit(128 + (signal === "SIGINT" ? 2 : signal === "SIGTERM" ? 15 : 1));
  });
}

function killGroup(child, signal) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  try {
    process.kill(-child.pid, signal);
  } catch {
    try {
      child.kill(signal);
    } catch {
      /* already gone */
    }
  }
}

export function startProcess(command, args, options) {
  const child = spawn(command, args, { detached: true, ...options });
  running.add(child);
  child.on("exit", () => running.delete(child));
  return child;
}

export async function stopProcess(child, graceMs = 3000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once("exit", resolve));
  killGroup(child, "SIGTERM");
  const timer = setTimeout(() => killGroup(child, "SIGKILL"), graceMs);
  await exited;
  clearTimeout(timer);
}

// Starts Xvfb and resolves with its display number once it accepts clients.
export async function startXvfb(log = []) {
  const child = startProcess("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  child.stdio[2].on("data", (d) => log.push(`[Xvfb] ${d}`));
  const display = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("Xvfb did not report a display in time")), START_TIMEOUT_MS);
    child.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) {
        clearTimeout(timer);
        resolve(Number.parseInt(text, 10));
      }
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb exited (${code}) before it was ready`));
    });
  });
  return { child, display };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function sleep(ms) {
  await new Promise((r) => setTimeout(r, ms));
}

class WebDriverError extends Error {
  constructor(status, body) {
    super(`WebDriver ${status}: ${body?.value?.error ?? ""} ${body?.value?.message ?? JSON.stringify(body)}`);
    this.status = status;
    this.body = body;
  }
}

async function request(base, method, route, body) {
  const res = await fetch(base + route, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(COMMAND_TIMEOUT_MS),
  });
  const text = await res.text();
  let json;
  try {
    json = text ? JSON.parse(text) : {};
  } catch {
    json = { value: { message: text } };
  }
  if (!res.ok) throw new WebDriverError(res.status, json);
  return json.value;
}

// The key under which WebDriver answers an element reference.
export const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

/** The element `value` finds (`using`: "css selector" or "xpath"), waited for (at most `timeoutMs`). */
export async function waitForElement(app, using, value, timeoutMs = 10_000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    try {
      const found = await app.webdriver("POST", "/element", { using, value });
      return found[ELEMENT_KEY];
    } catch (e) {
      if (Date.now() > until) throw new Error(`no element ${value}: ${e.message}`);
      await sleep(100);
    }
  }
}

/**
 * Clicks the element, retrying (at most `timeoutMs`) while the page still settles: an overlay
 * that is closing covers it, or the dialog holding it is still opening.
 */
export async function clickElement(app, el, timeoutMs = 5000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    try {
      return await app.webdriver("POST", `/element/${el}/click`, {});
    } catch (e) {
      const settling = ["element click intercepted", "element not interactable"].includes(e.body?.value?.error);
      if (!settling || Date.now() > until) throw e;
      await sleep(100);
    }
  }
}

/** Rows of the application's database file, read with the sqlite3 program. */
export function dbRows(app, sql) {
  const file = path.join(app.dirs.config, "com.tovrin.zaza", "tovrin_zaza.db");
  const out = execFileSync("sqlite3", ["-json", file, sql], { encoding: "utf8", timeout: 10_000 });
  return out.trim() ? JSON.parse(out) : [];
}

/** Polls `read` until `accept` holds for its value (at most `timeoutMs`); returns the last value. */
export async function eventually(read, accept, timeoutMs = 10_000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await read();
    if (accept(value) || Date.now() > until) return value;
    await sleep(100);
  }
}

// Starts the application and a WebDriver session on its window. `env` adds variables to the
// application's environment; `home` names a directory to use (and keep) instead of a fresh
// temporary one.
export async function startApp({ env = {}, home } = {}) {
  const log = [];
  const base = home ?? (await mkdtemp(path.join(os.tmpdir(), "tz-e2e-")));
  const dirs = {
    home: path.join(base, "home"),
    config: path.join(base, "home", ".config"),
    data: path.join(base, "home", ".local", "share"),
    cache: path.join(base, "home", ".cache"),
    runtime: path.join(base, "runtime"),
  };
  for (const d of Object.values(dirs)) await mkdir(d, { recursive: true, mode: 0o700 });

  const stopped = { value: false };
  let xvfb, driver, sessionId, port;
  const app = {
    dirs,
    log,
    get display() {
      return xvfb ? `:${xvfb.display}` : undefined;
    },
    get sessionId() {
      return sessionId;
    },
  };

  const stopAll = async () => {
    if (stopped.value) return;
    stopped.value = true;
    if (sessionId) {
      await request(`http://127.0.0.1:${port}`, "DELETE", `/session/${sessionId}`).catch(() => {});
      sessionId = undefined;
    }
    await stopProcess(driver);
    await stopProcess(xvfb?.child);
    if (!home) await rm(base, { recursive: true, force: true }).catch(() => {});
  };

  try {
    xvfb = await startXvfb(log);
    port = await freePort();
    const childEnv = isolatedEnv(dirs, { DISPLAY: `:${xvfb.display}`, ...env });
    driver = startProcess(
      "dbus-run-session",
      ["--", "WebKitWebDriver", `--port=${port}`, "--host=127.0.0.1"],
      { env: childEnv, cwd: dirs.home, stdio: ["ignore", "pipe", "pipe"] },
    );
    driver.stdout.on("data", (d) => log.push(String(d)));
    driver.stderr.on("data", (d) => log.push(String(d)));
    const wd = `http://127.0.0.1:${port}`;

    const deadline = Date.now() + START_TIMEOUT_MS;
    for (;;) {
      if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited:\n${log.join("")}`);
      try {
        const status = await request(wd, "GET", "/status");
        if (status?.ready) break;
      } catch {
        /* not listening yet */
      }
      if (Date.now() > deadline) throw new Error("WebKitWebDriver did not become ready");
      await sleep(100);
    }

    const newSession = async () => {
      const value = await request(wd, "POST", "/session", {
        capabilities: {
          alwaysMatch: { "webkitgtk:browserOptions": { binary: appPath(), args: ["--automation"] } },
        },
      });
      sessionId = value.sessionId;
    };
    await newSession();

    const s = (method, route, body) => request(wd, method, `/session/${sessionId}${route}`, body);
    Object.assign(app, {
      webdriver: s,
      navigate: (url) => s("POST", "/url", { url: url.includes("://") ? url : APP_ORIGIN + url }),
      url: () => s("GET", "/url"),
      title: () => s("GET", "/title"),
      windowRect: () => s("GET", "/window/rect"),
      executeScript: (script, args = []) => s("POST", "/execute/sync", { script, args }),
      executeAsyncScript: (script, args = []) => s("POST", "/execute/async", { script, args }),
      findElement: async (css) => (await s("POST", "/element", { using: "css selector", value: css }))[ELEMENT_KEY],
      text: (element) => s("GET", `/element/${element}/text`),
      screenshot: () => s("GET", "/screenshot"),
      // Calls the command bridge as the front end does; resolves with {ok: true, value} or
      // {ok: false, error, errorType} (errorType: typeof the rejection value).
      invoke: (cmd, args = {}) =>
        s("POST", "/execute/async", {
          script: `const done = arguments[arguments.length - 1];
            window.webkit.messageHandlers.ipc.postMessage({cmd: arguments[0], args: arguments[1]})
              .then((value) => done({ok: true, value: value === undefined ? null : value}),
                    (e) => done({ok: false, error: typeof e === "string" ? e : String(e && e.message !== undefined ? e.message : e),
                                 errorType: typeof e}));`,
          args: [cmd, args],
        }),
      // Polls `fn` (a function source run in the page) until it returns a truthy value.
      waitFor: async (fn, { timeoutMs = 10_000, args = [] } = {}) => {
        const until = Date.now() + timeoutMs;
        for (;;) {
          const v = await s("POST", "/execute/sync", { script: `return (${fn})(...arguments);`, args }).catch(() => null);
          if (v) return v;
          if (Date.now() > until) throw new Error(`condition not met in ${timeoutMs} ms: ${fn}`);
          await sleep(100);
        }
      },
      // Saves a PNG of the window under tests/e2e/artifacts/<name>.png.
      saveScreenshot: async (name) => {
        const png = Buffer.from(await app.screenshot(), "base64");
        await mkdir(artifactsDir, { recursive: true });
        const file = path.join(artifactsDir, `${name}.png`);
        await writeFile(file, png);
        return file;
      },
      // Ends the application and starts it again with the same HOME and environment.
      restart: async () => {
        await request(wd, "DELETE", `/session/${sessionId}`).catch(() => {});
        sessionId = undefined;
        await newSession();
      },
      stop: stopAll,
    });
    return app;
  } catch (e) {
    await stopAll();
    e.message += `\n--- harness log ---\n${log.join("")}`;
    throw e;
  }
}

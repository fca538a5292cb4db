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
import { mkdir, mkdtemp, readFile, readdir, readlink, rm, writeFile } from "node:fs/promises";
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
// The default bound on waiting for what a test reads (an element, a condition in the page, a
// row): long enough for a page on a machine that runs every test at once.
const WAIT_MS = 30_000;

// Every address the application would otherwise take from its public defaults: a closed
// loopback port, so that a test which starts no fake for a provider or the catalogue gets a
// refused connection at once and never reaches the network. A test's own fakes override them.
const CLOSED = "http://127.0.0.1:9";
const NO_ENDPOINTS = {
  TOVRIN_ZAZA_OPENAI_BASE_URL: `${CLOSED}/v1`,
  TOVRIN_ZAZA_ANTHROPIC_BASE_URL: CLOSED,
  TOVRIN_ZAZA_GEMINI_BASE_URL: CLOSED,
  TOVRIN_ZAZA_CATALOGUE_URL: `${CLOSED}/ai.json`,
};

// The application's environment with the directories of `dirs` (home, config, data, cache,
// runtime), the endpoints above and nothing else inherited but PATH.
export function isolatedEnv(dirs, extra = {}) {
  return {
    ...NO_ENDPOINTS,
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

// Who listens on 127.0.0.1:`port`: {ours} when a process of group `pgid` holds the listening
// socket, {others} when another program does, neither while nobody listens. Read from /proc
// (the socket's inode in /proc/net/tcp, then the descriptors of the group's processes). A port
// picked free may be taken by another program before the driver binds it, and the driver does
// not exit when its bind fails, so the harness checks who answers before it talks to them.
async function listenersOf(port, pgid) {
  const tcp = await readFile("/proc/net/tcp", "utf8").catch(() => "");
  const wanted = `0100007F:${port.toString(16).toUpperCase().padStart(4, "0")}`;
  const inodes = new Set();
  for (const line of tcp.split("\n").slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f[1] === wanted && f[3] === "0A") inodes.add(`socket:[${f[9]}]`);
  }
  if (inodes.size === 0) return { ours: false, others: false };
  for (const pid of await readdir("/proc").catch(() => [])) {
    if (!/^\d+$/.test(pid)) continue;
    const stat = await readFile(`/proc/${pid}/stat`, "utf8").catch(() => "");
    // Field 5 (the process group), counted after the command name's closing parenthesis.
    if (Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[2]) !== pgid) continue;
    for (const fd of await readdir(`/proc/${pid}/fd`).catch(() => [])) {
      if (inodes.has(await readlink(`/proc/${pid}/fd/${fd}`).catch(() => ""))) return { ours: true, others: false };
    }
  }
  return { ours: false, others: true };
}

// The pids of the processes whose parent is `pid`, with their command names.
export async function childrenOf(pid) {
  const found = [];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      const fields = stat.slice(close + 2).split(" ");
      if (Number(fields[1]) === pid) found.push({ pid: Number(entry), name: stat.slice(stat.indexOf("(") + 1, close) });
    } catch {
      // the process ended meanwhile
    }
  }
  return found;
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

// Elements, clicks and typing. Every test drives the page through these, so that they share
// one rule of patience: wait (bounded) for what is about to be used, never for a fixed time.

/** The element a selector finds (XPath when it starts with "/" or "(", CSS otherwise), waited for. */
export async function find(app, selector, timeoutMs = WAIT_MS) {
  const using = /^[/(]/.test(selector) ? "xpath" : "css selector";
  const until = Date.now() + timeoutMs;
  for (;;) {
    try {
      const found = await app.webdriver("POST", "/element", { using, value: selector });
      return found[ELEMENT_KEY];
    } catch (e) {
      if (Date.now() > until) throw new Error(`no element ${selector}: ${e.message}`);
      await sleep(100);
    }
  }
}

/** The element a page script returns (null while there is none), waited for. */
export async function findByScript(app, script, args = [], timeoutMs = WAIT_MS) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const found = await app.executeScript(script, args).catch(() => null);
    if (found?.[ELEMENT_KEY]) return found[ELEMENT_KEY];
    if (Date.now() > until) throw new Error(`no element from ${script}`);
    await sleep(100);
  }
}

/**
 * Waits (at most `timeoutMs`) until the element stays in place and is the topmost thing at its
 * centre: an opening panel or dialog that still moves it, or an overlay closing over it, has
 * settled. An element that something stays over (a part of a scrolling box that a sticky
 * neighbour covers) is scrolled to the middle of its scrolling box, as a user scrolls to it.
 */
async function settle(app, el, timeoutMs) {
  const until = Date.now() + timeoutMs;
  let last = null;
  let still = 0;
  for (;;) {
    const now = await app.executeScript(
      `const e = arguments[0]; const r = e.getBoundingClientRect();
       // An option of a select is drawn by the select's own pop-up, outside the page.
       const top = e.tagName === "OPTION" ? e : document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
       const uncovered = top !== null && (e === top || e.contains(top));
       if (!uncovered && arguments[1]) e.scrollIntoView({ block: "center", inline: "nearest" });
       return [r.left, r.top, r.width, r.height, uncovered].join();`,
      [{ [ELEMENT_KEY]: el }, still === 0 && last !== null && !last.endsWith("true")],
    );
    still = now === last && now.endsWith("true") ? still + 1 : 0;
    last = now;
    if (still >= 2 || Date.now() > until) return;
    await sleep(100);
  }
}

/**
 * Clicks the element as a user does, once it has settled (see settle). A click the page still
 * refuses (intercepted, not interactable) is tried again until `timeoutMs`; any other error
 * fails. `raisesAlert`: the click opens a blocking alert, which the driver may report instead
 * of returning.
 */
export async function click(app, el, { timeoutMs = WAIT_MS, raisesAlert = false } = {}) {
  const until = Date.now() + timeoutMs;
  await settle(app, el, timeoutMs);
  for (;;) {
    try {
      return await app.webdriver("POST", `/element/${el}/click`, {});
    } catch (e) {
      const error = e.body?.value?.error;
      if (raisesAlert && error === "unexpected alert open") return null;
      const settling = ["element click intercepted", "element not interactable"].includes(error);
      if (!settling || Date.now() > until) throw e;
      await sleep(100);
    }
  }
}

/** WebDriver key codes of the modifier keys. */
export const MODIFIER = { Meta: "\uE03D", Control: "\uE009", Shift: "\uE008", Alt: "\uE00A" };

/**
 * A pointer click through WebDriver input actions: the mouse moves to the element (once it has
 * settled, see settle), presses and releases the primary button, with the modifier `key`
 * (a name of MODIFIER) held when given. The point is on the element's left, at most 20px in,
 * so that a link wrapped over two lines is hit on its text.
 */
export async function pointerClick(app, el, { key = null, timeoutMs = WAIT_MS } = {}) {
  await settle(app, el, timeoutMs);
  const [x, y] = await app.executeScript(
    `const r = arguments[0].getBoundingClientRect();
     return [Math.round(r.left + Math.min(r.width / 2, 20)), Math.round(r.top + r.height / 2)];`,
    [{ [ELEMENT_KEY]: el }],
  );
  const actions = [
    {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [
        { type: "pause", duration: 0 },
        { type: "pointerMove", duration: 0, origin: "viewport", x, y },
        { type: "pointerDown", button: 0 },
        { type: "pointerUp", button: 0 },
        { type: "pause", duration: 0 },
      ],
    },
  ];
  if (key) {
    const value = MODIFIER[key];
    actions.unshift({
      type: "key",
      id: "keyboard",
      actions: [{ type: "keyDown", value }, { type: "pause", duration: 0 }, { type: "pause", duration: 0 }, { type: "pause", duration: 0 }, { type: "keyUp", value }],
    });
  }
  await app.webdriver("POST", "/actions", { actions });
  await app.webdriver("DELETE", "/actions");
}

/** Presses and releases `key` (a WebDriver key code) on whatever has the focus. */
export async function pressKey(app, key) {
  await app.webdriver("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }],
  });
  await app.webdriver("DELETE", "/actions");
}

/** Clicks what `selector` finds (see find and click). */
export async function clickOn(app, selector, options) {
  return click(app, await find(app, selector), options);
}

/** Types `text` into the element (WebDriver key codes such as KEY.ENTER included). */
export async function type(app, el, text) {
  return app.webdriver("POST", `/element/${el}/value`, { text });
}

export const KEY = { ENTER: "\uE007", BACKSPACE: "\uE003", ESCAPE: "\uE00C", END: "\uE010" };

/**
 * Opens the element's context menu once it has settled: a "contextmenu" event at its centre,
 * as the secondary mouse button raises it. (WebDriver pointer actions with the secondary button
 * do the same, but afterwards this driver types shifted characters without their shift.)
 */
export async function rightClick(app, el, timeoutMs = WAIT_MS) {
  await settle(app, el, timeoutMs);
  await app.executeScript(
    `const e = arguments[0]; const r = e.getBoundingClientRect();
     e.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2,
       clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 }));
     return null;`,
    [{ [ELEMENT_KEY]: el }],
  );
}

/** The texts of the toasts on screen. */
export function toastTexts(app) {
  return app.executeScript(`return [...document.querySelectorAll("[data-sonner-toast]")].map((e) => e.textContent);`);
}

/**
 * Keeps every toast that appears from now on (until the page is reloaded) on screen: the
 * pointer rests on it as it appears (a mouse move over it, as when a user reaches for its
 * button), which holds its timer. A test that presses a toast's button calls this first, so
 * that a slow machine cannot let the toast time out before the click lands.
 */
export async function holdToasts(app) {
  await app.executeScript(`
    if (window.__tzHoldToasts) return null;
    const hold = (node) => {
      if (node.nodeType !== 1) return;
      const toasts = node.matches("[data-sonner-toast]") ? [node] : node.querySelectorAll("[data-sonner-toast]");
      for (const t of toasts) t.dispatchEvent(new MouseEvent("mousemove", { bubbles: true }));
    };
    window.__tzHoldToasts = new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach(hold)));
    window.__tzHoldToasts.observe(document.body, { childList: true, subtree: true });
    return null;`);
}

/** Rows of the application's database file, read with the sqlite3 program. */
export function dbRows(app, sql) {
  const file = path.join(app.dirs.config, "com.tovrin.zaza", "tovrin_zaza.db");
  const out = execFileSync("sqlite3", ["-json", file, sql], { encoding: "utf8", timeout: 10_000 });
  return out.trim() ? JSON.parse(out) : [];
}

/** Polls `read` until `accept` holds for its value (at most `timeoutMs`); returns the last value. */
export async function eventually(read, accept, timeoutMs = WAIT_MS) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await read();
    if (accept(value) || Date.now() > until) return value;
    await sleep(100);
  }
}

// Waits until the driver started as `driver` answers on `port`: true once it is ready, false
// when another program listens there instead.
async function driverReady(driver, port, log) {
  const deadline = Date.now() + START_TIMEOUT_MS;
  for (;;) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited:\n${log.join("")}`);
    const owners = await listenersOf(port, driver.pid);
    if (owners.ours) {
      try {
        const status = await request(`http://127.0.0.1:${port}`, "GET", "/status");
        if (status?.ready) return true;
      } catch {
        /* listening, not answering yet */
      }
    } else if (owners.others) {
      return false;
    }
    if (Date.now() > deadline) throw new Error("WebKitWebDriver did not become ready");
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
    const childEnv = isolatedEnv(dirs, { DISPLAY: `:${xvfb.display}`, ...env });
    for (let attempt = 1; ; attempt++) {
      port = await freePort();
      driver = startProcess(
        "dbus-run-session",
        ["--", "WebKitWebDriver", `--port=${port}`, "--host=127.0.0.1"],
        { env: childEnv, cwd: dirs.home, stdio: ["ignore", "pipe", "pipe"] },
      );
      driver.stdout.on("data", (d) => log.push(String(d)));
      driver.stderr.on("data", (d) => log.push(String(d)));
      if (await driverReady(driver, port, log)) break;
      log.push(`[harness] port ${port} was taken by another program; starting the driver on another\n`);
      await stopProcess(driver);
      if (attempt === 3) throw new Error("WebKitWebDriver found no free port in three attempts");
    }
    const wd = `http://127.0.0.1:${port}`;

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
      waitFor: async (fn, { timeoutMs = WAIT_MS, args = [] } = {}) => {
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

// What both chat-view benchmarks share: their command line, the builds they compare, and one
// running window per build: the real application under Xvfb (tests/e2e/harness.mjs) with the
// OpenAI provider pointed at a loopback fake, a key stored and the test model chosen, as the
// chat tests set it up (tests/e2e/chat-session.mjs). Rows are written straight into the
// window's database file with the sqlite3 program, then the page is reloaded to read them.
//
// The window's GTK settings turn the text caret's blinking off: a focused field's blinking
// caret repaints the window twice a second, which under Xvfb, with the window's translucent
// panels, costs the page process about a third of a core, and would be counted as the cost of
// whatever is measured while a key probe's field has the focus.
//
// Drawing: under automation the shell leaves the page to WebKit's own compositing policy (a
// WebDriver screenshot needs it), while a user's window on a machine without a GPU render node
// is drawn without compositing (shell/core/render_policy.cpp). Composited through Mesa's
// software GL instead, the same page costs its process about four times the CPU, most of it
// in drawing each frame, so the benchmarks draw as the user's window would: on such a machine
// the windows get WebKit's own switch WEBKIT_DISABLE_COMPOSITING_MODE=1, unless `--composited`
// asks for WebKit's policy. The first line of a run says which.
//
// Command line (both scripts):
//   TOVRIN_ZAZA_APP=<tovrin-zaza>   the build under measurement (A; build/tovrin-zaza if unset)
//   --versus-app PATH               a second build (B), measured alternately in the same run
//   --runs N                        repeat every measurement N times (default 1)
//   --composited                    keep WebKit's compositing policy on a machine without a GPU
// and each script's own options (see its header).
import { execFileSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";
import { appPath, find } from "../../tests/e2e/harness.mjs";
import { startChatApp } from "../../tests/e2e/chat-session.mjs";
import { startFakeOpenAI } from "../../tests/e2e/fakes/openai.mjs";

/** Parses the command line: the shared options plus `extra` (node:util parseArgs options). */
export function benchOptions(extra = {}) {
  const { values } = parseArgs({
    options: {
      "versus-app": { type: "string" },
      runs: { type: "string", default: "1" },
      composited: { type: "boolean", default: false },
      ...extra,
    },
  });
  const runs = Number.parseInt(values.runs, 10);
  if (!(runs >= 1)) throw new Error(`--runs wants a positive number, got ${values.runs}`);
  const builds = [{ label: "A", path: appPath() }];
  if (values["versus-app"]) builds.push({ label: "B", path: path.resolve(values["versus-app"]) });
  drawingEnv = values.composited || hasRenderNode() ? {} : { WEBKIT_DISABLE_COMPOSITING_MODE: "1" };
  console.log(
    drawingEnv.WEBKIT_DISABLE_COMPOSITING_MODE
      ? "drawing: without compositing, as the application draws on this machine (no GPU render node)"
      : "drawing: WebKit's compositing policy",
  );
  return { ...values, runs, builds };
}

/** Whether the machine has a GPU render node, as the shell's drawing choice asks. */
function hasRenderNode() {
  try {
    return readdirSync("/dev/dri").some((name) => name.startsWith("renderD"));
  } catch {
    return false;
  }
}

/** What the windows' environment adds for their drawing (set by `benchOptions`). */
let drawingEnv = {};

/** The sizes of `--sizes` ("10,40": kilobytes), or `fallback`. */
export function sizeList(text, fallback) {
  if (!text) return fallback;
  const sizes = text.split(",").map((s) => Number(s.trim()));
  if (sizes.some((s) => !(s > 0))) throw new Error(`--sizes wants kilobytes such as 10,40; got ${text}`);
  return sizes.sort((a, b) => a - b);
}

/**
 * Starts a window of `build` ({label, path}) with its fake. Answers {build, app, fake, stop}.
 * `env` adds to the window's environment. The harness reads the executable's path from
 * TOVRIN_ZAZA_APP when the session starts, so it is set for the start only.
 */
export async function startBenchApp(build, env = {}) {
  const fake = await startFakeOpenAI();
  const home = await mkdtemp(path.join(os.tmpdir(), "tz-bench-"));
  const gtk = path.join(home, "home", ".config", "gtk-3.0");
  await mkdir(gtk, { recursive: true, mode: 0o700 });
  await writeFile(path.join(gtk, "settings.ini"), "[Settings]\ngtk-cursor-blink=false\n");
  const saved = process.env.TOVRIN_ZAZA_APP;
  process.env.TOVRIN_ZAZA_APP = build.path;
  try {
    const { app, catalogue } = await startChatApp({
      provider: "openai",
      apiKey: "sk-bench-chat-view-7f3a",
      env: { TOVRIN_ZAZA_OPENAI_BASE_URL: fake.url, ...drawingEnv, ...env },
      home,
    });
    // Scripts that wait in the page for what they measure may wait as long as a stream lasts.
    await app.webdriver("POST", "/timeouts", { script: 600_000 });
    const stop = async () => {
      await app.stop();
      await catalogue.stop();
      await fake.stop();
      await rm(home, { recursive: true, force: true });
    };
    return { build, app, fake, stop };
  } catch (e) {
    await fake.stop();
    await rm(home, { recursive: true, force: true });
    throw e;
  } finally {
    if (saved === undefined) delete process.env.TOVRIN_ZAZA_APP;
    else process.env.TOVRIN_ZAZA_APP = saved;
  }
}

/** Runs `statements` (SQL text) on the window's database file, answering sqlite3's output. */
export function writeSql(app, statements) {
  const file = path.join(app.dirs.config, "com.tovrin.zaza", "tovrin_zaza.db");
  return execFileSync("sqlite3", [file], { input: statements, encoding: "utf8", timeout: 60_000, maxBuffer: 64 << 20 });
}

/** `text` as an SQL string literal. */
export const sqlText = (text) => `'${String(text).replaceAll("'", "''")}'`;

let idSeq = 0;
/**
 * A fresh UUID v7 whose time part is `ms` (epoch milliseconds): the page orders a thread's
 * messages by id, so ids made with rising times keep the order they are written in.
 */
export function uuidV7At(ms) {
  const time = Math.floor(ms).toString(16).padStart(12, "0");
  const seq = (idSeq++ & 0xfff).toString(16).padStart(3, "0");
  const rand = () => Math.floor(Math.random() * 0x10000).toString(16).padStart(4, "0");
  const variant = (0x8000 | (Math.random() * 0x3fff)).toString(16);
  return `${time.slice(0, 8)}-${time.slice(8)}-7${seq}-${variant}-${rand()}${rand()}${rand()}`;
}

/**
 * SQL inserting the messages `[role, content]` into `threadId`, ids rising from `startMs`.
 * Answers {sql, ids} (the ids in the messages' order).
 */
export function messageRows(threadId, messages, startMs = Date.now() - 3_600_000) {
  const ids = messages.map((_, i) => uuidV7At(startMs + i));
  const sql = messages
    .map(
      ([role, content], i) =>
        `INSERT INTO messages (id, thread_id, content, role, star, created_at, updated_at) VALUES (${sqlText(ids[i])}, ${sqlText(threadId)}, ${sqlText(content)}, ${sqlText(role)}, false, datetime('now'), datetime('now'));`,
    )
    .join("\n");
  return { sql, ids };
}

/** Reloads the page and waits until the chat input is usable again. */
export async function reloadPage(app) {
  await app.navigate("/");
  await app.waitFor(() => {
    const box = document.querySelector('textarea[aria-label="Message"]');
    return box && !box.disabled;
  }, { timeoutMs: 60_000 });
  await find(app, '[data-view="ZazaItem"]');
}

// MCP servers in the real window: added through the "Manage MCP Servers" dialog, started by the
// back end as real child processes (the fixture server built with the back-end tests, and the
// published reference server installed by scripts/setup), their tools offered to a loopback fake
// of the OpenAI API, the model's calls run and stored in `message_tools`, and the results sent
// back in the next request until a reply comes without tool calls.
import { test } from "node:test";
import assert from "node:assert/strict";
import { chmod, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { KEY, appPath, click, find, findByScript, repoRoot, sleep, type } from "./harness.mjs";
import { textReply, toolCallReply } from "./fakes/openai.mjs";
import { declarationErrors, geminiTextReply } from "./fakes/gemini.mjs";
import { dbRows, eventually, storedMessages, typeAndSend, withChat } from "./chat-session.mjs";

const API_KEY = "sk-e2e-mcp-51c0aa";

// The fixture server is a test program of the back end, built next to the application.
const FIXTURE_SERVER =
  process.env.TOVRIN_ZAZA_MCP_FIXTURE_SERVER || path.join(path.dirname(appPath()), "src", "tests", "mcp", "mcp_fixture_server");
const EVERYTHING_SERVER = path.join(
  repoRoot,
  "tests",
  "mcp-servers",
  "node_modules",
  "@modelcontextprotocol",
  "server-everything",
  "dist",
  "index.js",
);

/**
 * Runs `run(app, fake, tmp)` against a chat app on a fresh fake of `provider` (OpenAI unless
 * given; see withChat), with a scratch directory.
 */
async function withMcpChat(name, run, { provider = "openai", apiKey = API_KEY } = {}) {
  const tmp = await mkdtemp(path.join(os.tmpdir(), "tz-e2e-mcp-"));
  try {
    await withChat(`mcp-${name}`, (app, fake) => run(app, fake, tmp), { apiKey, provider, afterStop: stopServersOf });
  } finally {
    await rm(tmp, { recursive: true, force: true });
  }
}

// The application leaves its MCP servers running when it ends (they see their standard input
// close and are expected to exit). Processes that still run with the test's HOME after a short
// grace are servers this test started: they get SIGTERM, then SIGKILL.
async function stopServersOf(home) {
  const marker = `HOME=${home}\0`;
  const survivors = async () => {
    const found = [];
    for (const entry of await readdir("/proc").catch(() => [])) {
      if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
      const environ = await readFile(`/proc/${entry}/environ`, "utf8").catch(() => "");
      if (environ.includes(marker)) found.push(Number(entry));
    }
    return found;
  };
  for (const signal of [null, "SIGTERM", "SIGKILL"]) {
    for (let i = 0; i < 30; i++) {
      const left = await survivors();
      if (left.length === 0) return;
      if (i === 0 && signal) for (const pid of left) signalPid(pid, signal);
      await sleep(100);
    }
  }
}

function signalPid(pid, signal) {
  try {
    process.kill(pid, signal);
  } catch {
    /* already gone */
  }
}

async function startedPids(tmp) {
  const file = path.join(tmp, "pids");
  if (!existsSync(file)) return [];
  return (await readFile(file, "utf8")).split("\n").filter(Boolean).map(Number);
}

function isRunning(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** A shell script that logs its pid and becomes the fixture server: `sh <script>` starts it. */
async function fixtureWrapper(tmp) {
  const script = path.join(tmp, "fixture server.sh");
  await writeFile(script, `#!/bin/sh\necho $$ >> '${path.join(tmp, "pids")}'\nexec '${FIXTURE_SERVER}'\n`);
  await chmod(script, 0o755);
  return script;
}

/** Clicks the button whose text is `label` (inside `within`), as a user does. */
async function clickButton(app, label, within = "body") {
  const button = await findByScript(
    app,
    `return [...document.querySelectorAll(arguments[1] + " button")].find((b) => b.textContent.trim() === arguments[0]) || null;`,
    [label, within],
  );
  await click(app, button);
}

// Replaces the field's text by typing: End, one Backspace per character, then `text`.
async function typeInto(app, css, text) {
  const length = await app.executeScript(`return document.querySelector(arguments[0]).value.length;`, [css]);
  await type(app, await find(app, css), `${KEY.END}${KEY.BACKSPACE.repeat(length)}${text}`);
}

const DIALOG = '[data-view="McpServersDialog"]';

async function openServersDialog(app) {
  await clickButton(app, "MCP", '[data-view="Sidebar"]');
  await app.waitFor((css) => document.querySelector(css) !== null, { args: [DIALOG] });
}

async function closeServersDialog(app) {
  await clickButton(app, "Close", `${DIALOG} [data-slot="dialog-footer"]`);
  await app.waitFor((css) => document.querySelector(css) === null, { args: [DIALOG] });
}

/** The dialog's rows as {tools, command, badge, error}. */
function serverRows(app) {
  return app.executeScript(
    `return [...document.querySelectorAll("li[data-server-id]")].map((li) => ({
       tools: li.querySelector("[data-part=tools]").textContent,
       command: li.querySelector("[data-part=command]").textContent,
       badge: li.querySelector("[data-slot=badge]").textContent,
       error: li.querySelector("[data-part=error]")?.textContent ?? null,
     }));`,
  );
}

/** Fills the form, checks the command line shown before the start, and presses "Add & Connect". */
async function addServer(app, command, script, expectedLine) {
  await typeInto(app, "#mcp-command", command);
  await typeInto(app, "#mcp-script", script);
  const preview = await app.waitFor(() => document.querySelector("[data-part=launch-preview] code")?.textContent);
  assert.equal(preview, expectedLine);
  await clickButton(app, "Add & Connect", DIALOG);
}

async function waitForRow(app, index, accept) {
  const rows = await eventually(() => serverRows(app), (r) => r.length > index && accept(r[index]), 30_000);
  assert.ok(rows.length > index && accept(rows[index]), JSON.stringify(rows));
  return rows[index];
}

function chatPosts(fake) {
  return fake.requests.filter((r) => r.path === "/v1/chat/completions");
}

async function inputEnabled(app) {
  await app.waitFor(() => {
    const box = document.querySelector('textarea[aria-label="Message"]');
    return box && !box.disabled;
  }, { timeoutMs: 30_000 });
}

test("the published server: its tool runs, the result is stored and sent back, and the loop stops at a plain reply", { timeout: 240_000 }, async () => {
  assert.ok(existsSync(EVERYTHING_SERVER), `${EVERYTHING_SERVER} is missing: run scripts/setup`);
  await withMcpChat("everything", async (app, fake) => {
    await openServersDialog(app);

    // A program that does not exist: the row keeps the back end's failure in double quotes.
    await addServer(app, "tz-e2e-no-such-program", "/nowhere/server.js", "tz-e2e-no-such-program /nowhere/server.js");
    const missing = await waitForRow(app, 0, (r) => r.badge === "Error");
    assert.match(missing.error, /^Error: ".+"$/);
    assert.match(missing.error, /tz-e2e-no-such-program|No such file/);
    assert.equal(missing.tools, "No tools available");

    await addServer(app, "node", EVERYTHING_SERVER, `node ${EVERYTHING_SERVER}`);
    const row = await waitForRow(app, 1, (r) => r.badge === "Connected");
    assert.ok(row.tools.split(", ").includes("echo"), row.tools);
    assert.equal(row.command, `node ${EVERYTHING_SERVER}`);
    // The script field is emptied after an add; the command stays.
    assert.deepEqual(
      await app.executeScript(`return [document.querySelector("#mcp-command").value, document.querySelector("#mcp-script").value];`),
      ["node", ""],
    );
    await closeServersDialog(app);

    fake.enqueue(toolCallReply([{ id: "call_echo_1", name: "echo", argumentPieces: ['{"message":', '"hello mcp"}'] }], { text: ["Calling echo."] }));
    fake.enqueue(textReply(["The server said ", "hello mcp."]));
    await typeAndSend(app, "echo something");

    const tools = await eventually(
      () => dbRows(app, "SELECT call_id, tool_id, tool_args, response_success, response_error FROM message_tools"),
      (r) => r.length === 1 && r[0].response_success !== null,
      30_000,
    );
    assert.deepEqual(tools, [
      { call_id: "call_echo_1", tool_id: "echo", tool_args: '{"message":"hello mcp"}', response_success: "Echo: hello mcp", response_error: null },
    ]);
    await inputEnabled(app);
    const stored = await eventually(() => storedMessages(app), (m) => m.length === 3 && m[2][1] !== "");
    assert.deepEqual(stored, [
      ["user", "echo something"],
      ["assistant", "Calling echo."],
      ["assistant", "The server said hello mcp."],
    ]);

    const posts = chatPosts(fake);
    assert.equal(posts.length, 2);
    const offered = posts[0].body.tools.map((t) => t.function.name);
    assert.ok(offered.includes("echo"), JSON.stringify(offered));
    const echo = posts[0].body.tools.find((t) => t.function.name === "echo");
    assert.equal(echo.type, "function");
    assert.equal(echo.function.description, "Echoes back the input string");
    assert.equal(echo.function.parameters.properties.message.type, "string");
    assert.deepEqual(posts[1].body.messages.slice(1), [
      { role: "user", content: "echo something" },
      {
        role: "assistant",
        content: "Calling echo.",
        tool_calls: [{ id: "call_echo_1", type: "function", function: { name: "echo", arguments: '{"message":"hello mcp"}' } }],
      },
      { role: "tool", tool_call_id: "call_echo_1", content: "Echo: hello mcp" },
    ]);
    // The plain reply ended the loop: the next request the fake sees is the user's next turn.
    fake.enqueue(textReply(["Done."]));
    await typeAndSend(app, "and after that?");
    const later = await eventually(() => chatPosts(fake), (p) => p.length >= 3, 30_000);
    assert.deepEqual(later[2].body.messages.at(-1), { role: "user", content: "and after that?" });
    await inputEnabled(app);
    assert.equal(chatPosts(fake).length, 3);
  });
});

test("the published server's tools offered to a Gemini model: the API takes their declarations, the call runs and the turn completes", { timeout: 240_000 }, async () => {
  assert.ok(existsSync(EVERYTHING_SERVER), `${EVERYTHING_SERVER} is missing: run scripts/setup`);
  await withMcpChat(
    "everything-gemini",
    async (app, fake) => {
      await openServersDialog(app);
      await addServer(app, "node", EVERYTHING_SERVER, `node ${EVERYTHING_SERVER}`);
      await waitForRow(app, 0, (r) => r.badge === "Connected");
      await closeServersDialog(app);

      // The fake refuses, with the API's own 400 text, any declaration whose schema the API
      // would refuse; the scripted replies are used only by requests it accepts.
      fake.enqueue({ events: [[{ text: "Calling echo." }, { functionCall: { name: "echo", args: { message: "hello gemini" } } }]] });
      fake.enqueue(geminiTextReply(["The server said ", "hello gemini."]));
      await typeAndSend(app, "echo something");
      const geminiPosts = () => fake.requests.filter((r) => r.method === "POST");
      const [first] = await eventually(geminiPosts, (p) => p.length > 0, 30_000);
      assert.equal(declarationErrors(first.body), null);

      const tools = await eventually(
        () => dbRows(app, "SELECT tool_id, tool_args, response_success, response_error FROM message_tools"),
        (r) => r.length === 1 && (r[0].response_success !== null || r[0].response_error !== null),
        30_000,
      );
      assert.deepEqual(tools, [{ tool_id: "echo", tool_args: '{"message":"hello gemini"}', response_success: "Echo: hello gemini", response_error: null }]);
      await inputEnabled(app);
      const stored = await eventually(() => storedMessages(app), (m) => m.length === 3 && m[2][1] !== "");
      assert.deepEqual(stored, [
        ["user", "echo something"],
        ["assistant", "Calling echo."],
        ["assistant", "The server said hello gemini."],
      ]);

      const posts = geminiPosts();
      assert.equal(posts.length, 2);
      for (const post of posts) assert.equal(declarationErrors(post.body), null);
      const declarations = posts[0].body.tools.functionDeclarations;
      const echo = declarations.find((d) => d.name === "echo");
      assert.equal(echo.description, "Echoes back the input string");
      // The server's schema goes as it wrote it, "$schema" included.
      assert.equal(echo.parametersJsonSchema.$schema, "http://json-schema.org/draft-07/schema#");
      assert.equal(echo.parametersJsonSchema.properties.message.type, "string");
      assert.ok(declarations.every((d) => !("parameters" in d)), JSON.stringify(declarations));
      assert.deepEqual(posts[1].body.contents.at(-1), {
        role: "user",
        parts: [{ functionResponse: { name: "echo", response: { name: "echo", content: { result: "Echo: hello gemini" } } } }],
      });
    },
    { provider: "gemini", apiKey: "AIza-e2e-mcp-3b9d" },
  );
});

test("the fixture server: connected with its tools, unknown and failing calls go back as errors, a reload reuses the running process, deleting stops it", { timeout: 240_000 }, async () => {
  assert.ok(existsSync(FIXTURE_SERVER), `${FIXTURE_SERVER} is missing: build the back-end tests`);
  await withMcpChat("fixture", async (app, fake, tmp) => {
    const script = await fixtureWrapper(tmp);
    await openServersDialog(app);
    await addServer(app, "sh", script, `sh '${script}'`);
    const row = await waitForRow(app, 0, (r) => r.badge === "Connected");
    assert.equal(row.tools, "echo, no_description");
    const pids = await startedPids(tmp);
    assert.equal(pids.length, 1);
    await closeServersDialog(app);

    // One reply with two calls: a name no server offers, and a listed tool the server refuses.
    fake.enqueue(
      toolCallReply([
        { id: "call_a", name: "not_a_tool", argumentPieces: ["{}"] },
        { id: "call_b", name: "no_description", argumentPieces: ['{"x":1}'] },
      ]),
    );
    fake.enqueue(textReply(["Neither worked."]));
    await typeAndSend(app, "try the tools");
    await inputEnabled(app);
    const rows = await eventually(
      () => dbRows(app, "SELECT call_id, tool_id, response_success, response_error FROM message_tools ORDER BY call_id"),
      (r) => r.length === 2 && r.every((x) => x.response_error !== null),
      30_000,
    );
    assert.deepEqual(rows[0], { call_id: "call_a", tool_id: "not_a_tool", response_success: null, response_error: "Tool not_a_tool not found" });
    assert.equal(rows[1].call_id, "call_b");
    assert.equal(rows[1].response_success, null);
    assert.match(rows[1].response_error, /^Error invoking tool: Failed to call tool 'no_description' on client '[0-9a-f-]{36}': /);

    const posts = chatPosts(fake);
    assert.equal(posts.length, 2);
    assert.deepEqual(posts[0].body.tools.map((t) => t.function.name), ["echo", "no_description"]);
    assert.deepEqual(posts[0].body.tools[1].function, { name: "no_description", description: "", parameters: { type: "object" } });
    // Calls of one reply run at once: their rows, and so the tool messages, come in the order
    // their inserts completed.
    const toolMessages = posts[1].body.messages.filter((m) => m.role === "tool").sort((a, b) => a.tool_call_id.localeCompare(b.tool_call_id));
    assert.deepEqual(toolMessages.map((m) => [m.tool_call_id, m.content.startsWith("Error: ")]), [
      ["call_a", true],
      ["call_b", true],
    ]);
    assert.equal(toolMessages[0].content, "Error: Tool not_a_tool not found");
    assert.equal(
      (await storedMessages(app)).at(-1)[1],
      "Neither worked.",
    );

    // A reload relaunches the registered server: the back end answers with the running client,
    // so no second process starts, and the tools reach the model again. The record is stored as
    // "connecting" (as when the application closed during an attempt), so the row turns
    // "Connected" only once this page's relaunch has succeeded.
    await app.executeScript(`const r = JSON.parse(localStorage.getItem("app-local-storage"));
      r.state.mcpServers[0].status = "connecting";
      localStorage.setItem("app-local-storage", JSON.stringify(r));`);
    await app.navigate("/");
    await inputEnabled(app);
    await openServersDialog(app);
    await waitForRow(app, 0, (r) => r.badge === "Connected");
    await closeServersDialog(app);
    assert.deepEqual(await startedPids(tmp), pids);
    assert.ok(isRunning(pids[0]), "the first server process is still running");

    fake.enqueue(textReply(["Still here."]));
    await typeAndSend(app, "are the tools back?");
    await eventually(() => chatPosts(fake), (p) => p.length === 3, 30_000);
    assert.deepEqual(chatPosts(fake)[2].body.tools?.map((t) => t.function.name), ["echo", "no_description"]);
    await inputEnabled(app);

    // Deleting the server stops its process and takes its tools out of the next request.
    await openServersDialog(app);
    const bin = await findByScript(
      app,
      `return [...document.querySelectorAll("li[data-server-id] button")].find((b) => b.title === arguments[0]) || null;`,
      [`Delete ${script}`],
    );
    await click(app, bin);
    await app.waitFor(() => document.querySelector("li[data-server-id]") === null && document.body.textContent.includes("No MCP servers added yet."));
    const stopped = await eventually(async () => !isRunning(pids[0]), (gone) => gone, 30_000);
    assert.ok(stopped, "the server process still runs after its deletion");
    await closeServersDialog(app);
    fake.enqueue(textReply(["No tools now."]));
    await typeAndSend(app, "and now?");
    await eventually(() => chatPosts(fake), (p) => p.length === 4, 30_000);
    assert.equal("tools" in chatPosts(fake)[3].body, false);
    await inputEnabled(app);
  });
});

// The data layer in the real window: on an empty profile the first start seeds the project
// "TovrinZaza", its chat "Personal" and that chat's thread, which then show in the database
// file and in the page's store; a second start seeds nothing more. The front end's data layer
// is bundled on its own (frontend/src/testing/e2eEntry.ts) and run inside the window, so it
// speaks to the real command bridge and the real SQLite plug-in.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { createRequire } from "node:module";
import { dbRows, repoRoot, startApp } from "./harness.mjs";

const SEED_ID = "0195e826-98e2-7e9f-9056-1f0ae8fae403";
const frontend = path.join(repoRoot, "frontend");

async function bundleDataLayer() {
  const require = createRequire(path.join(frontend, "package.json"));
  const esbuild = require("esbuild");
  const out = await esbuild.build({
    entryPoints: [path.join(frontend, "src", "testing", "e2eEntry.ts")],
    bundle: true,
    format: "iife",
    platform: "browser",
    target: "es2022",
    write: false,
    logLevel: "silent",
  });
  return out.outputFiles[0].text;
}


// Runs the bundle in the page (once per page; it is part of the WebDriver script itself, as
// the page's security policy rightly refuses eval) and then `initDatabase`, answering what the
// page's store holds afterwards.
async function initInPage(app, bundle) {
  return app.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     try {
       if (!window.__tovrinZazaData) {
         ${bundle}
       }
     } catch (e) { done({ error: "bundle: " + String(e) }); return; }
     const d = window.__tovrinZazaData;
     d.initDatabase().then(
       (ok) => { const s = d.state(); done({ ok, projects: Object.values(s.projects), chats: Object.values(s.chats),
                                         threads: Object.values(s.threads), active: d.activeZazaId(), logs: d.logs() }); },
       (e) => done({ error: String(e) }));`,
  );
}

test("first start seeds one project, chat and thread; a second start does not seed again", { timeout: 120_000 }, async () => {
  const bundle = await bundleDataLayer();
  const app = await startApp();
  try {
    // Let the page's own start-up finish first, so that its seeding and ours do not interleave.
    await app.waitFor(() => document.querySelector('[data-view="MainLayout"]') !== null, { timeoutMs: 60_000 });
    const page = await initInPage(app, bundle);
    assert.equal(page.error, undefined, page.error);
    assert.equal(page.ok, true, JSON.stringify(page.logs));

    assert.deepEqual(dbRows(app, "SELECT id, name, star, deleted_at FROM projects"), [
      { id: SEED_ID, name: "TovrinZaza", star: 0, deleted_at: null },
    ]);
    assert.deepEqual(dbRows(app, "SELECT id, project_id, name, system_message FROM chats"), [
      { id: SEED_ID, project_id: SEED_ID, name: "Personal", system_message: "You are a helpful assistant" },
    ]);
    assert.deepEqual(dbRows(app, "SELECT id, zaza_id, name FROM threads"), [{ id: SEED_ID, zaza_id: SEED_ID, name: "" }]);

    assert.deepEqual(page.projects.map((p) => [p.id, p.name, p.star]), [[SEED_ID, "TovrinZaza", false]]);
    assert.deepEqual(page.chats.map((c) => [c.id, c.name, c.star]), [[SEED_ID, "Personal", false]]);
    assert.deepEqual(page.threads.map((t) => [t.id, t.zaza_id]), [[SEED_ID, SEED_ID]]);
    assert.match(page.threads[0].created_at, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
    // Stored times are UTC without a zone: read as UTC they are now.
    const createdMs = Date.parse(page.threads[0].created_at.replace(" ", "T") + "Z");
    assert.ok(Math.abs(createdMs - Date.now()) < 120_000, page.threads[0].created_at);
    assert.equal(page.active, SEED_ID);

    await app.restart();
    // Let the page's own start-up finish first, so that its seeding and ours do not interleave.
    await app.waitFor(() => document.querySelector('[data-view="MainLayout"]') !== null, { timeoutMs: 60_000 });
    const again = await initInPage(app, bundle);
    assert.equal(again.ok, true, JSON.stringify(again));
    assert.deepEqual(dbRows(app, "SELECT COUNT(*) AS n FROM projects UNION ALL SELECT COUNT(*) FROM chats UNION ALL SELECT COUNT(*) FROM threads"), [
      { n: 1 },
      { n: 1 },
      { n: 1 },
    ]);
    assert.ok(again.logs.includes("debug Projects count: [1]"), JSON.stringify(again.logs));
  } catch (e) {
    await app.saveScreenshot("data_store-failure").catch(() => {});
    throw e;
  } finally {
    await app.stop();
  }
});

test("actions write through the real plug-in: a message streamed and completed is stored whole", { timeout: 120_000 }, async () => {
  const bundle = await bundleDataLayer();
  const app = await startApp();
  try {
    // Let the page's own start-up finish first, so that its seeding and ours do not interleave.
    await app.waitFor(() => document.querySelector('[data-view="MainLayout"]') !== null, { timeoutMs: 60_000 });
    const page = await initInPage(app, bundle);
    assert.equal(page.ok, true, JSON.stringify(page));
    const result = await app.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const a = window.__tovrinZazaData.dataActions;
       (async () => {
         const m = await a.createMessage(arguments[0], "", "assistant", []);
         a.streamMessage(m.id, "Hel");
         a.streamMessage(m.id, "lo");
         await a.streamMessageComplete(m.id);
         const toolId = await a.addToolCall(m.id, { name: "echo", arguments: { text: "hi" } });
         await a.setToolCallSuccess(m.id, toolId, "hi");
         await a.updateProject(arguments[0], "TovrinZaza", true);
         let guard = null;
         try { await a.deleteProject(arguments[0]); } catch (e) { guard = e.message; }
         return { id: m.id, guard };
       })().then(done, (e) => done({ error: String(e) }));`,
      [SEED_ID],
    );
    assert.equal(result.error, undefined, result.error);
    assert.equal(result.guard, "Cannot delete the last project");
    assert.deepEqual(dbRows(app, `SELECT content, role, star FROM messages WHERE id = '${result.id}'`), [
      { content: "Hello", role: "assistant", star: 0 },
    ]);
    // A flag bound by the front end is stored as the text "true".
    assert.deepEqual(dbRows(app, "SELECT star, typeof(star) AS t FROM projects"), [{ star: "true", t: "text" }]);
    assert.deepEqual(dbRows(app, "SELECT call_id, tool_id, tool_args, response_success FROM message_tools"), [
      { call_id: null, tool_id: "echo", tool_args: '{"text":"hi"}', response_success: "hi" },
    ]);
  } finally {
    await app.stop();
  }
});

// The archive and the log viewer in the real window. Rows are written and softly deleted with
// the SQL plug-in's own commands (the statements the data layer uses); then the archive page is
// used as a user uses it: a message deleted today is listed on opening, a search finds an older
// one, a project deleted from the archive's tree comes back with "Undo" and shows again on the
// main page, and the log viewer's filter reports its counts as "Total: … of … logs".
import { test } from "node:test";
import assert from "node:assert/strict";
import { click, clickOn, dbRows, eventually, find, holdToasts, rightClick, startApp, type } from "./harness.mjs";

const DB = "sqlite:tovrin_zaza.db";
const SEED_ID = "0195e826-98e2-7e9f-9056-1f0ae8fae403";

/** Runs one statement through the SQL plug-in, as the page's data layer does. */
async function execute(app, query, values = []) {
  const r = await app.invoke("plugin:sql|execute", { db: DB, query, values });
  assert.equal(r.ok, true, `${query}: ${r.error}`);
}

const shownMessages = (app) =>
  app.executeScript(
    `return [...document.querySelectorAll('[data-view="ArchiveThreadList"] [data-message-id]')].map((e) => e.textContent.trim());`,
  );
const footerText = (app) =>
  app.executeScript(`const f = [...document.querySelectorAll('[data-view="LogViewer"] div')].find((d) => /^Total: /.test(d.textContent));
    return f ? f.textContent : null;`);

// The walk through both pages has taken up to 160 s on a loaded machine (window tests sharing
// two cores); the bound is a guard against a hang, well above that and below ctest's own.
test("archive: listing, search, restoring a project; log viewer counts", { timeout: 420_000 }, async () => {
  const app = await startApp();
  try {
    // The first page seeds the database as it starts (the project, then its chat): the reload
    // below waits until that page shows the main layout, so that it cannot cut the seed short.
    await app.waitFor(() => document.querySelector('[data-view="MainLayout"]') !== null, { timeoutMs: 60_000 });
    const stored = await app.invoke("plugin:credentials|set", { provider: "openai", key: "sk-e2e-archive-0123456789" });
    assert.equal(stored.ok, true, stored.error);
    await app.navigate("/");
    await app.waitFor(() => document.querySelector('[data-view="ZazaItem"]') !== null, { timeoutMs: 60_000 });

    // A second project (so one may be deleted), and two messages of the seeded chat: one
    // written now and deleted now, one written and deleted five days ago.
    await execute(app, "INSERT INTO projects (id, name, star, created_at, updated_at) VALUES ($1, $2, false, datetime('now'), datetime('now'));", ["p-second", "Second"]);
    await execute(
      app,
      "INSERT INTO chats (id, project_id, name, star, system_message, created_at, updated_at) VALUES ($1, $2, $3, false, $4, datetime('now'), datetime('now'));",
      ["c-scratch", "p-second", "Scratch", "You are a helpful assistant"],
    );
    await execute(app, "INSERT INTO threads (id, zaza_id, name, star, created_at, updated_at) VALUES ($1, $1, '', false, datetime('now'), datetime('now'));", ["c-scratch"]);
    await execute(
      app,
      "INSERT INTO messages (id, thread_id, content, role, star, created_at, updated_at) VALUES ($1, $2, $3, 'user', false, datetime('now'), datetime('now'));",
      ["m-today", SEED_ID, "Deleted this morning"],
    );
    await execute(app, "UPDATE messages SET deleted_at = datetime('now') WHERE id = $1", ["m-today"]);
    await execute(
      app,
      "INSERT INTO messages (id, thread_id, content, role, star, created_at, updated_at, deleted_at) VALUES ($1, $2, $3, 'user', false, datetime('now', '-5 days'), datetime('now', '-5 days'), datetime('now', '-5 days'));",
      ["m-older", SEED_ID, "An older note about Borrow Checking"],
    );
    await execute(
      app,
      "INSERT INTO messages (id, thread_id, content, role, star, created_at, updated_at) VALUES ($1, $2, $3, 'user', false, datetime('now'), datetime('now'));",
      ["m-live", SEED_ID, "Still in the chat"],
    );

    // Opening the archive: only the message deleted today is listed.
    await app.navigate("/archive");
    await app.waitFor(() => document.querySelector('[data-view="ArchiveSidebar"]') !== null, { timeoutMs: 60_000 });
    let shown = await eventually(() => shownMessages(app), (m) => m.length > 0);
    assert.deepEqual(shown, ["Deleted this morning"]);
    const header = await app.executeScript(`return document.querySelector('[data-view="ArchiveThreadList"] section header').textContent;`);
    assert.match(header, /Zaza: Personal/);
    assert.match(header, /Project: TovrinZaza/);

    // Deleting "Second" from the archive's tree, then "Undo": the project is back.
    const row = await find(app, "//*[@data-view='ArchiveSidebar']//*[@data-project-id='p-second']/*[@role='button']");
    await rightClick(app, row);
    // The toast shows once the deletion is stored; it is held on screen until "Undo" is pressed.
    await holdToasts(app);
    await clickOn(app, "//*[@role='menuitem'][normalize-space()='Delete']");
    await clickOn(app, "//*[@data-sonner-toast][contains(., 'Project has been deleted')]//button[normalize-space()='Undo']");
    const restored = await eventually(
      () => dbRows(app, "SELECT deleted_at FROM projects WHERE id = 'p-second'"),
      (rows) => rows[0]?.deleted_at === null,
    );
    assert.deepEqual(restored, [{ deleted_at: null }]);

    // A query in lower case finds the older one, whatever its date.
    await type(app, await find(app, "//input[@placeholder='Search archives...']"), "borrow");
    shown = await eventually(() => shownMessages(app), (m) => m.includes("An older note about Borrow Checking"));
    assert.deepEqual(shown, ["An older note about Borrow Checking"]);
    await find(app, "//*[normalize-space()='Found 1 messages in 1 threads']");

    // Reset Filters empties the box and brings back the tree.
    await clickOn(app, "//button[normalize-space()='Filters']");
    await clickOn(app, "//button[normalize-space()='Reset Filters']");
    const box = await eventually(
      () => app.executeScript(`return document.querySelector("input[placeholder='Search archives...']").value;`),
      (v) => v === "",
    );
    assert.equal(box, "");
    await find(app, "//*[@data-view='ArchiveSidebar']//h2[normalize-space()='Projects']");

    // Back on the main page the restored project and its chat are in the sidebar.
    await clickOn(app, "//button[normalize-space()='Close Archive']");
    await app.waitFor(() => location.pathname === "/" && document.querySelector('[data-view="Sidebar"]') !== null);
    const projects = await app.executeScript(`return [...document.querySelectorAll('[data-view="ProjectItem"]')].map((e) => e.textContent.trim());`);
    assert.ok(projects.some((p) => p.endsWith("Second")), JSON.stringify(projects));

    // The log viewer: all entries, then debug entries holding the archive's load, then errors of it.
    await clickOn(app, "//img[@alt='Tovrin Zaza Logo']");
    const all = await eventually(() => footerText(app), (t) => t !== null);
    const [, shownAll, totalAll] = /^Total: (\d+) of (\d+) logs$/.exec(all) ?? [];
    assert.ok(Number(totalAll) > 0 && shownAll === totalAll, all);

    const filter = await find(app, "//select[@id='log-level-filter']");
    await click(app, filter);
    await clickOn(app, "//select[@id='log-level-filter']/option[@value='debug']");
    await type(app, await find(app, "//input[@placeholder='Search logs...']"), "sqlloadarchiveddata");
    const debugOnly = await eventually(() => footerText(app), (t) => /^Total: 1 of \d+ logs$/.test(t ?? ""));
    assert.match(debugOnly, /^Total: 1 of \d+ logs$/);
    assert.ok(Number(/of (\d+)/.exec(debugOnly)[1]) >= Number(totalAll), debugOnly);

    await click(app, filter);
    await clickOn(app, "//select[@id='log-level-filter']/option[@value='error']");
    const errorsOnly = await eventually(() => footerText(app), (t) => /^Total: 0 of /.test(t ?? ""));
    assert.match(errorsOnly, /^Total: 0 of \d+ logs$/);
    await find(app, "//*[@data-view='LogViewer']//*[normalize-space()='No logs to display']");

    await clickOn(app, "//button[normalize-space()='Disable Logs']");
    assert.equal(await eventually(() => footerText(app), (t) => t === "Total: 0 of 0 logs"), "Total: 0 of 0 logs");
    await find(app, "//button[normalize-space()='Enable Logs']");
  } catch (e) {
    await app.saveScreenshot("archive-failure").catch(() => {});
    throw e;
  } finally {
    await app.stop();
  }
});

// The archive and the log viewer in the real window. Rows are written and softly deleted with
// the SQL plug-in's own commands (the statements the data layer uses); then the archive page is
// used as a user uses it: a message deleted today is listed on opening, a search finds an older
// one, a project deleted from the archive's tree comes back with "Undo" and shows again on the
// main page, and the log viewer's filter reports its counts as "Total: … of … logs".
import { test } from "node:test";
import assert from "node:assert/strict";
import { ELEMENT_KEY, clickElement, dbRows, eventually, sleep, startApp, waitForElement } from "./harness.mjs";

/** The element for an XPath, waited for (at most `timeoutMs`). */
const find = (app, xpath, timeoutMs) => waitForElement(app, "xpath", xpath, timeoutMs);

const ELEMENT = ELEMENT_KEY;
const DB = "sqlite:tovrin_zaza.db";
const SEED_ID = "0195e826-98e2-7e9f-9056-1f0ae8fae403";

/** Clicks the element once it stays in place, waiting out animations that move it or keep it from taking clicks. */
async function click(app, el, timeoutMs = 5000) {
  await settled(app, el);
  return clickElement(app, el, timeoutMs);
}
const type = (app, el, text) => app.webdriver("POST", `/element/${el}/value`, { text });

/** Waits until the element has stopped moving (an opening panel above it pushes it down). */
async function settled(app, el, timeoutMs = 3000) {
  const top = () => app.executeScript(`return arguments[0].getBoundingClientRect().top;`, [{ [ELEMENT]: el }]);
  let last = await top();
  let still = 0;
  const until = Date.now() + timeoutMs;
  while (still < 3 && Date.now() < until) {
    await sleep(100);
    const now = await top();
    still = now === last ? still + 1 : 0;
    last = now;
  }
}

/** Presses and releases the secondary mouse button over the element, once it stays in place. */
async function rightClick(app, el) {
  await settled(app, el);
  // The centre as the page lays it out (WebDriver's own element origin lands off target inside
  // the archive's scrolling column).
  const centre = await app.executeScript(
    `const r = arguments[0].getBoundingClientRect(); return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };`,
    [{ [ELEMENT]: el }],
  );
  await app.webdriver("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin: "viewport", x: centre.x, y: centre.y },
          { type: "pointerDown", button: 2 },
          { type: "pointerUp", button: 2 },
        ],
      },
    ],
  });
  await app.webdriver("DELETE", "/actions");
}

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

test("archive: listing, search, restoring a project; log viewer counts", { timeout: 180_000 }, async () => {
  const app = await startApp();
  try {
    await app.waitFor(() => document.readyState === "complete", { timeoutMs: 20_000 });
    const stored = await app.invoke("plugin:credentials|set", { provider: "openai", key: "sk-e2e-archive-0123456789" });
    assert.equal(stored.ok, true, stored.error);
    await app.navigate("/");
    await app.waitFor(() => document.querySelector('[data-view="ZazaItem"]') !== null, { timeoutMs: 20_000 });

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
    await app.waitFor(() => document.querySelector('[data-view="ArchiveSidebar"]') !== null, { timeoutMs: 20_000 });
    let shown = await eventually(() => shownMessages(app), (m) => m.length > 0);
    assert.deepEqual(shown, ["Deleted this morning"]);
    const header = await app.executeScript(`return document.querySelector('[data-view="ArchiveThreadList"] section header').textContent;`);
    assert.match(header, /Zaza: Personal/);
    assert.match(header, /Project: TovrinZaza/);

    // Deleting "Second" from the archive's tree, then "Undo": the project is back.
    const row = await find(app, "//*[@data-view='ArchiveSidebar']//*[@data-project-id='p-second']/*[@role='button']");
    await rightClick(app, row);
    await click(app, await find(app, "//*[@role='menuitem'][normalize-space()='Delete']"));
    // The toast shows once the deletion is stored, and lasts 4 seconds: press "Undo" at once.
    const undo = await find(app, "//*[@data-sonner-toast][contains(., 'Project has been deleted')]//button[normalize-space()='Undo']", 3000);
    await click(app, undo);
    const restored = await eventually(
      () => dbRows(app, "SELECT deleted_at FROM projects WHERE id = 'p-second'"),
      (rows) => rows[0]?.deleted_at === null,
    );
    assert.deepEqual(restored, [{ deleted_at: null }]);

    // A query in lower case finds the older one, whatever its date.
    await type(app, await find(app, "//input[@placeholder='Search archives...']"), "borrow");
    shown = await eventually(() => shownMessages(app), (m) => m.includes("An older note about Borrow Checking"), 5000);
    assert.deepEqual(shown, ["An older note about Borrow Checking"]);
    await find(app, "//*[normalize-space()='Found 1 messages in 1 threads']", 3000);

    // Reset Filters empties the box and brings back the tree.
    await click(app, await find(app, "//button[normalize-space()='Filters']"));
    const reset = await find(app, "//button[normalize-space()='Reset Filters']");
    await click(app, reset);
    const box = await eventually(
      () => app.executeScript(`return document.querySelector("input[placeholder='Search archives...']").value;`),
      (v) => v === "",
      3000,
    );
    assert.equal(box, "");
    await find(app, "//*[@data-view='ArchiveSidebar']//h2[normalize-space()='Projects']", 3000);

    // Back on the main page the restored project and its chat are in the sidebar.
    await click(app, await find(app, "//button[normalize-space()='Close Archive']"));
    await app.waitFor(() => location.pathname === "/" && document.querySelector('[data-view="Sidebar"]') !== null);
    const projects = await app.executeScript(`return [...document.querySelectorAll('[data-view="ProjectItem"]')].map((e) => e.textContent.trim());`);
    assert.ok(projects.some((p) => p.endsWith("Second")), JSON.stringify(projects));

    // The log viewer: all entries, then debug entries holding the archive's load, then errors of it.
    await click(app, await find(app, "//img[@alt='Tovrin Zaza Logo']"));
    const all = await eventually(() => footerText(app), (t) => t !== null);
    const [, shownAll, totalAll] = /^Total: (\d+) of (\d+) logs$/.exec(all) ?? [];
    assert.ok(Number(totalAll) > 0 && shownAll === totalAll, all);

    const filter = await find(app, "//select[@id='log-level-filter']");
    await click(app, filter);
    await click(app, await find(app, "//select[@id='log-level-filter']/option[@value='debug']"));
    await type(app, await find(app, "//input[@placeholder='Search logs...']"), "sqlloadarchiveddata");
    const debugOnly = await eventually(() => footerText(app), (t) => /^Total: 1 of \d+ logs$/.test(t ?? ""));
    assert.match(debugOnly, /^Total: 1 of \d+ logs$/);
    assert.ok(Number(/of (\d+)/.exec(debugOnly)[1]) >= Number(totalAll), debugOnly);

    await click(app, filter);
    await click(app, await find(app, "//select[@id='log-level-filter']/option[@value='error']"));
    const errorsOnly = await eventually(() => footerText(app), (t) => /^Total: 0 of /.test(t ?? ""));
    assert.match(errorsOnly, /^Total: 0 of \d+ logs$/);
    await find(app, "//*[@data-view='LogViewer']//*[normalize-space()='No logs to display']", 3000);

    await click(app, await find(app, "//button[normalize-space()='Disable Logs']"));
    assert.equal(await eventually(() => footerText(app), (t) => t === "Total: 0 of 0 logs"), "Total: 0 of 0 logs");
    await find(app, "//button[normalize-space()='Enable Logs']", 3000);
  } catch (e) {
    await app.saveScreenshot("archive-failure").catch(() => {});
    throw e;
  } finally {
    await app.stop();
  }
});

// The sidebar and the edit-chat dialog in the real window, driven as a user drives them: the
// secondary mouse button opens the context menus, entries and buttons are clicked, text is
// typed. Deleting the only project raises the page's blocking alert (answered through the
// WebDriver alert endpoints); a deleted chat comes back in its place with "Undo"; a project
// directory picked in the edit-chat dialog (TOVRIN_ZAZA_PICK_DIR answers the picker) is listed
// into project_dirs_files, its files are found by the file search, and the chosen attachments
// are stored in zaza_attachments.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { KEY, clickOn, dbRows, eventually, find, holdToasts, rightClick, startApp, toastTexts, type } from "./harness.mjs";

/** Opens the context menu of the row and chooses the entry `label`. */
async function menuEntry(app, row, label) {
  await rightClick(app, row);
  await clickOn(app, `//*[@role='menuitem'][normalize-space()='${label}']`);
}

const projectRow = (name) => `//*[@data-view='ProjectItem']//*[@role='button'][.//span[normalize-space()='${name}']]`;
const chatRow = (name) => `//*[@data-view='ZazaItem'][.//span[normalize-space()='${name}']]`;
// The names as the rows show them (the first span of a row holds the name).
const rowNames = (app, view) =>
  app.executeScript(`return [...document.querySelectorAll('[data-view="' + arguments[0] + '"]')].map((e) => e.querySelector("span").textContent);`, [view]);
const chatNames = (app) => rowNames(app, "ZazaItem");

/** Starts the window past the onboarding (a key is stored) on the main page. */
async function startMainPage(env = {}) {
  const app = await startApp({ env });
  try {
    // The first page seeds the database as it starts (the project, then its chat): the reload
    // below waits until that page shows the main layout, so that it cannot cut the seed short.
    await app.waitFor(() => document.querySelector('[data-view="MainLayout"]') !== null, { timeoutMs: 60_000 });
    const stored = await app.invoke("plugin:credentials|set", { provider: "openai", key: "sk-e2e-sidebar-0123456789" });
    assert.equal(stored.ok, true, stored.error);
    await app.navigate("/");
    await app.waitFor(() => document.querySelector('[data-view="ZazaItem"]') !== null, { timeoutMs: 60_000 });
    return app;
  } catch (e) {
    await app.stop();
    throw e;
  }
}

test("deleting the only project raises the blocking alert and keeps the project", { timeout: 120_000 }, async () => {
  const app = await startMainPage();
  try {
    // The alert blocks the page, so the click may report it instead of returning.
    await rightClick(app, await find(app, projectRow("TovrinZaza")));
    await clickOn(app, "//*[@role='menuitem'][normalize-space()='Delete']", { raisesAlert: true });
    const text = await eventually(
      () => app.webdriver("GET", "/alert/text").catch(() => null),
      (t) => t !== null,
    );
    assert.equal(text, "Cannot delete the last project");
    await app.webdriver("POST", "/alert/accept", {});

    assert.deepEqual(dbRows(app, "SELECT name, deleted_at FROM projects"), [{ name: "TovrinZaza", deleted_at: null }]);
    assert.deepEqual(await rowNames(app, "ProjectItem"), ["TovrinZaza"]);
  } catch (e) {
    await app.saveScreenshot("sidebar-alert-failure").catch(() => {});
    throw e;
  } finally {
    await app.stop();
  }
});

test("a deleted chat comes back in its place with Undo", { timeout: 120_000 }, async () => {
  const app = await startMainPage();
  try {
    await clickOn(app, "//button[normalize-space()='New Zaza']");
    assert.deepEqual(await eventually(() => chatNames(app), (n) => n.length === 2), ["Personal", "New Zaza"]);

    // The toast shows once the chat is deleted; it is held on screen until "Undo" is pressed.
    await holdToasts(app);
    await menuEntry(app, await find(app, chatRow("Personal")), "Delete");
    await clickOn(app, "//*[@data-sonner-toast][contains(., 'Zaza has been deleted')]//button[normalize-space()='Undo']");

    assert.deepEqual(await eventually(() => chatNames(app), (n) => n.length === 2), ["Personal", "New Zaza"]);
    assert.deepEqual(
      await eventually(() => dbRows(app, "SELECT name, deleted_at FROM chats ORDER BY name"), (r) => r.every((c) => c.deleted_at === null)),
      [
        { name: "New Zaza", deleted_at: null },
        { name: "Personal", deleted_at: null },
      ],
    );
  } catch (e) {
    await app.saveScreenshot("sidebar-undo-failure").catch(() => {});
    throw e;
  } finally {
    await app.stop();
  }
});

test("a picked directory is listed, its files are found by the search, and attachments are stored", { timeout: 180_000 }, async () => {
  const dir = await mkdtemp(path.join(os.tmpdir(), "tz-e2e-project-"));
  await mkdir(path.join(dir, "src"));
  await writeFile(path.join(dir, "src", "hello_world.ts"), "export const hello = 1;\n");
  await writeFile(path.join(dir, "README.md"), "# project\n");
  const app = await startMainPage({ TOVRIN_ZAZA_PICK_DIR: dir });
  try {
    await menuEntry(app, await find(app, chatRow("Personal")), "Rename Zaza");
    await clickOn(app, "//button[normalize-space()='Set Path']");
    await find(app, `//*[@data-view='ProjectPath'][normalize-space()='${dir}']`);

    const toasts = await eventually(() => toastTexts(app), (t) => t.some((x) => x.includes("Indexing has been completed")), 30_000);
    assert.ok(toasts.some((x) => x.includes("Indexing has been completed")), JSON.stringify(toasts));
    const files = dbRows(
      app,
      `SELECT f.path, f.absolute_path, f.name, f.is_dir FROM project_dirs_files f JOIN project_dirs d ON d.id = f.project_dir_id
       WHERE d.path = '${dir.replaceAll("'", "''")}' ORDER BY f.path`,
    );
    const byPath = Object.fromEntries(files.map((f) => [f.path, f]));
    assert.equal(byPath["src/hello_world.ts"]?.absolute_path, path.join(dir, "src", "hello_world.ts"), JSON.stringify(files));
    assert.equal(byPath["src/hello_world.ts"]?.name, "hello_world.ts");
    assert.ok(byPath["README.md"], JSON.stringify(files));

    // "@@" at the end of the system message opens the search over the directory.
    await type(app, await find(app, "//textarea[@id='system-message']"), " See @@");
    const search = await find(app, "//input[@id='file-search']");
    await type(app, search, "hello");
    await find(app, "//*[@role='option'][contains(., 'src/hello_world.ts')]");
    await type(app, search, KEY.ENTER);

    const value = await eventually(
      () => app.executeScript(`return document.getElementById("system-message")?.value ?? null;`),
      (v) => typeof v === "string" && v.endsWith("hello_world.ts"),
    );
    assert.equal(value, "You are a helpful assistant See hello_world.ts");
    await find(app, "//*[@data-view='ZazaAttachmentChips']/span[@title='src/hello_world.ts']");

    await clickOn(app, "//button[normalize-space()='Save changes']");
    await eventually(() => toastTexts(app), (t) => t.some((x) => x.includes("Zaza updated successfully")));
    const attachments = await eventually(
      () => dbRows(app, "SELECT a.name, a.absolute_path, a.is_dir, c.name AS chat FROM zaza_attachments a JOIN chats c ON c.id = a.zaza_id"),
      (r) => r.length > 0,
    );
    assert.deepEqual(attachments, [
      { name: "hello_world.ts", absolute_path: path.join(dir, "src", "hello_world.ts"), is_dir: "false", chat: "Personal" },
    ]);
    assert.deepEqual(dbRows(app, "SELECT system_message FROM chats"), [{ system_message: "You are a helpful assistant See hello_world.ts" }]);
  } catch (e) {
    await app.saveScreenshot("sidebar-files-failure").catch(() => {});
    throw e;
  } finally {
    await app.stop();
    await rm(dir, { recursive: true, force: true });
  }
});

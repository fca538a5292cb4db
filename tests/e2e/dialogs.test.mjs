// Every dialog at the window's size (1280×720) shows its primary action without scrolling: the
// button lies inside the window and inside the dialog's visible box, and nothing covers its
// centre. Each dialog is opened as a user opens it; a screenshot of each is kept under
// tests/e2e/artifacts/ (dialog-<name>.png).
import { test } from "node:test";
import assert from "node:assert/strict";
import { clickOn, eventually, find, rightClick, startApp } from "./harness.mjs";

// Where the button labelled `label` of the open dialog lies: inside the window, inside the
// dialog's box, and whether it is the topmost element at its centre.
const PLACE_OF = `const label = arguments[0];
  const dialog = [...document.querySelectorAll('[role="dialog"], [role="alertdialog"]')].at(-1);
  if (!dialog) return "no dialog";
  const named = (e) => e.textContent.trim() === label;
  const button = [...dialog.querySelectorAll("button")].find((b) => named(b) || [...b.querySelectorAll("*")].some(named));
  if (!button) return "no button " + label;
  const r = button.getBoundingClientRect();
  const d = dialog.getBoundingClientRect();
  // A disabled button takes no pointer events, so elementFromPoint would look through it.
  const events = button.style.pointerEvents;
  button.style.pointerEvents = "auto";
  const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  button.style.pointerEvents = events;
  return {
    inWindow: r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth,
    inDialog: r.top >= d.top && r.left >= d.left && r.bottom <= d.bottom && r.right <= d.right,
    uncovered: top !== null && (top === button || button.contains(top)),
  };`;

const SHOWN = { inWindow: true, inDialog: true, uncovered: true };

async function assertPrimaryShown(app, name, label) {
  const place = await eventually(
    () => app.executeScript(PLACE_OF, [label]),
    (p) => p.inWindow && p.inDialog && p.uncovered,
  );
  await app.saveScreenshot(`dialog-${name}`);
  assert.deepEqual(place, SHOWN, `${name}: "${label}" is not shown whole at 1280x720`);
}

async function closeWith(app, label) {
  await clickOn(app, `//*[@role='dialog']//button[normalize-space()='${label}']`);
  await app.waitFor(() => document.querySelector('[role="dialog"]') === null);
}

test("each dialog's primary action is visible at 1280x720 without scrolling", { timeout: 180_000 }, async () => {
  const app = await startApp();
  try {
    assert.deepEqual(await app.windowRect(), { x: 0, y: 0, width: 1280, height: 720 });

    // The onboarding: the greeting, then the key page.
    await app.waitFor(() => document.querySelector('[data-view="WelcomeStep"]') !== null, { timeoutMs: 60_000 });
    await assertPrimaryShown(app, "onboarding-welcome", "Use Locally Only");
    await clickOn(app, "//button[.//*[normalize-space()='Use Locally Only']]");
    await app.waitFor(() => document.querySelector('[data-view="ApiKeysStep"]') !== null);
    await assertPrimaryShown(app, "onboarding-keys", "Complete Setup");

    // Past the onboarding: a key is stored.
    const stored = await app.invoke("plugin:credentials|set", { provider: "openai", key: "sk-e2e-dialogs-0123456789" });
    assert.equal(stored.ok, true, stored.error);
    await app.navigate("/");
    await find(app, "//*[@data-view='ZazaItem']", 20_000);

    await clickOn(app, "//button[@aria-label='Settings']");
    await assertPrimaryShown(app, "settings", "Save changes");
    await closeWith(app, "Cancel");

    await rightClick(app, await find(app, "//*[@data-view='ZazaItem']"));
    await clickOn(app, "//*[@role='menuitem'][normalize-space()='Rename Zaza']");
    await assertPrimaryShown(app, "edit-chat", "Save changes");
    await closeWith(app, "Cancel");

    await rightClick(app, await find(app, "//*[@data-view='ProjectItem']//*[@role='button']"));
    await clickOn(app, "//*[@role='menuitem'][normalize-space()='Rename']");
    await assertPrimaryShown(app, "edit-project", "Save changes");
    await closeWith(app, "Cancel");

    await clickOn(app, "//*[@data-view='Sidebar']//button[normalize-space()='MCP']");
    await assertPrimaryShown(app, "mcp-servers", "Add & Connect");
    await assertPrimaryShown(app, "mcp-servers", "Close");
    await closeWith(app, "Close");

    await clickOn(app, "//img[@alt='Tovrin Zaza Logo']");
    await assertPrimaryShown(app, "logs", "Disable Logs");
  } catch (e) {
    await app.saveScreenshot("dialogs-failure").catch(() => {});
    throw e;
  } finally {
    await app.stop();
  }
});

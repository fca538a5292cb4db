// Every dialog at the window's size (1280×720) shows its primary action without scrolling: the
// button lies inside the window and inside the dialog's box, nothing covers its centre, and a
// click on it does what it says. Each dialog is opened as a user opens it, on a fresh profile
// whose key is checked against a loopback fake of the provider; a screenshot of each is kept
// under tests/e2e/artifacts/ (dialog-<name>.png).
import { test } from "node:test";
import assert from "node:assert/strict";
import { ELEMENT_KEY, click, clickOn, eventually, find, rightClick, startApp, type } from "./harness.mjs";
import { startFakeCatalogue } from "./fakes/catalogue.mjs";
import { startCheckFake } from "./fakes/check-providers.mjs";

const OPENAI_KEY = "sk-e2e-dialogs-0123456789";

// Where the element (a button of the open dialog) lies: inside the window, inside the
// dialog's box, and whether it is the topmost element at its centre (which also fails when it
// lies in a part of the dialog that is scrolled out of view).
const PLACE_OF = `const button = arguments[0];
  const dialog = button.closest('[role="dialog"], [role="alertdialog"]');
  if (!dialog) return "not in a dialog";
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

/** The button of the open dialog whose text is `label`. */
const dialogButton = (label) => `//*[@role='dialog']//button[normalize-space()='${label}']`;

/**
 * Asserts that what `selector` finds is shown whole at 1280x720. The dialog may still be
 * opening (it zooms in), so the place is read until it holds or the wait's bound runs out.
 */
async function assertShown(app, name, selector) {
  const el = await find(app, selector);
  const place = await eventually(
    () => app.executeScript(PLACE_OF, [{ [ELEMENT_KEY]: el }]),
    (p) => p.inWindow && p.inDialog && p.uncovered,
  );
  // The picture is for the reader of a failed run; the place above is what is checked.
  await app.saveScreenshot(`dialog-${name}`).catch(() => {});
  assert.deepEqual(place, SHOWN, `${name}: ${selector} is not shown whole at 1280x720`);
  return el;
}

const gone = (app, view) => app.waitFor((v) => document.querySelector(`[data-view="${v}"]`) === null, { args: [view] });

test("each dialog's primary action is visible at 1280x720 without scrolling, and a click on it works", { timeout: 240_000 }, async () => {
  const provider = await startCheckFake("openai");
  provider.acceptKey(OPENAI_KEY);
  // The catalogue endpoint refuses, so the built-in catalogue is in force.
  const catalogue = await startFakeCatalogue();
  catalogue.serve(404, "none");
  const app = await startApp({ env: { TOVRIN_ZAZA_OPENAI_BASE_URL: provider.url, TOVRIN_ZAZA_CATALOGUE_URL: catalogue.url } });
  try {
    assert.deepEqual(await app.windowRect(), { x: 0, y: 0, width: 1280, height: 720 });

    // The onboarding: the greeting, then the key page, whose "Complete Setup" waits for a
    // checked key.
    await app.waitFor(() => document.querySelector('[data-view="WelcomeStep"]') !== null, { timeoutMs: 60_000 });
    await click(app, await assertShown(app, "onboarding-welcome", "//button[.//*[normalize-space()='Use Locally Only']]"));
    await app.waitFor(() => document.querySelector('[data-view="ApiKeysStep"]') !== null);
    await assertShown(app, "onboarding-keys", dialogButton("Back"));
    await assertShown(app, "onboarding-keys", dialogButton("Complete Setup"));
    await type(app, await find(app, "//input[@id='openai-key']"), OPENAI_KEY);
    await clickOn(app, "//*[@data-key-row='openai']//button");
    await app.waitFor(() => document.querySelector('[data-key-row="openai"] [data-key-mark]')?.textContent === "Valid", { timeoutMs: 45_000 });
    await click(app, await assertShown(app, "onboarding-keys-checked", dialogButton("Complete Setup")));
    await gone(app, "OnboardingDialog");
    await find(app, "//*[@data-view='ZazaItem']");

    await clickOn(app, "//button[@aria-label='Settings']");
    await click(app, await assertShown(app, "settings", dialogButton("Save changes")));
    await gone(app, "SettingsDialog");

    await rightClick(app, await find(app, "//*[@data-view='ZazaItem']"));
    await clickOn(app, "//*[@role='menuitem'][normalize-space()='Rename Zaza']");
    await click(app, await assertShown(app, "edit-chat", dialogButton("Save changes")));
    await gone(app, "EditZazaDialog");

    await rightClick(app, await find(app, "//*[@data-view='ProjectItem']//*[@role='button']"));
    await clickOn(app, "//*[@role='menuitem'][normalize-space()='Rename']");
    await click(app, await assertShown(app, "edit-project", dialogButton("Save changes")));
    await gone(app, "EditProjectDialog");

    // The servers dialog: its form's action and its footer's. A program that exits at once is
    // enough to see the click register a server.
    await clickOn(app, "//*[@data-view='Sidebar']//button[normalize-space()='MCP']");
    await assertShown(app, "mcp-servers", "//*[@role='dialog']//button[.//*[name()='svg'] and normalize-space()='Add & Connect']");
    await type(app, await find(app, "#mcp-command"), "sh");
    await type(app, await find(app, "#mcp-script"), "/nonexistent/server.sh");
    await click(app, await assertShown(app, "mcp-servers-filled", "//*[@role='dialog']//button[@type='submit']"));
    await find(app, "li[data-server-id]");
    await click(app, await assertShown(app, "mcp-servers", dialogButton("Close")));
    await gone(app, "McpServersDialog");

    // The model selector: the first model of the keyed provider.
    await clickOn(app, '[data-view="ModelSelectorButton"]');
    const model = await app.executeScript(`return document.querySelector('[data-provider="openai"] [data-model]').dataset.model;`);
    await click(app, await assertShown(app, "model-selector", `//*[@data-provider='openai']//button[@data-model='${model}']`));
    await gone(app, "ModelSelectorDialog");
    assert.equal((await app.text(await find(app, '[data-view="ModelSelectorButton"]'))).trim(), model);

    await clickOn(app, "//img[@alt='Tovrin Zaza Logo']");
    await click(app, await assertShown(app, "logs", dialogButton("Disable Logs")));
    await find(app, dialogButton("Enable Logs"));
  } catch (e) {
    await app.saveScreenshot("dialogs-failure").catch(() => {});
    throw e;
  } finally {
    await app.stop();
    await provider.stop();
    await catalogue.stop();
  }
});

// The onboarding is the one dialog that stays mounted and animates out when it closes. Its
// overlay, still in the page while it fades, must not take the pointer: a user who clicks the
// window right after "Complete Setup" reaches what lies under it. The press on "Complete Setup"
// and the look at what lies under the settings button run in one script: the look is taken as
// soon as the overlay's state leaves "open", in the mutation callback of the close's commit,
// before the fade's end can be handled, and it names the state it found, which must be
// "closed" (still fading); then a real click there opens the settings.
test("right after the onboarding closes, a click on the window reaches its target", { timeout: 180_000 }, async () => {
  const provider = await startCheckFake("openai");
  provider.acceptKey(OPENAI_KEY);
  const catalogue = await startFakeCatalogue();
  catalogue.serve(404, "none");
  const app = await startApp({ env: { TOVRIN_ZAZA_OPENAI_BASE_URL: provider.url, TOVRIN_ZAZA_CATALOGUE_URL: catalogue.url } });
  try {
    await app.waitFor(() => document.querySelector('[data-view="WelcomeStep"]') !== null, { timeoutMs: 60_000 });
    await click(app, await find(app, "//button[.//*[normalize-space()='Use Locally Only']]"));
    await type(app, await find(app, "//input[@id='openai-key']"), OPENAI_KEY);
    await clickOn(app, "//*[@data-key-row='openai']//button");
    await app.waitFor(() => document.querySelector('[data-key-row="openai"] [data-key-mark]')?.textContent === "Valid", { timeoutMs: 45_000 });
    const underSettings = await app.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const settings = document.querySelector('button[aria-label="Settings"]');
      const complete = [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === "Complete Setup");
      const r = settings.getBoundingClientRect();
      const state = () => document.querySelector('[data-slot="dialog-overlay"]')?.dataset.state ?? "gone";
      const watch = new MutationObserver(() => {
        const now = state();
        if (now === "open") return;
        watch.disconnect();
        const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        done({ overlay: now, reachesSettings: top !== null && settings.contains(top) });
      });
      watch.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-state"] });
      if (state() !== "open") done({ overlay: "not open before the press", reachesSettings: false });
      else complete.click();`);
    // While the overlay is still there, fading, the point already belongs to the button.
    assert.deepEqual(underSettings, { overlay: "closed", reachesSettings: true }, "the settings button under the fading overlay");
    await clickOn(app, "//button[@aria-label='Settings']");
    await app.waitFor(() => document.querySelector('[data-view="SettingsDialog"]') !== null);
    await gone(app, "OnboardingDialog");
  } catch (e) {
    await app.saveScreenshot("onboarding-close-failure").catch(() => {});
    throw e;
  } finally {
    await app.stop();
    await provider.stop();
    await catalogue.stop();
  }
});

// API keys in the real window, checked against loopback fakes of the providers' check calls:
// the first-run onboarding (it cannot be dismissed, "Complete Setup" waits for a successful check,
// an Anthropic key alone selects the Anthropic default model), then the settings dialog (a Gemini
// check asks for the model lookup, a refused OpenAI key shows "Invalid" with the provider's
// reason in the log, "Save changes" stores the checked key, "Get key" opens the key page in the
// desktop's handler). Throughout, no console line, log record, local-storage value, page text or
// application output carries a key.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { KEY, clickOn, eventually, find, startApp, type } from "./harness.mjs";
import { startFakeCatalogue } from "./fakes/catalogue.mjs";
import { ANTHROPIC_INVALID_KEY, OPENAI_INVALID_KEY, startCheckFake } from "./fakes/check-providers.mjs";


const KEYS = {
  anthropicBad: "sk-ant-e2e-refused-51c2",
  anthropic: "sk-ant-e2e-accepted-8d3f",
  gemini: "AIza-e2e-accepted-77b0",
  openaiBad: "sk-e2e-refused-0a9e",
};
const KEY_PAGE_GEMINI = "https://aistudio.google.com/app/apikey";

const click = clickOn;
const typeInto = async (app, provider, text) => type(app, await find(app, `//input[@id='${provider}-key']`), text);
const verifyButton = (provider) => `//*[@data-key-row='${provider}']//button`;
const markOf = (app, provider) =>
  app.executeScript(`const m = document.querySelector('[data-key-row="${provider}"] [data-key-mark]'); return m ? m.textContent : null;`);

async function waitForMark(app, provider, expected) {
  await app.waitFor(
    (p, want) => {
      const m = document.querySelector(`[data-key-row="${p}"] [data-key-mark]`);
      return m && m.textContent === want;
    },
    { args: [provider, expected], timeoutMs: 45_000 },
  );
}

async function pressEscape(app) {
  await app.webdriver("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: KEY.ESCAPE }, { type: "keyUp", value: KEY.ESCAPE }] }],
  });
  await app.webdriver("DELETE", "/actions");
}

async function clickAt(app, x, y) {
  await app.webdriver("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", duration: 0, origin: "viewport", x, y },
          { type: "pointerDown", button: 0 },
          { type: "pointerUp", button: 0 },
        ],
      },
    ],
  });
  await app.webdriver("DELETE", "/actions");
}

// Records every console call of the page from now on (the logger mirrors each log record there
// with the same values), as text.
const RECORD_CONSOLE = `
  window.__consoleLines = [];
  for (const m of ["debug", "log", "info", "warn", "error"]) {
    const original = console[m].bind(console);
    console[m] = (...args) => {
      try {
        window.__consoleLines.push(m + " " + args.map((a) => typeof a === "string" ? a
          : a instanceof Error ? a.name + ": " + a.message + " " + (a.stack || "") : JSON.stringify(a)).join(" "));
      } catch (e) { window.__consoleLines.push(m + " [unserialisable]"); }
      original(...args);
    };
  }`;

// Notes every key press and click on the window: a listener there runs after the page's own
// (the dialog's are on the document), so a noted event is one the page has handled.
const RECORD_INPUT = `
  window.__inputSeen = [];
  for (const t of ["keydown", "click"]) window.addEventListener(t, (e) => window.__inputSeen.push(t === "keydown" ? e.key : t));`;

/** Waits until the page has handled `events` (see RECORD_INPUT) and drawn a frame after them. */
async function handled(app, events) {
  await app.waitFor((want) => want.every((e) => window.__inputSeen.includes(e)), { args: [events] });
  await app.executeAsyncScript(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);
}

/** Whether the onboarding dialog is open and shows the step `view`. */
const onboardingShows = (app, view) =>
  app.executeScript(
    `const d = document.querySelector('[data-view="OnboardingDialog"]');
     return d !== null && d.closest('[data-state]')?.dataset.state !== "closed" && d.querySelector('[data-view="' + arguments[0] + '"]') !== null;`,
    [view],
  );

const consoleText = (app) => app.executeScript("return (window.__consoleLines || []).join('\\n');");

/** Every place a key must never reach, as one text per place. */
async function placesAKeyMustNotReach(app) {
  const page = await app.executeScript(`
    const storage = [];
    for (let i = 0; i < localStorage.length; i++) storage.push(localStorage.key(i) + "=" + localStorage.getItem(localStorage.key(i)));
    return { storage: storage.join("\\n"), text: document.body.innerText, html: document.documentElement.outerHTML,
             console: (window.__consoleLines || []).join("\\n") };`);
  return { ...page, output: app.log.join("") };
}

function assertNoKeyIn(places, keys) {
  for (const [where, text] of Object.entries(places)) {
    for (const key of keys) assert.ok(!text.includes(key), `a key reached ${where}`);
  }
}

function openedUrls(file) {
  return existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : [];
}

const storedKey = async (app, provider) => {
  const r = await app.invoke("plugin:credentials|get", { provider });
  assert.ok(r.ok, r.error);
  return r.value;
};

test("onboarding and the settings dialog check keys with the providers and store only checked ones", { timeout: 180_000 }, async () => {
  const fakes = {};
  let catalogue;
  let app;
  const tmp = await mkdtemp(path.join(os.tmpdir(), "tz-settings-"));
  const openerLog = path.join(tmp, "opened.log");
  try {
    for (const p of ["openai", "anthropic", "gemini"]) fakes[p] = await startCheckFake(p);
    fakes.anthropic.acceptKey(KEYS.anthropic);
    fakes.gemini.acceptKey(KEYS.gemini);
    // The catalogue endpoint refuses, so the built-in catalogue decides the first model.
    catalogue = await startFakeCatalogue();
    catalogue.serve(404, "none");
    app = await startApp({
      env: {
        TOVRIN_ZAZA_OPENAI_BASE_URL: fakes.openai.url,
        TOVRIN_ZAZA_ANTHROPIC_BASE_URL: fakes.anthropic.url,
        TOVRIN_ZAZA_GEMINI_BASE_URL: fakes.gemini.url,
        TOVRIN_ZAZA_CATALOGUE_URL: catalogue.url,
        TOVRIN_ZAZA_OPENER_LOG: openerLog,
      },
    });

    // --- Onboarding: opens because no key is stored, and stays against Escape and outside clicks.
    await app.waitFor(() => document.querySelector('[data-view="WelcomeStep"]') !== null, { timeoutMs: 60_000 });
    await app.executeScript(RECORD_CONSOLE);
    await app.executeScript(RECORD_INPUT);
    await pressEscape(app);
    await clickAt(app, 5, 5);
    await handled(app, ["Escape", "click"]);
    assert.equal(await onboardingShows(app, "WelcomeStep"), true);

    await click(app, "//button[.//*[normalize-space()='Use Locally Only']]");
    await app.waitFor(() => document.querySelector('[data-view="ApiKeysStep"]') !== null);
    await app.executeScript(RECORD_INPUT);
    await pressEscape(app);
    await clickAt(app, 5, 5);
    await handled(app, ["Escape", "click"]);
    assert.equal(await onboardingShows(app, "ApiKeysStep"), true);
    const completeDisabled = () =>
      app.executeScript(`return [...document.querySelectorAll("button")].find((b) => b.textContent === "Complete Setup").disabled`);
    assert.equal(await completeDisabled(), true);

    // A refused key: "Invalid", the provider's reason in the log, and still nothing to complete.
    await typeInto(app, "anthropic", KEYS.anthropicBad);
    assert.equal(await completeDisabled(), true, "typing alone enables nothing");
    await click(app, verifyButton("anthropic"));
    await waitForMark(app, "anthropic", "Invalid");
    assert.equal(await completeDisabled(), true);
    const afterRefusal = await consoleText(app);
    assert.match(afterRefusal, /Error validating Anthropic API key:.*invalid x-api-key/);
    assert.ok(afterRefusal.includes(ANTHROPIC_INVALID_KEY));

    // An accepted key: "Valid", and Complete Setup stores it and selects the Anthropic default.
    await app.executeScript(`document.getElementById("anthropic-key").select();`);
    await typeInto(app, "anthropic", "\uE003"); // Backspace over the selection
    await typeInto(app, "anthropic", KEYS.anthropic);
    assert.equal(await markOf(app, "anthropic"), null, "an edit clears the mark");
    await click(app, verifyButton("anthropic"));
    await waitForMark(app, "anthropic", "Valid");
    assert.equal(await completeDisabled(), false);
    const checks = fakes.anthropic.requests.map((r) => [r.method, r.path, r.headers["x-api-key"]]);
    assert.deepEqual(checks, [
      ["GET", "/v1/models", KEYS.anthropicBad],
      ["GET", "/v1/models", KEYS.anthropic],
    ]);

    await click(app, "//button[normalize-space()='Complete Setup']");
    await app.waitFor(() => document.querySelector('[data-view="OnboardingDialog"]') === null);
    assert.equal(await storedKey(app, "anthropic"), KEYS.anthropic);
    assert.equal(await storedKey(app, "openai"), null);
    const settings = await app.waitFor(() => {
      const s = JSON.parse(localStorage.getItem("app-local-storage") || "{}").state;
      return s && s.selectedProvider === "anthropic" ? s : null;
    });
    assert.equal(settings.selectedModel, "claude-3-7-sonnet");
    assert.equal("apiKeys" in settings, false);

    // --- Settings dialog: opened from the sidebar's settings button.
    await click(app, "//button[@aria-label='Settings']");
    await app.waitFor(() => document.querySelector('[data-view="SettingsDialog"]') !== null);
    assert.equal(await app.executeScript(`return document.getElementById("anthropic-key").type`), "password");

    // A Gemini key is checked by looking up the key-check model with the key in its query.
    await typeInto(app, "gemini", KEYS.gemini);
    await click(app, verifyButton("gemini"));
    await waitForMark(app, "gemini", "Valid");
    const lookups = fakes.gemini.requests.map((r) => [r.method, r.path, r.query]);
    assert.deepEqual(lookups, [["GET", "/v1beta/models/gemini-2.0-flash-lite", `?key=${KEYS.gemini}`]]);

    // A refused OpenAI key (typed after the Gemini check) shows "Invalid" and is not saved.
    await typeInto(app, "openai", KEYS.openaiBad);
    await click(app, verifyButton("openai"));
    await waitForMark(app, "openai", "Invalid");
    assert.ok((await consoleText(app)).includes(OPENAI_INVALID_KEY));
    assert.equal(fakes.openai.requests[0].headers.authorization, `Bearer ${KEYS.openaiBad}`);

    // "Get key" hands the provider's key page to the desktop's handler.
    await click(app, "//*[@data-key-row='gemini']//a[normalize-space()='Get key']");
    assert.deepEqual(await eventually(() => openedUrls(openerLog), (u) => u.length > 0), [KEY_PAGE_GEMINI]);

    await click(app, "//button[normalize-space()='Save changes']");
    await app.waitFor(() => document.querySelector('[data-view="SettingsDialog"]') === null);
    assert.equal(await storedKey(app, "gemini"), KEYS.gemini);
    assert.equal(await storedKey(app, "openai"), null);
    assert.equal(await storedKey(app, "anthropic"), KEYS.anthropic);

    // Reopened, the dialog starts from the stored keys, without marks.
    await click(app, "//button[@aria-label='Settings']");
    await app.waitFor(() => document.getElementById("gemini-key") !== null);
    const values = await app.executeScript(
      `return ["anthropic", "openai", "gemini"].map((p) => document.getElementById(p + "-key").value);`,
    );
    assert.deepEqual(values, [KEYS.anthropic, "", KEYS.gemini]);
    assert.equal(await markOf(app, "gemini"), null);
    await click(app, "//button[normalize-space()='Cancel']");
    await app.waitFor(() => document.querySelector('[data-view="SettingsDialog"]') === null);

    assertNoKeyIn(await placesAKeyMustNotReach(app), Object.values(KEYS));
  } catch (e) {
    await app?.saveScreenshot(`settings-failure-${Date.now()}`).catch(() => {});
    throw e;
  } finally {
    await app?.stop();
    await catalogue?.stop();
    for (const fake of Object.values(fakes)) await fake.stop();
    await rm(tmp, { recursive: true, force: true });
  }
});

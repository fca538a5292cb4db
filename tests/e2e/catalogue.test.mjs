// The model catalogue in the real window, against a loopback catalogue endpoint: every start
// fetches "/ai.json" with `cache` set to the time; a valid catalogue is stored and serves the
// next start; a refused one leaves the built-in catalogue in use and its reason in the record;
// no API key ever reaches local storage.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { startApp } from "./harness.mjs";
import { startFakeCatalogue, validCatalogue } from "./fakes/catalogue.mjs";

const mainPage = () => document.querySelector('[data-view="MainLayout"]') !== null;

// The text of the "ai-models-storage" record once its fetch has settled (isLoading false and
// either a success after `since` or an error), or null while it has not. The page answers text
// (parsed here), since WebDriver does not keep the key order of objects it hands back.
const SETTLED_RECORD = (since) => {
  const text = localStorage.getItem("ai-models-storage");
  if (!text) return null;
  const { state } = JSON.parse(text);
  if (state.isLoading) return null;
  if (state.error !== null) return text;
  return state.lastUpdated && Date.parse(state.lastUpdated) >= since ? text : null;
};

// The text of the record once its fetch has settled with `error`.
const FAILED_WITH = (error) => {
  const text = localStorage.getItem("ai-models-storage");
  const s = text && JSON.parse(text).state;
  return s && !s.isLoading && s.error === error ? text : null;
};

const stateOf = (text) => JSON.parse(text).state;

// Each test gets an app and a catalogue endpoint of its own: `status` and `body` are what the
// endpoint answers at the app's first start.
async function withCatalogue(status, body, run) {
  const catalogue = await startFakeCatalogue();
  let app;
  try {
    catalogue.serve(status, body);
    app = await startApp({ env: { TOVRIN_ZAZA_CATALOGUE_URL: catalogue.url } });
    await run(app, catalogue);
  } finally {
    await app?.stop();
    await catalogue.stop();
  }
}

const noOpenAiModels = () => ({
  ...validCatalogue(),
  providers: { openai: { link: "l" }, anthropic: validCatalogue().providers.anthropic },
});

describe("model catalogue", () => {
  test("a fresh start asks for /ai.json with cache, and a provider without models is refused", async () => {
    const before = Date.now();
    await withCatalogue(200, noOpenAiModels(), async (app, catalogue) => {
      await app.waitFor(mainPage, { timeoutMs: 60_000 });
      const state = stateOf(await app.waitFor(SETTLED_RECORD, { args: [0], timeoutMs: 45_000 }));
      const gets = catalogue.requests.filter((r) => r.method === "GET");
      assert.equal(gets.length, 1, JSON.stringify(catalogue.requests));
      assert.equal(gets[0].path, "/ai.json");
      const cache = /^\?cache=(\d+)$/.exec(gets[0].query);
      assert.ok(cache, gets[0].query);
      assert.ok(Math.abs(Number(cache[1]) - before) < 60_000, `cache=${cache[1]} is not the current time`);
      assert.equal(gets[0].headers.authorization, undefined);

      assert.equal(state.error, "Invalid models data received");
      assert.equal(state.lastUpdated, null);
      assert.equal(state.models.version, 1);
      assert.equal(state.models.date, "2025-03-28");
      assert.deepEqual(Object.keys(state.models.providers.openai.models), ["gpt-4.5", "o3-mini", "gpt-4o", "gpt-4o-mini"]);
    });
  });

  test("a 404 keeps the built-in catalogue with the status as the reason", async () => {
    await withCatalogue(404, "no catalogue here", async (app) => {
      await app.waitFor(mainPage, { timeoutMs: 60_000 });
      const state = stateOf(await app.waitFor(FAILED_WITH, { args: ["Failed to fetch: 404"], timeoutMs: 45_000 }));
      assert.equal(state.models.version, 1);
    });
  });

  test("a valid catalogue is stored whole, and a failed fetch at the next start leaves it in force", async () => {
    const since = Date.now();
    await withCatalogue(200, validCatalogue(), async (app, catalogue) => {
      await app.waitFor(mainPage, { timeoutMs: 60_000 });
      const state = stateOf(await app.waitFor(SETTLED_RECORD, { args: [since], timeoutMs: 45_000 }));
      assert.equal(state.error, null);
      assert.deepEqual(state.models, validCatalogue());

      // Next start: the endpoint now refuses; the stored catalogue stays in force.
      catalogue.serve(500, "down");
      await app.restart();
      await app.waitFor(mainPage, { timeoutMs: 60_000 });
      const after = stateOf(await app.waitFor(FAILED_WITH, { args: ["Failed to fetch: 500"], timeoutMs: 45_000 }));
      assert.deepEqual(after.models, validCatalogue());
      assert.deepEqual(Object.keys(after.models.providers), ["openai", "anthropic"]);
    });
  });

  test("no API key appears in local storage", async () => {
    await withCatalogue(200, validCatalogue(), async (app) => {
      const key = "sk-ant-e2e-catalogue-9876543210";
      await app.waitFor(mainPage, { timeoutMs: 60_000 });
      const set = await app.invoke("plugin:credentials|set", { provider: "anthropic", key });
      assert.equal(set.ok, true, set.error);
      // A start with the key stored: once its catalogue fetch has settled and been written, the
      // page has read the key and written its records.
      const since = Date.now();
      await app.navigate("/");
      await app.waitFor(mainPage, { timeoutMs: 60_000 });
      await app.waitFor(SETTLED_RECORD, { args: [since], timeoutMs: 45_000 });
      await app.waitFor(() => document.querySelector('[data-view="Sidebar"]') !== null && !document.body.innerText.includes("Loading application..."));
      const storage = await app.executeScript(
        `return Object.keys(localStorage).map((k) => k + "=" + localStorage.getItem(k)).join("\\n")`,
      );
      assert.ok(storage.includes("app-local-storage="), storage);
      assert.ok(!storage.includes(key), "the key reached local storage");
      assert.equal(await app.executeScript(`return document.body.innerText.includes("Welcome to Tovrin Zaza")`), false);
    });
  });
});

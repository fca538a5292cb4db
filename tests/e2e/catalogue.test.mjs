// The model catalogue in the real window, against a loopback catalogue endpoint: every start
// fetches "/ai.json" with `cache` set to the time; a valid catalogue is stored and serves the
// next start; a refused one leaves the built-in catalogue in use and its reason in the record;
// no API key ever reaches local storage.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { startApp, sleep } from "./harness.mjs";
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

describe("model catalogue", () => {
  let app;
  let catalogue;
  before(async () => {
    catalogue = await startFakeCatalogue();
    catalogue.serve(200, {
      ...validCatalogue(),
      providers: { openai: { link: "l" }, anthropic: validCatalogue().providers.anthropic },
    });
    app = await startApp({ env: { TOVRIN_ZAZA_CATALOGUE_URL: catalogue.url } });
  });
  after(async () => {
    await app?.stop();
    await catalogue?.stop();
  });

  test("a fresh start asks for /ai.json with cache, and a provider without models is refused", async () => {
    const before = Date.now();
    await app.waitFor(mainPage, { timeoutMs: 20_000 });
    const state = stateOf(await app.waitFor(SETTLED_RECORD, { args: [0], timeoutMs: 15_000 }));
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

  test("a 404 keeps the built-in catalogue with the status as the reason", async () => {
    catalogue.serve(404, "no catalogue here");
    await app.navigate("/");
    await app.waitFor(mainPage, { timeoutMs: 20_000 });
    const state = stateOf(await app.waitFor(FAILED_WITH, { args: ["Failed to fetch: 404"], timeoutMs: 15_000 }));
    assert.equal(state.models.version, 1);
  });

  test("a valid catalogue is stored whole, and a failed fetch at the next start leaves it in force", async () => {
    catalogue.serve(200, validCatalogue());
    const since = Date.now();
    await app.navigate("/");
    await app.waitFor(mainPage, { timeoutMs: 20_000 });
    const state = stateOf(await app.waitFor(SETTLED_RECORD, { args: [since], timeoutMs: 15_000 }));
    assert.equal(state.error, null);
    assert.deepEqual(state.models, validCatalogue());

    // Next start: the endpoint now refuses; the stored catalogue stays in force.
    catalogue.serve(500, "down");
    await app.restart();
    await app.waitFor(mainPage, { timeoutMs: 20_000 });
    const after = stateOf(await app.waitFor(FAILED_WITH, { args: ["Failed to fetch: 500"], timeoutMs: 15_000 }));
    assert.deepEqual(after.models, validCatalogue());
    assert.deepEqual(Object.keys(after.models.providers), ["openai", "anthropic"]);
  });

  test("no API key appears in local storage", async () => {
    const key = "sk-ant-e2e-catalogue-9876543210";
    const set = await app.invoke("plugin:credentials|set", { provider: "anthropic", key });
    assert.equal(set.ok, true, set.error);
    await app.navigate("/");
    await app.waitFor(mainPage, { timeoutMs: 20_000 });
    await sleep(500);
    const storage = await app.executeScript(
      `return Object.keys(localStorage).map((k) => k + "=" + localStorage.getItem(k)).join("\\n")`,
    );
    assert.ok(storage.includes("app-local-storage="), storage);
    assert.ok(!storage.includes(key), "the key reached local storage");
    assert.equal(await app.executeScript(`return document.body.innerText.includes("Welcome to Tovrin Zaza")`), false);
  });
});

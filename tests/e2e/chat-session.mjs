// Shared steps of the chat tests (tests/e2e/chat-*.test.mjs): start the real window with the
// providers' addresses pointed at loopback fakes and a catalogue of test models, put a key in
// the credential store and choose the provider and model, type into the chat input, and read
// the messages back from the page and from the database file.
import assert from "node:assert/strict";
import { KEY, dbRows, eventually, find, startApp, toastTexts, type } from "./harness.mjs";
import { startFakeCatalogue } from "./fakes/catalogue.mjs";
import { startFakeGemini } from "./fakes/gemini.mjs";
import { startFakeOpenAI } from "./fakes/openai.mjs";

export { dbRows, eventually, toastTexts };

/** Model keys of the test catalogue, per provider, and the names they are requested under. */
export const TEST_MODELS = {
  openai: { key: "gpt-test", name: "gpt-test-2026-03-28", max_output_tokens: 4096 },
  anthropic: { key: "claude-test", name: "claude-test-20260328", max_output_tokens: 8192 },
  gemini: { key: "gemini-test", name: "gemini-test-001", max_output_tokens: 2048 },
};

function testCatalogue() {
  const providers = {};
  for (const [provider, m] of Object.entries(TEST_MODELS)) {
    providers[provider] = {
      link: "https://example.test/models",
      models: { [m.key]: { name: m.name, context_window: 100000, max_output_tokens: m.max_output_tokens } },
    };
  }
  return { version: 7, date: "2026-03-28", url: "http://127.0.0.1/ai.json", providers };
}

/**
 * Starts the app with `env` (the fake's base-address variable) and a fake catalogue, stores
 * `apiKey` for `provider`, selects the provider's test model and reloads the page so that the
 * settings read both. `home`, when given, is the directory startApp uses (and keeps) instead of
 * a fresh one. Returns {app, catalogue}; the caller stops both.
 */
export async function startChatApp({ provider, apiKey, env, home }) {
  const catalogue = await startFakeCatalogue();
  catalogue.serve(200, testCatalogue());
  let app;
  try {
    app = await startApp({ env: { ...env, TOVRIN_ZAZA_CATALOGUE_URL: catalogue.url }, home });
    // The first page writes its settings record while it starts; ours must come after that.
    await app.waitFor(() => document.querySelector('[data-view="MainLayout"]') !== null, { timeoutMs: 60_000 });
    const stored = await app.invoke("plugin:credentials|set", { provider, key: apiKey });
    if (!stored.ok) throw new Error(`storing the key failed: ${stored.error}`);
    // Choose the provider and model, then reload so that the settings read them; a page that
    // was still starting could have written its own record over ours, so check and retry.
    for (let attempt = 0; ; attempt++) {
      await app.executeScript(
        `localStorage.setItem("app-local-storage", JSON.stringify({state: {theme: "dark", activeZazaId: null,
           selectedProvider: arguments[0], selectedModel: arguments[1], mcpServers: []}, version: 0}));`,
        [provider, TEST_MODELS[provider].key],
      );
      await app.navigate("/");
      await app.waitFor(() => {
        const box = document.querySelector('textarea[aria-label="Message"]');
        return box && !box.disabled;
      }, { timeoutMs: 60_000 });
      const chosen = await app.executeScript(
        `const r = JSON.parse(localStorage.getItem("app-local-storage") || "null"); return r && r.state.selectedModel;`,
      );
      if (chosen === TEST_MODELS[provider].key) break;
      if (attempt === 2) throw new Error(`the page kept the model ${chosen}`);
    }
    // The catalogue is fetched at every start without being waited for; a send before it has
    // arrived would not find the test model.
    await app.waitFor((name) => {
      const record = JSON.parse(localStorage.getItem("ai-models-storage") || "null");
      return record && record.state.isLoading === false && JSON.stringify(record.state.models).includes(name);
    }, { args: [TEST_MODELS[provider].name], timeoutMs: 60_000 });
    return { app, catalogue };
  } catch (e) {
    await app?.stop();
    await catalogue.stop();
    throw e;
  }
}

// The fake of each provider withChat can talk to, and the variable that points the app at it.
const CHAT_FAKES = {
  openai: { start: startFakeOpenAI, variable: "TOVRIN_ZAZA_OPENAI_BASE_URL" },
  gemini: { start: startFakeGemini, variable: "TOVRIN_ZAZA_GEMINI_BASE_URL" },
};

/**
 * Runs `run(app, fake)` against a chat app whose `provider` ("openai" unless given, or
 * "gemini") address is a fresh loopback fake, with `apiKey` stored and the provider's test model
 * chosen; saves a screenshot named after `name` when it fails, and stops the app, the catalogue
 * and the fake after it. `env` adds to the app's environment; `afterStop(home)` runs once the
 * app has ended.
 */
export async function withChat(name, run, { apiKey = "sk-e2e-chat-51c2", afterStop, provider = "openai", env = {} } = {}) {
  const fake = await CHAT_FAKES[provider].start();
  let session;
  try {
    session = await startChatApp({ provider, apiKey, env: { ...env, [CHAT_FAKES[provider].variable]: fake.url } });
    await run(session.app, fake);
  } catch (e) {
    await session?.app.saveScreenshot(`${name}-failure-${Date.now()}`).catch(() => {});
    throw e;
  } finally {
    await session?.app.stop();
    await session?.catalogue.stop();
    await fake.stop();
    if (session && afterStop) await afterStop(session.app.dirs.home);
  }
}

/** Types `text` into the chat input and presses Enter, as a user does. */
export async function typeAndSend(app, text) {
  await type(app, await find(app, 'textarea[aria-label="Message"]'), `${text}${KEY.ENTER}`);
}

/** The bubbles of the page as [role, text] pairs, in order. */
export function pageMessages(app) {
  return app.executeScript(
    `return [...document.querySelectorAll("[data-message-id]")].map((e) => [e.dataset.role, e.textContent]);`,
  );
}

/** The stored messages as [role, content], in creation order. */
export function storedMessages(app) {
  return dbRows(app, "SELECT role, content FROM messages WHERE deleted_at IS NULL ORDER BY id").map((r) => [r.role, r.content]);
}

/**
 * Waits until the page and then the database hold as many messages as `expected` ([role, text]
 * pairs) with the last one's text, and asserts that both hold exactly `expected`.
 */
export async function expectConversation(app, expected) {
  const last = expected.at(-1)[1];
  const complete = (m) => m.length === expected.length && m.at(-1)[1] === last;
  assert.deepEqual(await eventually(() => pageMessages(app), complete), expected);
  assert.deepEqual(await eventually(() => storedMessages(app), complete), expected);
}

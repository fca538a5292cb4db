// The front end's start in the real window: the loading screen gives way to the main page, the
// archive route opens directly, the stored theme applies, and a stored API key skips the
// onboarding. A screenshot of the main page is kept under tests/e2e/artifacts/.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { startApp } from "./harness.mjs";

const mainPage = () => document.querySelector('[data-view="MainLayout"]') !== null;

// Runs the page's start once more inside the current document, watched from its first moment:
// a fresh root element under a mutation observer, then the page's own bundle loaded again as a
// new module instance (its address with a query), which creates its stores and runs its start
// sequence as on a page load. Answers the states the root went through ("loading", "main").
const WATCH_A_START = `const done = arguments[arguments.length - 1];
  const bundle = [...document.scripts].find((s) => s.type === "module" && s.src.includes("/assets/"));
  if (!bundle) { done(["no bundle"]); return; }
  document.getElementById("root").remove();
  const root = document.createElement("div");
  root.id = "root";
  document.body.appendChild(root);
  const seen = [];
  const look = () => {
    const state = root.textContent.includes("Loading application...") ? "loading"
      : root.querySelector('[data-view="MainLayout"]') ? "main" : null;
    if (state && seen[seen.length - 1] !== state) seen.push(state);
    return state;
  };
  const observer = new MutationObserver(() => {
    if (look() === "main") { observer.disconnect(); clearTimeout(timer); done(seen); }
  });
  observer.observe(root, { childList: true, subtree: true, characterData: true });
  const timer = setTimeout(() => { observer.disconnect(); done(seen.concat("timeout")); }, 25000);
  const again = document.createElement("script");
  again.type = "module";
  again.src = bundle.src + "?start=again";
  document.head.appendChild(again);`;

// Each test gets an app of its own, so that what one leaves behind (a record, a key, a page
// that did not load) cannot decide another.
async function withApp(run) {
  const app = await startApp();
  try {
    await run(app);
  } finally {
    await app.stop();
  }
}

describe("start-up", () => {
  test("a first start ends on the main page with the onboarding open and the dark theme", () =>
    withApp(async (app) => {
      await app.waitFor(mainPage, { timeoutMs: 60_000 });
      const page = await app.executeScript(`return {
        path: location.pathname,
        dark: document.documentElement.classList.contains("dark"),
        welcome: document.body.innerText.includes("Welcome to Tovrin Zaza"),
        loading: document.body.innerText.includes("Loading application..."),
        sidebar: document.querySelector('[data-view="Sidebar"]') !== null }`);
      assert.deepEqual(page, { path: "/", dark: true, welcome: true, loading: false, sidebar: true });
    }));

  test("a start shows the loading screen, then the main page", () =>
    withApp(async (app) => {
      await app.waitFor(mainPage, { timeoutMs: 60_000 });
      assert.deepEqual(await app.executeAsyncScript(WATCH_A_START), ["loading", "main"]);
    }));

  test("/archive opens directly, and its theme is the stored one", () =>
    withApp(async (app) => {
      await app.waitFor(mainPage, { timeoutMs: 60_000 });
      await app.executeScript(`localStorage.setItem("app-local-storage", JSON.stringify({state: {theme: "light"}, version: 0})); return null;`);
      await app.navigate("/archive");
      await app.waitFor(() => document.querySelector('[data-view="ArchivePage"]') !== null, { timeoutMs: 60_000 });
      const page = await app.executeScript(`return { path: location.pathname, dark: document.documentElement.classList.contains("dark") }`);
      assert.deepEqual(page, { path: "/archive", dark: false });
    }));

  test("a record of another version is not used: the dark default applies", () =>
    withApp(async (app) => {
      await app.waitFor(mainPage, { timeoutMs: 60_000 });
      await app.executeScript(`localStorage.setItem("app-local-storage", JSON.stringify({state: {theme: "light"}, version: 3})); return null;`);
      await app.navigate("/");
      await app.waitFor(mainPage, { timeoutMs: 60_000 });
      assert.equal(await app.executeScript(`return document.documentElement.classList.contains("dark")`), true);
    }));

  test("with a key in the credential store there is no onboarding, and the key is nowhere in local storage", () =>
    withApp(async (app) => {
      await app.waitFor(mainPage, { timeoutMs: 60_000 });
      const key = "sk-e2e-startup-0123456789";
      const set = await app.invoke("plugin:credentials|set", { provider: "anthropic", key });
      assert.equal(set.ok, true, set.error);
      await app.navigate("/");
      await app.waitFor(mainPage, { timeoutMs: 60_000 });
      const page = await app.executeScript(`return {
        welcome: document.body.innerText.includes("Welcome to Tovrin Zaza"),
        storage: Object.keys(localStorage).map((k) => k + "=" + localStorage.getItem(k)).join("\\n") }`);
      assert.equal(page.welcome, false);
      assert.ok(page.storage.includes("app-local-storage="), page.storage);
      assert.ok(!page.storage.includes(key), "the key reached local storage");

      assert.deepEqual(await app.windowRect(), { x: 0, y: 0, width: 1280, height: 720 });
      await app.saveScreenshot("startup-main-page");
    }));
});

// The application window as a user meets it: the window, the embedded page, the command
// bridge, the navigation policy, the content security policy and persistent local storage.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import http from "node:http";
import { after, before, describe, test } from "node:test";

import { APP_ORIGIN, eventually, find, pointerClick, startApp } from "./harness.mjs";

describe("main window", () => {
  let app;
  before(async () => {
    // The providers' addresses left to their defaults (the harness points them at a closed
    // port), so that the page shows what a user's run publishes; this window sends nothing.
    app = await startApp({
      env: {
        TOVRIN_ZAZA_OPENAI_BASE_URL: undefined,
        TOVRIN_ZAZA_ANTHROPIC_BASE_URL: undefined,
        TOVRIN_ZAZA_GEMINI_BASE_URL: undefined,
      },
    });
    // The front end has rendered something into its root element.
    await app.waitFor(() => document.readyState === "complete" && document.getElementById("root")?.childElementCount > 0, {
      timeoutMs: 60_000,
    });
  });
  after(async () => app?.stop());

  test("opens 1280x720 titled Tovrin Zaza with the page from the embedded assets", async () => {
    const tree = execFileSync("xwininfo", ["-root", "-tree", "-display", app.display], { encoding: "utf8" });
    assert.match(tree, /"Tovrin Zaza": \("tovrin-zaza" "Tovrin-zaza"\)\s+1280x720\+/);
    assert.deepEqual(await app.windowRect(), { x: 0, y: 0, width: 1280, height: 720 });
    const windowId = tree.match(/(0x[0-9a-f]+) "Tovrin Zaza"/)[1];
    const icon = execFileSync("xprop", ["-display", app.display, "-id", windowId, "_NET_WM_ICON"], { encoding: "utf8" });
    assert.match(icon, /Icon \(32 x 32\)/);

    // The front end renders into #root once its script has run; a busy machine may take a while.
    const page = await app.waitFor(
      () => {
        const rendered = document.getElementById("root")?.childElementCount ?? 0;
        if (rendered === 0) return null;
        return {
          origin: location.origin, secure: isSecureContext, size: [innerWidth, innerHeight], rendered,
          styles: [...document.styleSheets].map((s) => s.href),
          scripts: [...document.scripts].map((s) => s.src),
        };
      },
      { timeoutMs: 60_000 },
    );
    assert.equal(page.origin, APP_ORIGIN);
    assert.equal(page.secure, true);
    assert.deepEqual(page.size, [1280, 720]);
    assert.ok(page.rendered > 0);
    assert.ok(page.styles.some((h) => /^tovrin:\/\/localhost\/assets\/index-[\w-]{8}\.css$/.test(h)), page.styles.join());
    assert.ok(page.scripts.some((h) => /^tovrin:\/\/localhost\/assets\/index-[\w-]{8}\.js$/.test(h)), page.scripts.join());
    await app.saveScreenshot("main-page");
  });

  test("deep routes and trailing slashes are answered from the table", async () => {
    const r = await app.executeAsyncScript(`const done = arguments[0];
      const script = [...document.scripts].map((s) => s.src).find((s) => s.includes("/assets/"));
      Promise.all(["/archive", "/", "", script + "/", "/assets/missing-00000000.js", "/%ZZ%00"].map(async (p) => {
        const res = await fetch(p);
        const body = await res.text();
        return [res.status, res.headers.get("content-type"), body.startsWith("<!doctype html>"), body.length];
      })).then(done, (e) => done(String(e)));`);
    const [archive, slash, empty, scriptSlash, missing, corrupt] = r;
    for (const entry of [archive, slash, empty, missing, corrupt]) assert.deepEqual(entry.slice(0, 3), [200, "text/html", true]);
    assert.deepEqual(scriptSlash.slice(0, 3), [200, "text/javascript", false]);
    assert.ok(scriptSlash[3] > 1000);
  });

  test("an unknown command rejects with its error text", async () => {
    assert.deepEqual(await app.invoke("no_such_command", { a: 1 }), {
      ok: false,
      error: "Command no_such_command not found",
      errorType: "object",
    });
    const notAllowed = await app.invoke("plugin:fs|write_text_file", { path: "/tmp/x", contents: "" });
    assert.equal(notAllowed.ok, false);
    assert.equal(notAllowed.error, "Command plugin:fs|write_text_file not allowed by ACL");
    const malformed = await app.executeAsyncScript(`const done = arguments[0];
      window.webkit.messageHandlers.ipc.postMessage("index_files").then(() => done("resolved"), (e) => done(e.message));`);
    assert.match(malformed, /command message is an object/);
  });
  test("the endpoints published to the page are the public defaults", async () => {
    const endpoints = await app.executeScript(`return window.__TZ_ENDPOINTS__`);
    assert.equal(endpoints.openai, "https://api.openai.com/v1");
    assert.equal(endpoints.anthropic, "https://api.anthropic.com");
    assert.equal(endpoints.gemini, "https://generativelanguage.googleapis.com");
  });
});

// The tests below that change where the page is, or what it has loaded, get an app of their own.

test("navigation away from the app origin and new windows are refused", async () => {
  const app = await startApp();
  try {
    await app.waitFor(() => document.readyState === "complete", { timeoutMs: 60_000 });
    await app.executeScript(`setTimeout(() => { location.href = "https://example.com/"; }, 0); return null;`);
    // The refusal is logged; once it is, the page has not gone anywhere.
    await eventually(
      () => app.log.join(""),
      (text) => text.includes("refused navigation away from the application: https://example.com/"),
    );
    assert.match(app.log.join(""), /refused navigation away from the application: https:\/\/example\.com\//);
    assert.match(await app.url(), /^tovrin:\/\/localhost\//);
    assert.equal(await app.executeScript(`return String(window.open("https://example.com/"))`), "null");
  } finally {
    await app.stop();
  }
});

// Every address of the app origin answers the interface's page, so loading another one would
// start the interface again: a link followed in the page is refused, a reload is not.
test("the window reloads its page but loads no other address of the application", async () => {
  const app = await startApp();
  try {
    // Once the interface is drawn, its router has settled the address.
    await app.waitFor(() => document.querySelector('[data-view="MainLayout"]') !== null, { timeoutMs: 60_000 });
    const address = await app.url();
    await app.executeScript(
      `window.__tzSamePage = true;
      const a = document.createElement("a");
      a.id = "other-page";
      a.href = "/reference/run.md";
      a.textContent = "another page";
      // pointer-events: a modal dialog of the page (the onboarding) turns them off for the body.
      a.style.cssText = "position:fixed;top:0;left:0;z-index:2147483647;background:#fff;padding:8px;pointer-events:auto";
      document.body.appendChild(a);
      return null;`,
    );
    await pointerClick(app, await find(app, "#other-page"));
    const refusal = `refused navigation to another page of the application: ${APP_ORIGIN}/reference/run.md`;
    await eventually(() => app.log.join(""), (text) => text.includes(refusal));
    assert.equal(await app.executeScript(`return window.__tzSamePage === true;`), true, "the page is the same document");
    assert.equal(await app.url(), address);

    await app.executeScript(`setTimeout(() => location.reload(), 0); return null;`);
    await app.waitFor(() => window.__tzSamePage === undefined && document.querySelector('[data-view="MainLayout"]') !== null, {
      timeoutMs: 60_000,
    });
    assert.equal(await app.url(), address);
    // The reload, and the start of the page, were let through.
    assert.deepEqual(app.log.join("").match(/refused navigation[^\n]*/g), [refusal]);
  } finally {
    await app.stop();
  }
});

// A live loopback server that the policy does not name: a fetch from it, a script from it and
// eval are refused, and the server never sees a request. The page reports each refusal as a
// policy violation; once all three are in, the requests would have arrived had they been sent.
test("the page runs under a content security policy", async () => {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { "content-type": "text/javascript", "access-control-allow-origin": "*" });
    res.end("window.__foreignScriptRan = true;");
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const other = `http://127.0.0.1:${server.address().port}`;
  const app = await startApp();
  try {
    await app.waitFor(() => document.readyState === "complete", { timeoutMs: 60_000 });
    const result = await app.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
      const other = arguments[0];
      window.__violations = [];
      document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.blockedURI));
      const fetched = fetch(other + "/fetched").then(() => "loaded", () => "blocked");
      const scripted = new Promise((resolve) => {
        const s = document.createElement("script");
        s.src = other + "/script.js";
        s.onload = () => resolve("loaded");
        s.onerror = () => resolve("blocked");
        document.head.appendChild(s);
      });
      let evaluated;
      try { eval("window.__evalRan = true"); evaluated = "allowed"; } catch (e) { evaluated = e.name; }
      Promise.all([fetched, scripted]).then(([fetch, script]) => done({ fetch, script, evaluated }));`,
      [other],
    );
    assert.deepEqual(result, { fetch: "blocked", script: "blocked", evaluated: "EvalError" });
    const violations = await app.waitFor(() => window.__violations.length >= 3 && window.__violations);
    assert.deepEqual([...violations].sort(), ["eval", `${other}/fetched`, `${other}/script.js`]);
    assert.deepEqual(
      await app.executeScript(`return [window.__foreignScriptRan === true, window.__evalRan === true];`),
      [false, false],
    );
    assert.deepEqual(requests, []);
  } finally {
    await app.stop();
    server.close();
  }
});

test("an endpoint set in the environment is published to the page and may be fetched", async () => {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { "content-type": "application/json", "access-control-allow-origin": "*" });
    res.end(JSON.stringify({ path: req.url }));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const app = await startApp({ env: { TOVRIN_ZAZA_CATALOGUE_URL: `${base}/ai.json` } });
  try {
    assert.equal((await app.executeScript(`return window.__TZ_ENDPOINTS__`)).catalogue, `${base}/ai.json`);
    const got = await app.executeAsyncScript(`const done = arguments[0];
      fetch(window.__TZ_ENDPOINTS__.catalogue + "?cache=1").then((r) => r.json()).then(done, (e) => done(String(e)));`);
    assert.deepEqual(got, { path: "/ai.json?cache=1" });
  } finally {
    await app.stop();
    server.close();
  }
});

test("local storage survives a restart", async () => {
  const app = await startApp();
  try {
    // A key of its own, so that the front end's stores do not rewrite it.
    await app.executeScript(`localStorage.setItem("tz-e2e-probe", JSON.stringify({kept: "across runs"}))`);
    await app.restart();
    const kept = await app.executeScript(`return localStorage.getItem("tz-e2e-probe")`);
    assert.deepEqual(JSON.parse(kept), { kept: "across runs" });
  } finally {
    await app.stop();
  }
});

// Documentation repositories in the real window: a local bare Git repository of Markdown files
// is added in the "Manage Documentation Repositories" dialog, the back end clones and indexes
// it (the badge goes through "Indexing" to "Ready"), a loopback fake of the OpenAI API calls
// the repository's documentation tool and the next request carries the file's text; a URL
// that is not a repository shows the back end's text and stores nothing; deleting the
// repository removes its row, its checkout and its index.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { KEY, click, find, findByScript, type } from "./harness.mjs";
import { textReply, toolCallReply } from "./fakes/openai.mjs";
import { dbRows, eventually, typeAndSend, withChat } from "./chat-session.mjs";

const DIALOG = '[data-view="DocsReposDialog"]';
const GUIDE = "# Compression\n\nThe archive format uses zstd frames for every block.\n";

function git(cwd, ...args) {
  execFileSync("git", ["-c", "user.name=t", "-c", "user.email=t@example.com", "-c", "init.defaultBranch=main", ...args], {
    cwd,
    env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1", HOME: cwd },
    stdio: "ignore",
  });
}

/** A bare repository `<tmp>/guides.git` whose main branch holds docs/compression.md and a README. */
async function makeRemote(tmp) {
  const work = path.join(tmp, "work");
  await mkdir(path.join(work, "docs"), { recursive: true });
  await writeFile(path.join(work, "docs", "compression.md"), GUIDE);
  await writeFile(path.join(work, "README.md"), "# Read me\n\nNot below docs.\n");
  git(tmp, "init", "-q", "--bare", "guides.git");
  git(work, "init", "-q");
  git(work, "add", "-A");
  git(work, "commit", "-q", "-m", "docs");
  git(work, "push", "-q", path.join(tmp, "guides.git"), "HEAD:refs/heads/main");
  return path.join(tmp, "guides.git");
}

/** Collects the text of every toast that appears from now on (they leave after 4 s). */
async function watchToasts(app) {
  await app.executeScript(`
    window.__tzToasts = [];
    const seen = new WeakSet();
    const note = () => document.querySelectorAll("[data-sonner-toast]").forEach((t) => {
      if (!seen.has(t) && t.textContent) { seen.add(t); window.__tzToasts.push(t.textContent); }
    });
    new MutationObserver(note).observe(document.body, { childList: true, subtree: true, characterData: true });
    return null;`);
}

const toastsSeen = (app) => app.executeScript("return window.__tzToasts;");

async function clickButton(app, label, within) {
  const button = await findByScript(
    app,
    `return [...document.querySelectorAll(arguments[1] + " button")].find((b) => b.textContent.trim() === arguments[0] || b.title === arguments[0]) || null;`,
    [label, within],
  );
  await click(app, button);
}

async function typeInto(app, css, text) {
  const length = await app.executeScript(`return document.querySelector(arguments[0]).value.length;`, [css]);
  await type(app, await find(app, css), `${KEY.END}${KEY.BACKSPACE.repeat(length)}${text}`);
}

/** The dialog's rows as {dir, url, badge, error}. */
function repoRows(app) {
  return app.executeScript(
    `return [...document.querySelectorAll("li[data-repo-id]")].map((li) => ({
       id: li.dataset.repoId,
       dir: li.querySelector("[data-part=dir]").textContent,
       url: li.querySelector("[data-part=url]").textContent,
       badge: li.querySelector("[data-slot=badge]").textContent.trim(),
       error: li.querySelector("[data-part=error]")?.textContent ?? null,
     }));`,
  );
}

const chatPosts = (fake) => fake.requests.filter((r) => r.path === "/v1/chat/completions");

test("a repository is added, indexed, searched by the model's tool and deleted with its directories", { timeout: 300_000 }, async () => {
  const tmp = await mkdtemp(path.join(os.tmpdir(), "tz-e2e-docs-"));
  try {
    const remote = await makeRemote(tmp);
    await withChat("docs", async (app, fake) => {
      await watchToasts(app);
      await clickButton(app, "Manage Docs Repositories", "body");
      await app.waitFor((css) => document.querySelector(css) !== null, { args: [DIALOG] });

      // Not a repository: the back end's text on the error line, nothing stored.
      await typeInto(app, "#repo-url", path.join(tmp, "missing.git"));
      await typeInto(app, "#repo-name", "docs");
      await clickButton(app, "Add Repository", DIALOG);
      const refused = await app.waitFor(() => document.querySelector("[data-part=form-error]")?.textContent, { timeoutMs: 60_000 });
      assert.match(refused, /^Failed to validate repository '.*missing\.git'\. Reason: /);
      assert.deepEqual(dbRows(app, "SELECT id FROM docs_repos"), []);

      await typeInto(app, "#repo-url", remote);
      await clickButton(app, "Add Repository", DIALOG);
      const [added] = await eventually(() => repoRows(app), (r) => r.length === 1, 60_000);
      assert.equal(added.dir, "docs");
      assert.equal(added.url, remote);
      const ready = await eventually(() => repoRows(app), (r) => r[0]?.badge === "Ready", 120_000);
      assert.equal(ready[0].error, null);
      const toasts = await eventually(() => toastsSeen(app), (t) => t.includes("guides indexed successfully"), 30_000);
      assert.ok(toasts.includes('Repository "docs" added. Indexing...'), JSON.stringify(toasts));
      const [row] = dbRows(app, "SELECT id, url, dir, status, error_message, last_indexed_at FROM docs_repos");
      assert.deepEqual([row.id, row.url, row.dir, row.status, row.error_message], [added.id, remote, "docs", "ready", null]);
      assert.ok(row.last_indexed_at);
      await clickButton(app, "Close", `${DIALOG} [data-slot="dialog-footer"]`);
      await app.waitFor((css) => document.querySelector(css) === null, { args: [DIALOG] });

      // The model calls the repository's tool; the next request carries the file's text.
      const toolName = `search_docs_${added.id.replaceAll("-", "_")}`;
      fake.enqueue(toolCallReply([{ id: "call_docs_1", name: toolName, argumentPieces: ['{"query":', '"zstd"}'] }]));
      fake.enqueue(textReply(["It uses zstd."]));
      await typeAndSend(app, "how are blocks compressed?");
      const posts = await eventually(() => chatPosts(fake), (p) => p.length === 2, 60_000);
      const offered = posts[0].body.tools.find((t) => t.function.name === toolName);
      assert.ok(offered, JSON.stringify(posts[0].body.tools));
      const toolMessage = posts[1].body.messages.find((m) => m.role === "tool");
      assert.equal(toolMessage.tool_call_id, "call_docs_1");
      const hits = JSON.parse(toolMessage.content);
      assert.equal(hits.length, 1);
      assert.deepEqual([hits[0].path, hits[0].title, hits[0].content], ["docs/compression.md", "Compression", GUIDE]);

      // Deleting: the row leaves the list and the file, the checkout and index go from disk.
      const dataDir = path.join(app.dirs.data, "com.tovrin.zaza");
      const checkout = path.join(dataDir, "docs_repos", added.id);
      const index = path.join(dataDir, "docs_indices", added.id);
      assert.ok(existsSync(checkout) && existsSync(index));
      await clickButton(app, "Manage Docs Repositories", "body");
      await app.waitFor((css) => document.querySelector(css) !== null, { args: [DIALOG] });
      await clickButton(app, "Delete guides", DIALOG);
      await eventually(() => repoRows(app), (r) => r.length === 0, 30_000);
      await eventually(() => toastsSeen(app), (t) => t.includes('Repository "guides" deleted.'), 30_000);
      assert.deepEqual(dbRows(app, "SELECT id FROM docs_repos"), []);
      const gone = await eventually(async () => !existsSync(checkout) && !existsSync(index), (g) => g, 60_000);
      assert.ok(gone, "the checkout or the index is still on disk");
    }, { apiKey: "sk-e2e-docs-7d21" });
  } finally {
    await rm(tmp, { recursive: true, force: true });
  }
});

// The chat view in the real window, driven as a user drives it: editing an earlier message
// starts a new thread from the messages before it and archives the old one; "@@" opens the
// file search over the chat's listed project directory and a picked file becomes a chip that
// goes with the next message; the model selector refuses a model whose provider has no key; a
// code block's corner copy button leaves every character of the code in sight.
// Replies come from the loopback fake of the chat-completions API.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { KEY, click, find, findByScript, type } from "./harness.mjs";
import { textReply } from "./fakes/openai.mjs";
import { TEST_MODELS, dbRows, eventually, pageMessages, toastTexts, withChat } from "./chat-session.mjs";

const BOX = 'textarea[aria-label="Message"]';

/** Sends `text` from the chat input and waits until the reply has ended and the box is free. */
async function send(app, text, replies) {
  await type(app, await find(app, BOX), text + KEY.ENTER);
  await eventually(() => pageMessages(app), (m) => m.length === replies && m.at(-1)[1] !== "");
  await app.waitFor((css) => !document.querySelector(css).disabled, { args: [BOX] });
}

test("editing the third message makes a new thread with the two before it and archives the old one", { timeout: 180_000 }, async () => {
  await withChat("chat-view-edit", async (app, fake) => {
    fake.enqueue(textReply(["First ", "answer"]));
    fake.enqueue(textReply(["Second answer"]));
    fake.enqueue(textReply(["Edited answer"]));
    await send(app, "one", 2);
    await send(app, "two", 4);
    const [oldThread] = dbRows(app, "SELECT DISTINCT thread_id FROM messages").map((r) => r.thread_id);

    const edit = await findByScript(app, `return document.querySelectorAll("[data-message-id]")[2].querySelector('[title="Edit message"]');`);
    await click(app, edit);
    await app.waitFor((css) => document.querySelector(css).value === "two" && document.body.textContent.includes("Editing message..."), {
      args: [BOX],
    });
    // Rub out the message's text and type the new one.
    await type(app, await find(app, BOX), `${KEY.BACKSPACE.repeat(3)}two, edited${KEY.ENTER}`);

    const shown = await eventually(() => pageMessages(app), (m) => m.length === 4 && m[3][1] === "Edited answer", 20_000);
    assert.deepEqual(shown, [
      ["user", "one"],
      ["assistant", "First answer"],
      ["user", "two, edited"],
      ["assistant", "Edited answer"],
    ]);
    const live = await eventually(
      () => dbRows(app, "SELECT m.role, m.content FROM messages m JOIN threads t ON t.id = m.thread_id WHERE t.deleted_at IS NULL AND m.deleted_at IS NULL ORDER BY m.id"),
      (rows) => rows.length === 4 && rows[3].content === "Edited answer",
    );
    assert.deepEqual(
      live.map((r) => [r.role, r.content]),
      shown,
    );
    const old = dbRows(app, `SELECT deleted_at FROM threads WHERE id = '${oldThread}'`);
    assert.notEqual(old[0].deleted_at, null, "the old thread is archived");
    const oldMessages = dbRows(app, `SELECT content FROM messages WHERE thread_id = '${oldThread}' ORDER BY id`).map((r) => r.content);
    assert.deepEqual(oldMessages, ["one", "First answer", "two", "Second answer"]);
    // The edited turn's request carries the two earlier messages and the new text.
    const lastRequest = fake.requests.filter((r) => r.path === "/v1/chat/completions").at(-1);
    assert.deepEqual(
      lastRequest.body.messages.map((m) => [m.role, m.content]),
      [
        ["system", "You are a helpful assistant"],
        ["user", "one"],
        ["assistant", "First answer"],
        ["user", "two, edited"],
      ],
    );
    assert.equal(await app.executeScript(`return document.body.textContent.includes("Editing message...");`), false);
  });
});

test("'@@' opens the file search over the chat's directory; a picked file becomes a chip and goes with the message", { timeout: 180_000 }, async () => {
  await withChat("chat-view-mention", async (app, fake) => {
    // A project below the user's home (the files the page may read), given to the open chat;
    // the reload makes the page read it, and opening the view lists the directory.
    const project = path.join(app.dirs.home, "work", "project");
    await mkdir(path.join(project, "src"), { recursive: true });
    await writeFile(path.join(project, "src", "index.tsx"), "export const answer = 42;\n");
    await writeFile(path.join(project, "README.md"), "# Project\n");
    const [chat] = dbRows(app, "SELECT id FROM chats WHERE deleted_at IS NULL");
    dbRows(
      app,
      `INSERT INTO project_dirs (id, path, created_at) VALUES ('0195f000-0000-7000-8000-000000000001', '${project}', datetime('now'));
       UPDATE chats SET project_dir_id = '0195f000-0000-7000-8000-000000000001' WHERE id = '${chat.id}';`,
    );
    await app.navigate("/");
    await find(app, BOX, 20_000);
    await eventually(
      () => dbRows(app, "SELECT path FROM project_dirs_files ORDER BY path").map((r) => r.path),
      (paths) => paths.includes("src/index.tsx"),
      20_000,
    );

    await type(app, await find(app, BOX), "Look at @@");
    const search = await find(app, "#file-search");
    assert.equal(await app.executeScript(`return document.querySelector(arguments[0]).value;`, [BOX]), "Look at ");
    await app.waitFor(() => document.activeElement?.id === "file-search");
    await type(app, search, "index");
    await find(app, "#file-option-0");
    await type(app, search, KEY.ENTER);
    await app.waitFor(() => document.querySelector("#file-search") === null);

    const chip = await find(app, '[data-view="PendingAttachments"] [title="src/index.tsx"]');
    assert.equal(await app.text(chip), "index.tsx");
    assert.equal(await app.executeScript(`return document.querySelector(arguments[0]).value;`, [BOX]), "Look at index.tsx");
    await app.waitFor((css) => document.activeElement === document.querySelector(css), { args: [BOX] });

    fake.enqueue(textReply(["Seen it"]));
    await type(app, await find(app, BOX), KEY.ENTER);
    const shown = await eventually(() => pageMessages(app), (m) => m.length === 2 && m[1][1] === "Seen it");
    // The user bubble holds the text, then the attachment's chip.
    assert.deepEqual(shown, [
      ["user", "Look at index.tsx" + "index.tsx"],
      ["assistant", "Seen it"],
    ]);
    assert.deepEqual(dbRows(app, "SELECT content FROM messages WHERE role = 'user'"), [{ content: "Look at index.tsx" }]);
    const attached = await eventually(() => dbRows(app, "SELECT name, absolute_path FROM message_attachments"), (rows) => rows.length === 1);
    assert.deepEqual(attached, [{ name: "index.tsx", absolute_path: path.join(project, "src", "index.tsx") }]);
    const request = fake.requests.filter((r) => r.path === "/v1/chat/completions").at(-1);
    assert.ok(JSON.stringify(request.body.messages).includes("export const answer = 42;"), "the file's text goes with the message");
    await app.waitFor(() => document.querySelector('[data-view="PendingAttachments"]') === null);
  });
});

test("choosing a model whose provider has no key is refused; a keyed one is taken", { timeout: 180_000 }, async () => {
  await withChat("chat-view-models", async (app) => {
    await click(app, await find(app, '[data-view="ModelSelectorButton"]'));
    await find(app, '[data-view="ModelSelectorDialog"]');
    await click(app, await find(app, `[data-provider="anthropic"] [data-model="${TEST_MODELS.anthropic.key}"]`));
    const toasts = await eventually(() => toastTexts(app), (t) => t.some((x) => x.includes("Please set your anthropic API key in settings")));
    assert.ok(toasts.some((x) => x.includes("Please set your anthropic API key in settings")), JSON.stringify(toasts));
    assert.ok(await app.executeScript(`return document.querySelector('[data-view="ModelSelectorDialog"]') !== null;`), "the dialog stays open");
    const record = await app.executeScript(`return JSON.parse(localStorage.getItem("app-local-storage")).state;`);
    assert.equal(record.selectedProvider, "openai");
    assert.equal(record.selectedModel, TEST_MODELS.openai.key);

    await click(app, await find(app, `[data-provider="openai"] [data-model="${TEST_MODELS.openai.key}"]`));
    await app.waitFor(() => document.querySelector('[data-view="ModelSelectorDialog"]') === null);
    const label = await app.text(await find(app, '[data-view="ModelSelectorButton"]'));
    assert.equal(label.trim(), TEST_MODELS.openai.key);
  });
});

// Where each character of a code block's lines is drawn, against the block's corner copy
// button, with the block's scrolling box scrolled to each of `fractions` of its width: the
// characters drawn in the box's visible part that meet the button, and the last character.
function corneredCharacters(index, fractions) {
  const block = document.querySelectorAll("[data-code-block]")[index];
  const button = block.querySelector('button[aria-label="Copy code"]').getBoundingClientRect();
  const scroller = [...block.querySelectorAll("*")].find((e) => ["auto", "scroll"].includes(getComputedStyle(e).overflowX));
  const texts = [];
  const walker = document.createTreeWalker(scroller, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) texts.push(walker.currentNode);
  const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  const range = document.createRange();
  const covered = [];
  let last = null;
  for (const fraction of fractions) {
    scroller.scrollLeft = fraction * (scroller.scrollWidth - scroller.clientWidth);
    const view = scroller.getBoundingClientRect();
    for (const node of texts) {
      for (let k = 0; k < node.data.length; k++) {
        if (node.data[k] === "\n") continue;
        range.setStart(node, k);
        range.setEnd(node, k + 1);
        const r = range.getBoundingClientRect();
        last = { char: node.data[k], left: r.left, right: r.right };
        // The part of the character that the box draws: the rest is cut off at its edges.
        const drawn = { left: Math.max(r.left, view.left), right: Math.min(r.right, view.right), top: Math.max(r.top, view.top), bottom: Math.min(r.bottom, view.bottom) };
        if (drawn.left < drawn.right && drawn.top < drawn.bottom && meets(drawn, button)) covered.push(`${node.data[k]}@${fraction}:${Math.round(r.left)}`);
      }
    }
  }
  return { covered, last, button: { left: button.left, right: button.right }, scrolls: scroller.scrollWidth > scroller.clientWidth };
}

test("no character of a code block is drawn under its corner copy button", { timeout: 180_000 }, async () => {
  await withChat("chat-view-code-corner", async (app, fake) => {
    // A reply of one short line of code: its bubble, and so the block, is as wide as the line.
    fake.enqueue(textReply(["Run:\n\n```sh\nnpm install --save-dev vitest\n```\n"]));
    // A line longer than the widest bubble.
    const line = "ls --color=auto /usr/share/doc/".repeat(20);
    fake.enqueue(textReply([`A long one:\n\n\`\`\`sh\n${line}\n\`\`\`\n`]));
    await send(app, "one line", 2);
    await send(app, "a long line", 4);
    // Once the highlighter has drawn both blocks.
    await app.waitFor(() => document.querySelectorAll('[data-code-block] code[class*="language-sh"]').length === 2);

    const short = await app.executeScript(`return (${corneredCharacters})(0, [0]);`);
    assert.equal(short.scrolls, false, "the short line fits its block");
    assert.deepEqual(short.covered, [], `the short line is clear of the button: ${JSON.stringify(short)}`);
    assert.ok(short.last.right <= short.button.left, `the short line ends before the button: ${JSON.stringify(short)}`);
    const long = await app.executeScript(`return (${corneredCharacters})(1, [0, 0.25, 0.5, 0.75, 1]);`);
    assert.equal(long.scrolls, true, "the long line scrolls");
    assert.deepEqual(long.covered, [], "no character of the long line passes under the button as it scrolls");
    assert.ok(long.last.right <= long.button.left, `scrolled to its end, the line ends before the button: ${JSON.stringify(long)}`);
  });
});

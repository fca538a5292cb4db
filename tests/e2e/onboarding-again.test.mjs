// A start that shows the onboarding again over an existing database (the key was not kept, as
// on a machine without a credential store): two chats with messages, the second one active;
// once the onboarding is completed with a key for the loopback OpenAI fake, the header, the
// pane and the database agree on that second chat, and the next message is stored in its thread.
import { test } from "node:test";
import assert from "node:assert/strict";
import { clickOn, find, type } from "./harness.mjs";
import { textReply } from "./fakes/openai.mjs";
import { dbRows, eventually, expectConversation, pageMessages, typeAndSend, withChat } from "./chat-session.mjs";

const KEY = "sk-e2e-onboarding-again-4be1";

const headerName = (app) =>
  app.executeScript(`const h = document.querySelector('[data-view="ZazaHeader"] h2'); return h ? h.textContent : null;`);

const inputReady = (app) =>
  app.waitFor(() => {
    const box = document.querySelector('textarea[aria-label="Message"]');
    return box && !box.disabled;
  }, { timeoutMs: 60_000 });

// Every live message with the name of the chat whose thread holds it, in creation order.
const messagesByChat = (app) =>
  dbRows(
    app,
    `SELECT c.name AS chat, m.role, m.content FROM messages m JOIN threads t ON t.id = m.thread_id
       JOIN chats c ON c.id = t.zaza_id WHERE m.deleted_at IS NULL ORDER BY m.id`,
  );

test("after the onboarding shown again, the active chat keeps its thread: pane, header and stored rows agree", { timeout: 240_000 }, async () => {
  await withChat("onboarding-again", async (app, fake) => {
    // The first chat, then a second one made active from the sidebar, each with a turn.
    fake.enqueue(textReply(["one"]));
    await typeAndSend(app, "in the first chat");
    await expectConversation(app, [
      ["user", "in the first chat"],
      ["assistant", "one"],
    ]);
    await inputReady(app);
    await clickOn(app, "//button[normalize-space()='New Zaza']");
    assert.equal(await eventually(() => headerName(app), (n) => n === "New Zaza"), "New Zaza");
    await eventually(() => pageMessages(app), (m) => m.length === 0);
    fake.enqueue(textReply(["two"]));
    await typeAndSend(app, "in the second chat");
    const second = [
      ["user", "in the second chat"],
      ["assistant", "two"],
    ];
    assert.deepEqual(await eventually(() => pageMessages(app), (m) => m.length === 2 && m[1][1] === "two"), second);
    await inputReady(app);

    // The key is gone, as after a restart where it was not kept: the next start onboards again.
    const removed = await app.invoke("plugin:credentials|delete", { provider: "openai" });
    assert.equal(removed.ok, true, removed.error);
    await app.navigate("/");
    await app.waitFor(() => document.querySelector('[data-view="WelcomeStep"]') !== null, { timeoutMs: 60_000 });
    await clickOn(app, "//button[.//*[normalize-space()='Use Locally Only']]");
    await type(app, await find(app, "//input[@id='openai-key']"), KEY);
    await clickOn(app, "//*[@data-key-row='openai']//button");
    await app.waitFor(() => {
      const mark = document.querySelector('[data-key-row="openai"] [data-key-mark]');
      return mark && mark.textContent === "Valid";
    }, { timeoutMs: 45_000 });
    await clickOn(app, "//button[normalize-space()='Complete Setup']");
    await app.waitFor(() => document.querySelector('[data-view="OnboardingDialog"]') === null);

    // The chat that was active is shown with its own messages.
    assert.equal(await headerName(app), "New Zaza");
    assert.deepEqual(await eventually(() => pageMessages(app), (m) => m.length === 2), second);

    // The next message goes to that chat's thread, and the first chat keeps only its own turn.
    await inputReady(app);
    fake.enqueue(textReply(["three"]));
    await typeAndSend(app, "after the onboarding");
    const after = [...second, ["user", "after the onboarding"], ["assistant", "three"]];
    assert.deepEqual(await eventually(() => pageMessages(app), (m) => m.length === 4 && m[3][1] === "three"), after);
    const stored = await eventually(() => messagesByChat(app), (rows) => rows.length === 6 && rows[5].content === "three");
    assert.deepEqual(
      stored.map((r) => [r.chat, r.role, r.content]),
      [
        ["Personal", "user", "in the first chat"],
        ["Personal", "assistant", "one"],
        ["New Zaza", "user", "in the second chat"],
        ["New Zaza", "assistant", "two"],
        ["New Zaza", "user", "after the onboarding"],
        ["New Zaza", "assistant", "three"],
      ],
    );
    assert.equal(fake.requests.at(-1).headers.authorization, `Bearer ${KEY}`);
  });
});

// Chatting with an OpenAI model in the real window: the reply streams from a loopback fake of
// the chat-completions API, shows in the page and is stored; a failure after partial text
// keeps that text, shows the error and frees the input; a reply that calls a tool is followed
// by a turn that carries the call's outcome.
import { test } from "node:test";
import assert from "node:assert/strict";
import { partialThenError, textReply, toolCallReply } from "./fakes/openai.mjs";
import { TEST_MODELS, dbRows, eventually, expectConversation, pageMessages, storedMessages, toastTexts, typeAndSend, withChat } from "./chat-session.mjs";

const KEY = "sk-e2e-openai-9d41c7";

test("hi and Enter: the streamed reply shows and both messages are stored", { timeout: 120_000 }, async () => {
  await withChat("chat-openai", async (app, fake) => {
    fake.enqueue({ ...textReply(["Hel", "lo"]), delayMs: 50 });
    await typeAndSend(app, "hi");
    await expectConversation(app, [
      ["user", "hi"],
      ["assistant", "Hello"],
    ]);

    const posts = fake.requests.filter((r) => r.path === "/v1/chat/completions");
    assert.equal(posts.length, 1);
    assert.equal(posts[0].headers.authorization, `Bearer ${KEY}`);
    assert.equal(posts[0].body.model, TEST_MODELS.openai.name);
    assert.equal(posts[0].body.stream, true);
    assert.deepEqual(posts[0].body.messages, [
      { role: "system", content: "You are a helpful assistant" },
      { role: "user", content: "hi" },
    ]);
    assert.equal("tools" in posts[0].body, false);
    // The input is usable again once the reply is complete.
    await app.waitFor(() => !document.querySelector('textarea[aria-label="Message"]').disabled);
  }, { apiKey: KEY });
});

test("an error after partial text keeps the text, shows the error and frees the input", { timeout: 120_000 }, async () => {
  await withChat("chat-openai", async (app, fake) => {
    fake.enqueue(partialThenError(["Hel"], "This model's maximum context length was exceeded"));
    await typeAndSend(app, "hi");
    const errorText = "OpenAI API Error (400): This model's maximum context length was exceeded";
    const shown = await eventually(() => pageMessages(app), (m) => m.length === 2 && m[1][1] === `Hel${errorText}`);
    assert.deepEqual(shown, [
      ["user", "hi"],
      ["assistant", `Hel${errorText}`],
    ]);
    const toasts = await eventually(() => toastTexts(app), (t) => t.some((x) => x.includes(errorText)));
    assert.ok(toasts.some((x) => x.includes(errorText)), JSON.stringify(toasts));
    // The key reaches the provider only: not the page's text, its web storage or its toasts.
    assert.ok(!toasts.some((x) => x.includes(KEY)));
    const leaks = await app.executeScript(
      `const key = arguments[0];
       const stored = Object.keys(localStorage).filter((k) => localStorage.getItem(k).includes(key));
       return { stored, text: document.body.innerText.includes(key) };`,
      [KEY],
    );
    assert.deepEqual(leaks, { stored: [], text: false });
    const stored = await eventually(() => storedMessages(app), (m) => m.length === 2 && m[1][1] === "Hel");
    assert.deepEqual(stored, [
      ["user", "hi"],
      ["assistant", "Hel"],
    ]);
    await app.waitFor(() => !document.querySelector('textarea[aria-label="Message"]').disabled);
  }, { apiKey: KEY });
});

test("a reply that calls a tool is followed by a turn with the tool's outcome", { timeout: 120_000 }, async () => {
  await withChat("chat-openai", async (app, fake) => {
    fake.enqueue(toolCallReply([{ id: "call_1", name: "lookup", argumentPieces: ['{"q":', '"zstd"}'] }]));
    fake.enqueue(textReply(["Hel", "lo"]));
    await typeAndSend(app, "hi");
    const stored = await eventually(() => storedMessages(app), (m) => m.length === 3 && m[2][1] === "Hello");
    assert.deepEqual(stored, [
      ["user", "hi"],
      ["assistant", ""],
      ["assistant", "Hello"],
    ]);
    // No server offers the tool: the call is recorded with its error and the loop goes on.
    assert.deepEqual(dbRows(app, "SELECT call_id, tool_id, tool_args, response_success, response_error FROM message_tools"), [
      { call_id: "call_1", tool_id: "lookup", tool_args: '{"q":"zstd"}', response_success: null, response_error: "Tool lookup not found" },
    ]);
    const posts = fake.requests.filter((r) => r.path === "/v1/chat/completions");
    assert.equal(posts.length, 2);
    assert.deepEqual(posts[1].body.messages.slice(1), [
      { role: "user", content: "hi" },
      {
        role: "assistant",
        content: null,
        tool_calls: [{ id: "call_1", type: "function", function: { name: "lookup", arguments: '{"q":"zstd"}' } }],
      },
      { role: "tool", tool_call_id: "call_1", content: "Error: Tool lookup not found" },
    ]);
    await app.waitFor(() => !document.querySelector('textarea[aria-label="Message"]').disabled);
  }, { apiKey: KEY });
});

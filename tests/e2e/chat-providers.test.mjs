// Chatting with Anthropic and Gemini models in the real window: "hi" streams back as "Hello"
// from a loopback fake of each provider's streaming API, shows in the page and is stored.
import { test } from "node:test";
import assert from "node:assert/strict";
import { anthropicTextReply, startFakeAnthropic } from "./fakes/anthropic.mjs";
import { geminiTextReply, startFakeGemini } from "./fakes/gemini.mjs";
import { TEST_MODELS, expectConversation, startChatApp, typeAndSend } from "./chat-session.mjs";

const cases = [
  {
    provider: "anthropic",
    key: "sk-ant-e2e-40b7d2",
    start: startFakeAnthropic,
    reply: () => ({ ...anthropicTextReply(["Hel", "lo"]), delayMs: 30 }),
    env: (fake) => ({ TOVRIN_ZAZA_ANTHROPIC_BASE_URL: fake.url }),
    check(fake) {
      const posts = fake.requests.filter((r) => r.method === "POST");
      assert.equal(posts.length, 1);
      assert.equal(posts[0].path, "/v1/messages");
      assert.equal(posts[0].headers["x-api-key"], this.key);
      assert.equal(posts[0].body.model, TEST_MODELS.anthropic.name);
      assert.equal(posts[0].body.max_tokens, TEST_MODELS.anthropic.max_output_tokens);
      assert.equal(posts[0].body.system, "You are a helpful assistant");
      assert.deepEqual(posts[0].body.messages, [{ role: "user", content: "hi" }]);
    },
  },
  {
    provider: "gemini",
    key: "AIza-e2e-8c03f1",
    start: startFakeGemini,
    reply: () => ({ ...geminiTextReply(["Hel", "lo"]), delayMs: 30 }),
    env: (fake) => ({ TOVRIN_ZAZA_GEMINI_BASE_URL: fake.url }),
    check(fake) {
      const posts = fake.requests.filter((r) => r.method === "POST");
      assert.equal(posts.length, 1);
      assert.equal(posts[0].path, `/v1beta/models/${TEST_MODELS.gemini.name}:streamGenerateContent`);
      assert.equal(posts[0].query, `?alt=sse&key=${this.key}`);
      assert.deepEqual(posts[0].body, {
        contents: [{ role: "user", parts: [{ text: "hi" }] }],
        generationConfig: { maxOutputTokens: TEST_MODELS.gemini.max_output_tokens },
        system_instruction: { parts: [{ text: "You are a helpful assistant" }] },
      });
    },
  },
];

for (const c of cases) {
  test(`${c.provider}: hi streams back as Hello and both messages are stored`, { timeout: 120_000 }, async () => {
    const fake = await c.start();
    let session;
    try {
      session = await startChatApp({ provider: c.provider, apiKey: c.key, env: c.env(fake) });
      const { app } = session;
      fake.enqueue(c.reply());
      await typeAndSend(app, "hi");
      await expectConversation(app, [
        ["user", "hi"],
        ["assistant", "Hello"],
      ]);
      c.check(fake);
      await app.waitFor(() => !document.querySelector('textarea[aria-label="Message"]').disabled);
    } catch (e) {
      await session?.app.saveScreenshot(`chat-${c.provider}-failure`).catch(() => {});
      throw e;
    } finally {
      await session?.app.stop();
      await session?.catalogue.stop();
      await fake.stop();
    }
  });
}

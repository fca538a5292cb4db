// @vitest-environment node
// A reply that arrives all at once (thousands of chunks in one read, as after a network stall)
// is handed over with turns of the event loop between, in every adapter: the page can draw,
// take input and run the batching timer while the burst is read, and the text is whole.

import { describe, expect, it } from "vitest";
import throttle from "lodash/throttle";
import { STREAM_FLUSH_MS } from "../chatTurn";
import type { StreamEvent, ZazaRequest } from "./contract";
import { AnthropicProvider } from "./anthropic";
import { GeminiProvider } from "./gemini";
import { OpenAIProvider } from "./openai";
import { PACE_SLICE_MS, streamPacer } from "./streamPacer";
import { startFakeProviderForFile } from "../../testing/providerTestKit";

type Reply = Record<string, unknown>;
interface Fake {
  url: string;
  requests: unknown[];
  enqueue(reply: Reply): void;
  stop(): Promise<void>;
}

const openai = startFakeProviderForFile<{ startFakeOpenAI(): Promise<Fake>; textReply(p: string[]): Reply }, Fake>("openai.mjs", "openai", (m) =>
  m.startFakeOpenAI(),
);
const anthropic = startFakeProviderForFile<{ startFakeAnthropic(): Promise<Fake>; anthropicTextReply(p: string[]): Reply }, Fake>(
  "anthropic.mjs",
  "anthropic",
  (m) => m.startFakeAnthropic(),
);
const gemini = startFakeProviderForFile<{ startFakeGemini(): Promise<Fake>; geminiTextReply(p: string[]): Reply }, Fake>("gemini.mjs", "gemini", (m) =>
  m.startFakeGemini(),
);

const PIECES = Array.from({ length: 2000 }, (_, i) => `w${i} `);
/** What each chunk costs the page's thread (the store's update and its render), at the least. */
const CHUNK_WORK_MS = 0.25;

const request: ZazaRequest = {
  modelConfig: { modelName: "m", systemMessage: "", maxTokens: 1024 },
  tools: [],
  messages: [{ role: "user", content: "hi", tools: [] }],
  responseMessageId: "r1",
};

const ADAPTERS: [string, () => { sendMessageStream: OpenAIProvider["sendMessageStream"] }][] = [
  [
    "OpenAI",
    () => {
      openai.fake.enqueue({ ...openai.module.textReply(PIECES), burst: true });
      return new OpenAIProvider("sk-burst", "m");
    },
  ],
  [
    "Anthropic",
    () => {
      anthropic.fake.enqueue({ ...anthropic.module.anthropicTextReply(PIECES), burst: true });
      return new AnthropicProvider("sk-ant-burst", "m");
    },
  ],
  [
    "Gemini",
    () => {
      gemini.fake.enqueue({ ...gemini.module.geminiTextReply(PIECES), burst: true });
      return new GeminiProvider("gm-burst", "m");
    },
  ],
];

describe("a reply arriving in a burst", () => {
  it.each(ADAPTERS)("%s: the page gets turns while it is read, and the text is whole", async (_name, adapter) => {
    // Turns of the event loop, counted by a check that re-arms itself after each one.
    let turns = 0;
    let ticking = true;
    const tick = () => {
      turns += 1;
      if (ticking) setImmediate(tick);
    };
    setImmediate(tick);
    // The send pipeline's batching: the message grows at most once per window.
    let buffered = "";
    const message: string[] = [];
    const flush = throttle(() => message.push(buffered), STREAM_FLUSH_MS, { leading: true, trailing: true });
    const turnAtChunk: number[] = [];
    const onEvent = (event: StreamEvent) => {
      if (event.type !== "textChunk") return;
      turnAtChunk.push(turns);
      buffered += event.content;
      flush();
      const until = performance.now() + CHUNK_WORK_MS;
      while (performance.now() < until) {
        // the page's work for this chunk
      }
    };
    let completed = false;
    try {
      await adapter().sendMessageStream(request, onEvent, () => (completed = true), (e) => expect.fail(e.message));
    } finally {
      ticking = false;
      flush.flush();
    }
    expect(completed).toBe(true);
    expect(buffered).toBe(PIECES.join(""));
    // The longest run of chunks handled with no turn of the loop between them: one slice's worth.
    let longest = 0;
    for (let i = 0, run = 0; i < turnAtChunk.length; i++) {
      run = i > 0 && turnAtChunk[i] === turnAtChunk[i - 1] ? run + 1 : 1;
      longest = Math.max(longest, run);
    }
    expect(longest).toBeLessThanOrEqual(Math.ceil(PACE_SLICE_MS / CHUNK_WORK_MS) + 2);
    // The message grew in several batches while the burst was read, not once at its end.
    expect(new Set(message).size).toBeGreaterThan(2);
  });
});

describe("the pacer's own steps", () => {
  /** One turn of the event loop for the page, as a network read that has to wait gives it. */
  const turn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

  it("holds up no step of a loop that waits for each piece, however far apart they come", async () => {
    let clock = 0;
    const pace = streamPacer(() => clock);
    for (let step = 0; step < 20; step++) {
      expect(pace(), `step ${step}`).toBeUndefined();
      clock += 20;
      await turn();
    }
  });

  it("gives a loop that runs on a turn once its slice is over, and a new slice after it", async () => {
    let clock = 0;
    const pace = streamPacer(() => clock);
    const held: number[] = [];
    for (let step = 0; step < 3 * PACE_SLICE_MS; step++) {
      const wait = pace();
      if (wait) {
        held.push(clock);
        await wait;
      }
      clock += 1;
    }
    expect(held).toEqual([PACE_SLICE_MS, 2 * PACE_SLICE_MS + 1]);
  });
});

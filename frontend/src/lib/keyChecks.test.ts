// @vitest-environment node
// The key checks against the loopback check fakes of the end-to-end tests (one per provider,
// started in this process), through the real adapters and client libraries.

import { resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { logStore } from "../stores/logStore";
import { currentEndpoints, setEndpoints } from "./endpoints";
import { hasNoApiKeys, verifyApiKey } from "./keyChecks";

interface CheckFake {
  url: string;
  requests: { method: string; path: string; query: string; headers: Record<string, string> }[];
  acceptKey(key: string): void;
  stop(): Promise<void>;
}
interface CheckFakes {
  startCheckFake(provider: string, o?: { knownModels?: string[] }): Promise<CheckFake>;
}

async function importCheckFakes(): Promise<CheckFakes> {
  let dir = resolve(process.cwd());
  while (!dir.endsWith("frontend") && dir !== "/") dir = resolve(dir, "..");
  const file = resolve(dir, "..", "tests", "e2e", "fakes", "check-providers.mjs");
  return (await import(/* @vite-ignore */ pathToFileURL(file).href)) as CheckFakes;
}

const GOOD = { openai: "sk-good-7f3a9c", anthropic: "sk-ant-good-2b8d41", gemini: "AIza-good-5e6f70" };
const BAD = { openai: "sk-bad-000111", anthropic: "sk-ant-bad-222333", gemini: "AIza-bad-444555" };
type Word = keyof typeof GOOD;
const WORDS: Word[] = ["openai", "anthropic", "gemini"];

const fakes = {} as Record<Word, CheckFake>;

beforeAll(async () => {
  const { startCheckFake } = await importCheckFakes();
  for (const word of WORDS) {
    fakes[word] = await startCheckFake(word);
    fakes[word].acceptKey(GOOD[word]);
  }
  setEndpoints({ openai: fakes.openai.url, anthropic: fakes.anthropic.url, gemini: fakes.gemini.url });
});
afterAll(async () => {
  await Promise.all(WORDS.map((w) => fakes[w].stop()));
});
afterEach(() => {
  for (const w of WORDS) fakes[w].requests.length = 0;
  logStore.setState({ logs: [] });
  vi.restoreAllMocks();
});

function quiet(): () => string {
  const spies = (["debug", "log", "info", "warn", "error"] as const).map((m) => vi.spyOn(console, m).mockImplementation(() => {}));
  return () =>
    [
      ...spies.flatMap((s) => s.mock.calls.map((c) => c.map((a) => (typeof a === "string" ? a : a instanceof Error ? `${a.message} ${a.stack}` : JSON.stringify(a))).join(" "))),
      ...logStore.getState().logs.map((e) => e.message),
    ].join("\n");
}

describe("verifyApiKey", () => {
  it.each(WORDS)("%s: the provider's check call accepts the good key and refuses another; no output carries a key", async (word) => {
    const output = quiet();
    expect(await verifyApiKey(word, GOOD[word])).toBe(true);
    expect(await verifyApiKey(word, BAD[word])).toBe(false);
    const calls = fakes[word].requests.map((r) => `${r.method} ${r.path}`);
    const expected = word === "gemini" ? "GET /v1beta/models/gemini-2.0-flash-lite" : "GET /v1/models";
    expect(calls).toEqual([expected, expected]);
    const text = output();
    for (const key of [...Object.values(GOOD), ...Object.values(BAD)]) expect(text).not.toContain(key);
  });

  it("each check sends the key under test the provider's way", async () => {
    quiet();
    await verifyApiKey("openai", GOOD.openai);
    await verifyApiKey("anthropic", GOOD.anthropic);
    await verifyApiKey("gemini", GOOD.gemini);
    expect(fakes.openai.requests[0].headers.authorization).toBe(`Bearer ${GOOD.openai}`);
    expect(fakes.anthropic.requests[0].headers["x-api-key"]).toBe(GOOD.anthropic);
    expect(fakes.gemini.requests[0].query).toBe(`?key=${GOOD.gemini}`);
  });

  it("a refused key leaves the provider's reason in the log", async () => {
    quiet();
    await verifyApiKey("openai", BAD.openai);
    await verifyApiKey("anthropic", BAD.anthropic);
    const log = logStore.getState().logs.map((e) => e.message).join("\n");
    expect(log).toContain("Error validating OpenAI API key:");
    expect(log).toContain("Incorrect API key provided.");
    expect(log).toContain("Error validating Anthropic API key:");
    expect(log).toContain("invalid x-api-key");
  });

  it("a Gemini key is refused when the key-check model cannot be fetched with it", async () => {
    quiet();
    const { startCheckFake } = await importCheckFakes();
    const other = await startCheckFake("gemini", { knownModels: ["gemini-2.0-flash"] });
    other.acceptKey(GOOD.gemini);
    const before = currentEndpoints();
    setEndpoints({ gemini: other.url });
    try {
      expect(await verifyApiKey("gemini", GOOD.gemini)).toBe(false);
      expect(other.requests.map((r) => r.path)).toEqual(["/v1beta/models/gemini-2.0-flash-lite"]);
    } finally {
      setEndpoints(before);
      await other.stop();
    }
  });

  it.each([
    ["mistral", "No default model found for provider: mistral"],
    ["", "No default model found for provider: "],
    ["OpenAI", "No default model found for provider: OpenAI"],
    ["toString", "No default model found for provider: toString"],
  ])("a provider word without a key-check model (%j) fails", async (word, message) => {
    await expect(verifyApiKey(word, "k")).rejects.toThrow(message);
  });
});

describe("hasNoApiKeys", () => {
  it.each([
    [{ anthropic: "", openai: "", gemini: "" }, true],
    [{ anthropic: "  ", openai: "\t", gemini: "\n" }, true],
    [{}, true],
    [{ openai: undefined, gemini: null }, true],
    [{ gemini: " x " }, false],
    [{ anthropic: "", openai: "k", gemini: "" }, false],
  ])("%j → %s", (record, none) => {
    expect(hasNoApiKeys(record as Parameters<typeof hasNoApiKeys>[0])).toBe(none);
  });
});

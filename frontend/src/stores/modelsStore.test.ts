// @vitest-environment jsdom
// This file needs the page: it reads and writes local storage.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { builtInCatalogue, catalogueRequestUrl, defaultModels, firstModelKey, isModelCatalogue, type ModelCatalogue } from "../lib/catalogue";
import { logStore } from "./logStore";
import { getModels, MODELS_STORAGE_KEY, modelsStore } from "./modelsStore";
import { setEndpoints } from "../lib/endpoints";
import { quietConsole } from "../testing/quietConsole";

quietConsole();

const ADDRESS = "http://127.0.0.1:4999/ai.json";

function catalogue(over: Partial<ModelCatalogue> = {}): ModelCatalogue {
  return {
    version: 2,
    date: "2026-03-28",
    url: ADDRESS,
    providers: {
      openai: { link: "l", models: { "gpt-5": { name: "gpt-5-2026", context_window: 400000, max_output_tokens: 128000 } } },
    },
    ...over,
  };
}

/** Answers every fetch with `status` and `body`, recording the addresses asked for. */
function serve(status: number, body: string) {
  const asked: string[] = [];
  vi.stubGlobal("fetch", async (url: string, init?: RequestInit) => {
    asked.push(url);
    expect(init?.headers).toBeUndefined();
    return new Response(body, { status });
  });
  return asked;
}

beforeEach(() => {
  localStorage.clear();
  modelsStore.setState({ models: builtInCatalogue, lastUpdated: null, isLoading: false, error: null });
  setEndpoints({ catalogue: ADDRESS });
  logStore.setState({ logs: [] });
});
afterEach(() => vi.unstubAllGlobals());

describe("the built-in catalogue", () => {
  it("lists the providers and models in order, with the default check models", () => {
    expect(Object.keys(builtInCatalogue.providers)).toEqual(["openai", "anthropic", "gemini"]);
    expect(Object.keys(builtInCatalogue.providers.openai.models)).toEqual(["gpt-4.5", "o3-mini", "gpt-4o", "gpt-4o-mini"]);
    expect(Object.keys(builtInCatalogue.providers.anthropic.models)).toEqual(["claude-3-7-sonnet", "claude-3-5-haiku", "claude-3-5-sonnet"]);
    expect(Object.keys(builtInCatalogue.providers.gemini.models)).toEqual(["gemini-2.5-pro", "gemini-2.0-flash", "gemini-2.0-flash-lite"]);
    expect(["openai", "anthropic", "gemini"].map((p) => firstModelKey(builtInCatalogue, p))).toEqual(["gpt-4.5", "claude-3-7-sonnet", "gemini-2.5-pro"]);
    expect(builtInCatalogue.providers.gemini.models["gemini-2.5-pro"]).toEqual({ name: "gemini-2.5-pro-exp-03-25", context_window: 1048576, max_output_tokens: 65536 });
    expect([builtInCatalogue.version, builtInCatalogue.date]).toEqual([1, "2025-03-28"]);
    expect(defaultModels).toEqual({ openai: "o3-mini-2025-01-31", anthropic: "claude-3-5-sonnet-20241022", gemini: "gemini-2.0-flash-lite" });
    expect(isModelCatalogue(builtInCatalogue)).toBe(true);
  });

  it("is what a first start has in force", () => {
    expect(getModels()).toBe(builtInCatalogue);
  });
});

describe("fetching the catalogue", () => {
  it("asks with cache set to the current time when forced, and with no query otherwise", async () => {
    const asked = serve(200, JSON.stringify(catalogue()));
    vi.spyOn(Date, "now").mockReturnValue(1774706709123);
    await modelsStore.getState().fetchModels(true);
    await modelsStore.getState().fetchModels();
    expect(asked).toEqual([`${ADDRESS}?cache=1774706709123`, ADDRESS]);
    expect(catalogueRequestUrl("http://h/ai.json?x=1", true, 5)).toBe("http://h/ai.json?x=1&cache=5");
  });

  it("installs and stores a valid catalogue whole, unknown members included", async () => {
    const doc = { ...catalogue(), extra: { kept: true } };
    serve(200, JSON.stringify(doc));
    await modelsStore.getState().fetchModels(true);
    const s = modelsStore.getState();
    expect(s.models).toEqual(doc);
    expect([s.isLoading, s.error]).toEqual([false, null]);
    expect(s.lastUpdated).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    const record = JSON.parse(localStorage.getItem(MODELS_STORAGE_KEY)!);
    expect(record).toEqual({ state: { models: doc, lastUpdated: s.lastUpdated, isLoading: false, error: null }, version: 0 });
  });

  const refusals: Array<[string, number, string, string]> = [
    ["status 404", 404, "not here", "Failed to fetch: 404"],
    ["version 0", 200, JSON.stringify(catalogue({ version: 0 })), "Invalid models data received"],
    ["no version", 200, JSON.stringify({ ...catalogue(), version: undefined }), "Invalid models data received"],
    ["no providers", 200, JSON.stringify({ version: 2, date: "d", url: "u" }), "Invalid models data received"],
    ["a provider without models", 200, JSON.stringify(catalogue({ providers: { openai: { link: "l" } } as never })), "Invalid models data received"],
    ["models that are a list", 200, JSON.stringify(catalogue({ providers: { openai: { link: "l", models: [] } } as never })), "Invalid models data received"],
    [
      "a model without a name",
      200,
      JSON.stringify(catalogue({ providers: { openai: { link: "l", models: { m: { context_window: 1, max_output_tokens: 1 } } } } as never })),
      "Invalid models data received",
    ],
    [
      "a model with a token count as text",
      200,
      JSON.stringify(catalogue({ providers: { openai: { link: "l", models: { m: { name: "m", context_window: "128k", max_output_tokens: 1 } } } } as never })),
      "Invalid models data received",
    ],
    ["providers as text", 200, JSON.stringify(catalogue({ providers: "all" as never })), "Invalid models data received"],
    ["a document that is a list", 200, "[1,2]", "Invalid models data received"],
  ];

  it.each(refusals)("refuses %s and keeps the catalogue in force", async (_what, status, body, error) => {
    const before = catalogue({ version: 7 });
    modelsStore.setState({ models: before, lastUpdated: "2026-01-01T00:00:00.000Z" });
    serve(status, body);
    await modelsStore.getState().fetchModels(true);
    const s = modelsStore.getState();
    expect([s.models, s.lastUpdated, s.isLoading, s.error]).toEqual([before, "2026-01-01T00:00:00.000Z", false, error]);
    const logged = logStore.getState().logs;
    expect(logged.map((e) => [e.level, e.message.startsWith("Error fetching AI models:")])).toEqual([["error", true]]);
    expect(JSON.parse(localStorage.getItem(MODELS_STORAGE_KEY)!).state.models).toEqual(before);
  });

  it("ends a body that is not JSON and a network failure the same way, with their own messages", async () => {
    serve(200, "<html>");
    await modelsStore.getState().fetchModels();
    expect(modelsStore.getState().error).toMatch(/JSON/);
    vi.stubGlobal("fetch", async () => {
      throw new TypeError("Load failed");
    });
    await modelsStore.getState().fetchModels();
    expect([modelsStore.getState().error, modelsStore.getState().isLoading, modelsStore.getState().models]).toEqual(["Load failed", false, builtInCatalogue]);
  });

  it("clears the last error and shows loading while a fetch is under way", async () => {
    modelsStore.setState({ error: "Failed to fetch: 500" });
    let answer: (r: Response) => void = () => {};
    vi.stubGlobal("fetch", () => new Promise<Response>((r) => (answer = r)));
    const done = modelsStore.getState().fetchModels(true);
    expect([modelsStore.getState().isLoading, modelsStore.getState().error]).toEqual([true, null]);
    answer(new Response(JSON.stringify(catalogue())));
    await done;
    expect(modelsStore.getState().isLoading).toBe(false);
  });
});

describe("the stored catalogue at load", () => {
  async function freshModels() {
    vi.resetModules();
    return import("./modelsStore");
  }

  it("serves the stored catalogue from the first moment", async () => {
    const doc = catalogue();
    localStorage.setItem(MODELS_STORAGE_KEY, JSON.stringify({ state: { models: doc, lastUpdated: "2026-03-28T10:00:00.000Z", isLoading: true, error: null }, version: 0 }));
    const { modelsStore: fresh } = await freshModels();
    expect(fresh.getState()).toMatchObject({ models: doc, lastUpdated: "2026-03-28T10:00:00.000Z", isLoading: true, error: null });
  });

  it.each([
    ["a record of another version", JSON.stringify({ state: { models: catalogue() }, version: 1 })],
    ["text that is not JSON", "not json"],
    ["a stored catalogue whose provider lacks models", JSON.stringify({ state: { models: catalogue({ providers: { openai: { link: "l" } } as never }) }, version: 0 })],
  ])("keeps the built-in catalogue over %s", async (_what, text) => {
    localStorage.setItem(MODELS_STORAGE_KEY, text);
    const { modelsStore: fresh } = await freshModels();
    expect(fresh.getState().models).toEqual(builtInCatalogue);
  });
});

import { describe, expect, it, vi } from "vitest";
import { quietConsole } from "../../testing/quietConsole";
import type { AIProvider, StreamEvent, ZazaRequest } from "./contract";
import { LazyAdapter } from "./lazyAdapter";

quietConsole();

const request = { responseMessageId: "r1", messages: [], tools: [], modelConfig: {} } as unknown as ZazaRequest;

function realAdapter(): AIProvider {
  return {
    id: "openai",
    apiKey: "k",
    defaultModel: "m",
    validateApiKey: vi.fn(async (key: string) => key === "good"),
    sendMessageStream: vi.fn(async (r, onEvent, onCompletion) => {
      onEvent({ type: "textChunk", responseId: r.responseMessageId, content: "hi" });
      onCompletion({ type: "complete", responseId: r.responseMessageId });
    }),
  };
}

describe("LazyAdapter", () => {
  it("makes no call until used, then loads the real adapter once and hands every call to it", async () => {
    const real = realAdapter();
    const load = vi.fn(async () => real);
    const adapter = new LazyAdapter("openai", "k", "m", load);
    expect([adapter.id, adapter.apiKey, adapter.defaultModel]).toEqual(["openai", "k", "m"]);
    expect(load).not.toHaveBeenCalled();

    expect(await adapter.validateApiKey("good")).toBe(true);
    const events: StreamEvent[] = [];
    const completed = vi.fn();
    await adapter.sendMessageStream(request, (e) => events.push(e), completed, vi.fn());
    expect(events).toEqual([{ type: "textChunk", responseId: "r1", content: "hi" }]);
    expect(completed).toHaveBeenCalledWith({ type: "complete", responseId: "r1" });
    expect(load).toHaveBeenCalledTimes(1);
    expect(load).toHaveBeenCalledWith("k", "m");
  });

  it("a library that cannot be loaded: the key check says no, a stream ends in an error, and the next call tries again", async () => {
    const load = vi.fn().mockRejectedValueOnce(new Error("chunk missing")).mockRejectedValueOnce(new Error("chunk missing"));
    load.mockResolvedValue(realAdapter());
    const adapter = new LazyAdapter("anthropic", "k", "m", load);

    expect(await adapter.validateApiKey("good")).toBe(false);

    const events: StreamEvent[] = [];
    const onError = vi.fn();
    const completed = vi.fn();
    await adapter.sendMessageStream(request, (e) => events.push(e), completed, onError);
    const text = "The anthropic provider library could not be loaded: chunk missing";
    expect(onError).toHaveBeenCalledWith(new Error(text));
    expect(events).toEqual([{ type: "error", responseId: "r1", error: new Error(text) }]);
    expect(completed).not.toHaveBeenCalled();

    expect(await adapter.validateApiKey("good")).toBe(true);
    expect(load).toHaveBeenCalledTimes(3);
  });
});

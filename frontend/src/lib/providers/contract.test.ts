import { describe, expect, it, vi } from "vitest";
import { parseJsonOrText, withoutSecret } from "./contract";
import { ProviderFactory } from "./factory";

describe("ProviderFactory", () => {
  it.each(["openai", "anthropic", "gemini"])("%s gives an adapter of that word with the given model", (word) => {
    const adapter = ProviderFactory.createProvider({ provider: word, apiKey: "k", model: "model-x" });
    expect(adapter.id).toBe(word);
    expect(adapter.defaultModel).toBe("model-x");
    expect(adapter.apiKey).toBe("k");
  });

  it.each(["", "OpenAI", "mistral", "toString", "__proto__"])("refuses %j", (word) => {
    expect(() => ProviderFactory.createProvider({ provider: word, apiKey: "k", model: "m" })).toThrow(`Unsupported AI provider: ${word}`);
  });
});

describe("parseJsonOrText", () => {
  it.each<[string | null | undefined, unknown]>([
    ["", null],
    [undefined, null],
    [null, null],
    ["null", null],
    ['{"a":[1,2]}', { a: [1, 2] }],
    ["[1]", [1]],
    ["abc", "abc"],
  ])("%j gives %j", (text, expected) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(parseJsonOrText(text)).toEqual(expected);
    vi.restoreAllMocks();
  });

  it("warns on the console only for a text that is not JSON", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    parseJsonOrText("{}");
    expect(warn).not.toHaveBeenCalled();
    parseJsonOrText("abc");
    expect(warn.mock.calls[0][0]).toBe("Failed to parse JSON string:");
    vi.restoreAllMocks();
  });
});

describe("withoutSecret", () => {
  it("removes the key and its address-encoded form", () => {
    expect(withoutSecret("GET /m?key=a%2Bb%2F and a+b/", "a+b/")).toBe("GET /m?key=[redacted] and [redacted]");
  });
});

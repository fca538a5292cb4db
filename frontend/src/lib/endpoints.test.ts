import { describe, expect, it } from "vitest";
import { DEFAULT_ENDPOINTS, endpointsFrom } from "./endpoints";

describe("endpoints handed over by the shell", () => {
  it.each([
    ["nothing", undefined, DEFAULT_ENDPOINTS],
    ["a value that is not an object", "http://127.0.0.1:1", DEFAULT_ENDPOINTS],
    [
      "overrides, one empty and one not text",
      { catalogue: "http://127.0.0.1:4100/ai.json", openai: "", gemini: 5, anthropic: " http://127.0.0.1:4200 " },
      { ...DEFAULT_ENDPOINTS, catalogue: "http://127.0.0.1:4100/ai.json", anthropic: "http://127.0.0.1:4200" },
    ],
  ])("%s", (_what, published, expected) => {
    expect(endpointsFrom(published)).toEqual(expected);
  });
});

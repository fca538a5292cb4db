// @vitest-environment jsdom
// This file needs the page: it talks to the page's bridge object.
import { afterEach, describe, expect, it } from "vitest";
import { errorText } from "./errorText";
import { invoke, setInvokeTransport } from "./backend";

afterEach(() => {
  delete window.webkit;
  setInvokeTransport(null);
});

function bridge(postMessage: (m: { cmd: string; args: Record<string, unknown> }) => Promise<unknown>) {
  window.webkit = { messageHandlers: { ipc: { postMessage } } };
}

describe("invoke over the shell's bridge", () => {
  it("posts {cmd, args} and resolves with the reply", async () => {
    const seen: unknown[] = [];
    bridge(async (m) => {
      seen.push(m);
      return [{ id: "a" }];
    });
    await expect(invoke("plugin:sql|select", { db: "x", query: "q", values: [] })).resolves.toEqual([{ id: "a" }]);
    expect(seen).toEqual([{ cmd: "plugin:sql|select", args: { db: "x", query: "q", values: [] } }]);
  });

  it("answers null for a command without a reply, and sends {} when no args are given", async () => {
    let args: unknown;
    bridge(async (m) => {
      args = m.args;
      return undefined;
    });
    await expect(invoke("mcp_client_remove")).resolves.toBeNull();
    expect(args).toEqual({});
  });

  it.each([
    ["a plain text", "Command nope not found"],
    ["an Error", new Error("Command nope not found")],
  ])("rejects with the plain error text when the shell rejects with %s", async (_, rejection) => {
    bridge(() => Promise.reject(rejection));
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
  });

  it("rejects with a text when there is no bridge at all", async () => {
    await expect(invoke("index_files", {})).rejects.toBeTypeOf("string");
  });
});

describe("errorText", () => {
  it.each([
    ["x", "x"],
    [new Error("y"), "y"],
    [{ message: "z" }, "z"],
    [{ code: 5 }, '{"code":5}'],
    [42, "42"],
    [undefined, "undefined"],
  ])("%j → %s", (e, text) => {
    expect(errorText(e)).toBe(text);
  });
});

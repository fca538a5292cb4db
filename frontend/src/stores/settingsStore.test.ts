// @vitest-environment jsdom
// This file needs the page: it reads and writes local storage.
import { beforeEach, describe, expect, it } from "vitest";
import { settingsActions } from "./settingsActions";
import { settingsStore } from "./settingsStore";
import { dataStore } from "./dataStore";
import { uiStore } from "./uiStore";
import { byId, resetStores, thread } from "../testing/fixtures";
import { quietConsole } from "../testing/quietConsole";

quietConsole();
beforeEach(resetStores);

describe("choosing a chat's thread", () => {
  it("takes the latest live thread by time, the later one in store order on a tie", () => {
    dataStore.setState({
      threads: byId(
        thread("t1", "c", { created_at: "2026-03-28 14:05:09" }),
        thread("t2", "c", { created_at: "2026-03-28 14:05:10" }),
        thread("t3", "c", { created_at: "2026-03-28 14:05:10" }),
        thread("t4", "c", { created_at: "2026-03-28 15:00:00", deleted_at: "2026-03-28T15:00:01.000Z" }),
        thread("t5", "other", { created_at: "2027-01-01 00:00:00" }),
      ),
    });
    expect(settingsActions.getLatestThreadByZazaId("c")?.id).toBe("t3");
    settingsActions.setActiveZaza("c");
    expect(settingsStore.getState().activeZazaId).toBe("c");
    expect(uiStore.getState().activeThreadId).toBe("t3");
  });

  it("compares times, not texts: a later day wins over a later hour of an earlier day", () => {
    dataStore.setState({
      threads: byId(thread("a", "c", { created_at: "2026-03-29 01:00:00" }), thread("b", "c", { created_at: "2026-03-28 23:00:00" })),
    });
    expect(settingsActions.getLatestThreadByZazaId("c")?.id).toBe("a");
  });

  it("leaves the active thread alone when the chat has no live thread", () => {
    uiStore.setState({ activeThreadId: "keep" });
    dataStore.setState({ threads: byId(thread("t1", "c", { deleted_at: "2026-03-28 14:05:09" })) });
    settingsActions.setActiveZaza("c");
    expect(settingsStore.getState().activeZazaId).toBe("c");
    expect(uiStore.getState().activeThreadId).toBe("keep");
  });
});

// ---- persistence, keys, first choice of a model, MCP records ----

import { afterEach, vi } from "vitest";
import { setInvokeTransport, type CommandArgs } from "../lib/backend";
import { firstStartSettings, SETTINGS_STORAGE_KEY } from "./settingsStore";
import { type McpServer } from "../types/mcpServers";
import { modelsStore } from "./modelsStore";
import { builtInCatalogue } from "../lib/catalogue";
import { McpClientManager } from "../lib/mcp/McpClientManager";
import { eventually } from "../testing/wait";

/** A credential store in memory, answering the plug-in's commands; records every call. */
function fakeCredentials(initial: Record<string, string> = {}, failSet = false, install = setInvokeTransport) {
  const items = { ...initial };
  const calls: Array<{ cmd: string; args: CommandArgs }> = [];
  install(async (cmd, args) => {
    calls.push({ cmd, args });
    switch (cmd) {
      case "plugin:credentials|get":
        return items[args.provider as string] ?? null;
      case "plugin:credentials|set":
        if (failSet) throw "Credential store error: locked";
        items[args.provider as string] = args.key as string;
        return null;
      case "plugin:credentials|status":
        return { persistent: true, notice: null };
      default:
        throw `unexpected command ${cmd}`;
    }
  });
  return { items, calls };
}

/**
 * A fresh copy of the settings module (and of the bridge and log it uses), created over what
 * local storage holds now.
 */
async function freshSettings() {
  vi.resetModules();
  const settings = await import("./settingsStore");
  const { settingsActions } = await import("./settingsActions");
  const backend = await import("../lib/backend");
  const { logStore: logs } = await import("./logStore");
  return { ...settings, settingsActions, install: backend.setInvokeTransport, logs };
}

describe("the settings record in local storage", () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => setInvokeTransport(null));

  it("starts with the first-start values and writes them without keys after a change", async () => {
    const { settingsStore: store, settingsActions: actions } = await freshSettings();
    const s = store.getState();
    expect([s.theme, s.selectedProvider, s.selectedModel, s.activeZazaId, s.apiKeys, s.mcpServers]).toEqual([
      "dark",
      "openai",
      "gpt-4o",
      null,
      {},
      [],
    ]);
    fakeCredentials();
    await actions.setApiKey("openai", "sk-secret-1");
    actions.setTheme("light");
    const text = localStorage.getItem(SETTINGS_STORAGE_KEY)!;
    expect(JSON.parse(text)).toEqual({
      state: { theme: "light", activeZazaId: null, selectedProvider: "openai", selectedModel: "gpt-4o", mcpServers: [] },
      version: 0,
    });
    expect(text).not.toContain("sk-secret-1");
    expect(store.getState().apiKeys).toEqual({ openai: "sk-secret-1" });
  });

  it.each([
    ["another version", JSON.stringify({ state: { theme: "light", selectedModel: "o3-mini" }, version: 1 })],
    ["text that is not JSON", "{state: theme=light"],
    ["a state that is not an object", JSON.stringify({ state: "light", version: 0 })],
  ])("does not use a record of %s", async (_what, text) => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, text);
    const { settingsStore: store } = await freshSettings();
    expect(store.getState()).toEqual(firstStartSettings());
  });

  it("takes each stored member of the right type and keeps the first-start value of the others", async () => {
    const server: McpServer = { id: "s1", cmd: "node", script: "/srv/a.js", status: "connected", tools: [] };
    localStorage.setItem(
      SETTINGS_STORAGE_KEY,
      JSON.stringify({ state: { theme: "system", selectedProvider: 7, activeZazaId: "c9", mcpServers: [server, { id: 3 }] }, version: 0 }),
    );
    const { settingsStore: store } = await freshSettings();
    const s = store.getState();
    expect([s.theme, s.selectedProvider, s.selectedModel, s.activeZazaId]).toEqual(["system", "openai", "gpt-4o", "c9"]);
    expect(s.mcpServers).toEqual([server]);
  });

  it("moves keys of an old record into the credential store and drops them from the record", async () => {
    localStorage.setItem(
      SETTINGS_STORAGE_KEY,
      JSON.stringify({ state: { theme: "light", apiKeys: { anthropic: "sk-ant-old", openai: "" } }, version: 0 }),
    );
    const { settingsStore: store, settingsActions: actions, install } = await freshSettings();
    const creds = fakeCredentials({ gemini: "g-key" }, false, install);
    await actions.loadApiKeys();
    expect(creds.items).toEqual({ anthropic: "sk-ant-old", gemini: "g-key" });
    expect(store.getState().apiKeys).toEqual({ anthropic: "sk-ant-old", gemini: "g-key" });
    const text = localStorage.getItem(SETTINGS_STORAGE_KEY)!;
    expect(text).not.toContain("sk-ant-old");
    expect(JSON.parse(text).state.theme).toBe("light");
  });

  it("keeps an old record's keys in memory when the credential store refuses them, and logs no key", async () => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ state: { apiKeys: { openai: "sk-kept" } }, version: 0 }));
    const { settingsStore: store, settingsActions: actions, install, logs } = await freshSettings();
    fakeCredentials({}, true, install);
    await actions.loadApiKeys();
    expect(store.getState().apiKeys).toEqual({ openai: "sk-kept" });
    const logged = logs.getState().logs.map((e) => e.message).join("\n");
    expect(logged).toContain("Credential store error: locked");
    expect(logged).not.toContain("sk-kept");
  });

  it("keeps an old record's keys in the record through start-up changes and a refused move", async () => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ state: { theme: "light", apiKeys: { openai: "sk-kept" } }, version: 0 }));
    const { settingsActions: actions, install } = await freshSettings();
    const creds = fakeCredentials({}, true, install);
    const storedKeys = () => JSON.parse(localStorage.getItem(SETTINGS_STORAGE_KEY)!).state.apiKeys;
    actions.setTheme("dark");
    expect(storedKeys()).toEqual({ openai: "sk-kept" });
    await actions.loadApiKeys();
    actions.setTheme("system");
    expect(creds.calls.some((c) => c.cmd === "plugin:credentials|set")).toBe(true);
    expect(storedKeys()).toEqual({ openai: "sk-kept" });
  });

  it("hands an old record's keys to a store that keeps them for this run only, and takes them out of the record", async () => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ state: { theme: "light", apiKeys: { anthropic: "sk-ant-old" } }, version: 0 }));
    const { settingsStore: store, settingsActions: actions, install } = await freshSettings();
    const held: Record<string, string> = {};
    install(async (cmd, args) => {
      if (cmd === "plugin:credentials|status") return { persistent: false, notice: "kept in memory only" };
      if (cmd === "plugin:credentials|get") return held[args.provider as string] ?? null;
      if (cmd === "plugin:credentials|set") held[args.provider as string] = args.key as string;
      return null;
    });
    await actions.loadApiKeys();
    // The run's store holds the key (a reload of the page still finds it), the record does not.
    expect(held).toEqual({ anthropic: "sk-ant-old" });
    const text = localStorage.getItem(SETTINGS_STORAGE_KEY)!;
    expect(text).not.toContain("sk-ant-old");
    expect(JSON.parse(text).state).not.toHaveProperty("apiKeys");
    expect(JSON.parse(text).state.theme).toBe("light");
    expect(store.getState().apiKeys).toEqual({ anthropic: "sk-ant-old" });
    expect(store.getState().keyStorageNotice).toBe("kept in memory only");
    actions.setTheme("dark");
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).not.toContain("sk-ant-old");
  });

  it("reads the keys from the credential store, and a key that cannot be read counts as absent", async () => {
    const { settingsStore: store, settingsActions: actions, install } = await freshSettings();
    install(async (cmd, args) => {
      if (cmd === "plugin:credentials|status") return { persistent: false, notice: "kept in memory only" };
      if (args.provider === "openai") throw "Credential store error: dismissed";
      return args.provider === "gemini" ? "g-1" : null;
    });
    await actions.loadApiKeys();
    expect(store.getState().apiKeys).toEqual({ gemini: "g-1" });
    expect(store.getState().keyStorageNotice).toBe("kept in memory only");
  });
});

describe("the first choice of provider and model", () => {
  beforeEach(() => {
    modelsStore.setState({ models: builtInCatalogue });
    settingsStore.setState({ apiKeys: {}, selectedProvider: "openai", selectedModel: "gpt-4o" });
  });

  it.each([
    [{ openai: "k", gemini: "k" }, "openai", "gpt-4.5"],
    [{ anthropic: "k", gemini: "k" }, "anthropic", "claude-3-7-sonnet"],
    [{ gemini: "k" }, "gemini", "gemini-2.5-pro"],
    [{ openai: "", gemini: "k" }, "gemini", "gemini-2.5-pro"],
    [{}, "openai", "gpt-4o"],
  ])("keys %j select %s and %s under the built-in catalogue", (apiKeys, provider, model) => {
    settingsStore.setState({ apiKeys });
    settingsActions.initSelectedProviderAndModel();
    expect([settingsStore.getState().selectedProvider, settingsStore.getState().selectedModel]).toEqual([provider, model]);
  });

  it("follows the catalogue's own order, and leaves the selection when the catalogue lacks the provider", () => {
    const catalogue = structuredClone(builtInCatalogue);
    catalogue.providers.anthropic.models = { "z-last": catalogue.providers.anthropic.models["claude-3-5-haiku"], ...catalogue.providers.anthropic.models };
    delete (catalogue.providers as Record<string, unknown>).gemini;
    modelsStore.setState({ models: catalogue });
    settingsStore.setState({ apiKeys: { anthropic: "k" } });
    settingsActions.initSelectedProviderAndModel();
    expect(settingsStore.getState().selectedModel).toBe("z-last");

    settingsStore.setState({ apiKeys: { gemini: "k" }, selectedProvider: "openai", selectedModel: "gpt-4o" });
    settingsActions.initSelectedProviderAndModel();
    expect([settingsStore.getState().selectedProvider, settingsStore.getState().selectedModel]).toEqual(["openai", "gpt-4o"]);
  });

  it("sets the provider and no model when its entry lists no models", () => {
    const catalogue = structuredClone(builtInCatalogue);
    catalogue.providers.openai.models = {};
    modelsStore.setState({ models: catalogue });
    settingsStore.setState({ apiKeys: { openai: "k" }, selectedProvider: "gemini", selectedModel: "gemini-2.0-flash" });
    settingsActions.initSelectedProviderAndModel();
    expect([settingsStore.getState().selectedProvider, settingsStore.getState().selectedModel]).toEqual(["openai", ""]);
  });
});

describe("MCP server records", () => {
  const server = (id: string): McpServer => ({ id, cmd: "node", script: `/srv/${id}.js`, status: "connecting", tools: [] });
  beforeEach(() => settingsStore.setState({ mcpServers: [] }));

  it("adds in order, sets and clears the error message with the status, and ignores unknown ids", () => {
    settingsActions.addMcpServer(server("a"));
    settingsActions.addMcpServer(server("b"));
    settingsActions.updateMcpServerStatus("a", "error", "spawn node ENOENT");
    expect(settingsStore.getState().mcpServers[0]).toMatchObject({ status: "error", errorMessage: "spawn node ENOENT" });
    settingsActions.updateMcpServerStatus("a", "connected", "ignored");
    expect(settingsStore.getState().mcpServers[0]).not.toHaveProperty("errorMessage");
    settingsActions.updateMcpServerStatus("b", "error");
    expect(settingsStore.getState().mcpServers[1]).toEqual({ ...server("b"), status: "error" });

    const before = settingsStore.getState().mcpServers;
    settingsActions.updateMcpServerStatus("zz", "connected");
    settingsActions.updateMcpServerTools("zz", []);
    settingsActions.deleteMcpServer("zz");
    expect(settingsStore.getState().mcpServers).toBe(before);

    const tools = [{ name: "echo", description: "" }];
    settingsActions.updateMcpServerTools("b", tools);
    settingsActions.deleteMcpServer("a");
    expect(settingsStore.getState().mcpServers).toEqual([{ ...server("b"), status: "error", tools }]);
  });

  it("relaunch at start marks each record by its own outcome", async () => {
    const connect = vi
      .spyOn(McpClientManager.prototype, "connectToServer")
      .mockImplementation(async (id) => {
        if (id === "bad") throw "Failed to launch: No such file or directory";
      });
    settingsStore.setState({ mcpServers: [server("good"), server("bad")] });
    settingsActions.initMcpServers();
    expect(connect.mock.calls).toEqual([
      ["good", "node", "/srv/good.js"],
      ["bad", "node", "/srv/bad.js"],
    ]);
    expect(settingsStore.getState().mcpServers.map((s) => s.status)).toEqual(["connecting", "connecting"]);
    await eventually(() => expect(settingsStore.getState().mcpServers.map((s) => s.status)).toEqual(["connected", "error"]));
    expect(settingsStore.getState().mcpServers[1].errorMessage).toBe("Failed to launch: No such file or directory");
  });
});

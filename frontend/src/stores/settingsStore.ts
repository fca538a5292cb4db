// What the user chose that outlives a restart: the colour theme, one API key per provider, the
// chat that is open, the selected provider and model, and the registered MCP servers. Views
// subscribe to single fields; changes go through `settingsActions`. Script thread only; each
// action is one change.
//
// Persistence. Everything but the keys and the endpoints is written whole after every change to
// the record "app-local-storage" (lib/localRecord.ts):
//   {"state":{"theme":"dark","activeZazaId":null,"selectedProvider":"openai",
//             "selectedModel":"gpt-4o","mcpServers":[]},"version":0}
// The record is read once when this module loads: each member of the right type replaces its
// first-start value, anything else keeps it. API keys live only in the credential store
// (lib/credentials.ts), read by `loadApiKeys` and written by `setApiKey`; they are never written
// to local storage, the log or an error text. A record from an older front end that still holds
// `state.apiKeys` has those keys moved into the credential store, and the member dropped from
// the record once they are stored.
//
// The endpoints (provider base addresses and the catalogue address) are settings too, fixed for
// the page's life: the public defaults with the shell's overrides (lib/endpoints.ts).

import { create } from "zustand";
import { firstModelKey } from "../lib/catalogue";
import { credentialStatus, getCredential, setCredential } from "../lib/credentials";
import { readEndpoints, type Endpoints } from "../lib/endpoints";
import { isPlainObject, readRecord, writeRecord } from "../lib/localRecord";
import { logger } from "../lib/logger";
import { storedTimeMs } from "../lib/time";
import { errorText } from "../lib/backend";
import { McpClientManager } from "../lib/mcpClientManager";
import type { Thread } from "../types/rows";
import { dataStore } from "./dataStore";
import { modelsStore } from "./modelsStore";
import { uiActions } from "./uiStore";

export const SETTINGS_STORAGE_KEY = "app-local-storage";

/** The provider ids, in the order of the first choice of a provider. */
export const PROVIDER_IDS = ["openai", "anthropic", "gemini"] as const;
export type ProviderId = (typeof PROVIDER_IDS)[number];

export type Theme = "light" | "dark" | "system";

/** A tool as the models see it: name, description and JSON schema of its arguments. */
export interface ToolDefinition {
  name: string;
  description: string;
  parameters?: Record<string, unknown>;
}

export type McpServerStatus = "connecting" | "connected" | "error";

/** One registered MCP server. Its `id` is also the back end's client id for it. */
export interface McpServer {
  id: string;
  /** The program to start, trimmed ("node", "python", ...). */
  cmd: string;
  /** The script path, trimmed; the program's one argument. */
  script: string;
  status: McpServerStatus;
  /** The tools found by the last connection made from the servers dialog. */
  tools: ToolDefinition[];
  /** What went wrong; present only while `status` is "error". */
  errorMessage?: string;
}

export interface SettingsState {
  /** "light", "dark" or "system"; a stored word of another kind shows the light look. */
  theme: string;
  /** Provider id to key; a provider without an entry has no key. Never persisted. */
  apiKeys: Record<string, string>;
  /** The chat the chat view shows. */
  activeZazaId: string | null;
  /** Provider of the next request. */
  selectedProvider: string;
  /** The model's key in the catalogue (not the provider's model name); "" for none. */
  selectedModel: string;
  /** The registered MCP servers, in the order added. */
  mcpServers: McpServer[];
  /** Provider and catalogue addresses for this page. Never persisted. */
  endpoints: Endpoints;
  /** Set when keys are kept for this run only: what to tell the user. Never persisted. */
  keyStorageNotice: string | null;
}

type PersistedSettings = Pick<SettingsState, "theme" | "activeZazaId" | "selectedProvider" | "selectedModel" | "mcpServers">;

export function firstStartSettings(): SettingsState {
  return {
    theme: "dark",
    apiKeys: {},
    activeZazaId: null,
    selectedProvider: "openai",
    selectedModel: "gpt-4o",
    mcpServers: [],
    endpoints: readEndpoints(),
    keyStorageNotice: null,
  };
}

function isMcpServer(v: unknown): v is McpServer {
  return (
    isPlainObject(v) &&
    typeof v.id === "string" &&
    typeof v.cmd === "string" &&
    typeof v.script === "string" &&
    typeof v.status === "string" &&
    Array.isArray(v.tools)
  );
}

// Keys found in an old record's `state.apiKeys`, waiting to move to the credential store.
let legacyKeys: Record<string, string> = {};

/** The first-start values with every usable member of the stored record applied. */
function loadStored(): SettingsState {
  const values = firstStartSettings();
  const state = readRecord(SETTINGS_STORAGE_KEY);
  if (!state) return values;
  if (typeof state.theme === "string") values.theme = state.theme;
  if (state.activeZazaId === null || typeof state.activeZazaId === "string") values.activeZazaId = state.activeZazaId;
  if (typeof state.selectedProvider === "string") values.selectedProvider = state.selectedProvider;
  if (typeof state.selectedModel === "string") values.selectedModel = state.selectedModel;
  if (Array.isArray(state.mcpServers)) values.mcpServers = state.mcpServers.filter(isMcpServer);
  if (isPlainObject(state.apiKeys)) {
    for (const [provider, key] of Object.entries(state.apiKeys)) {
      if (typeof key === "string" && key !== "") legacyKeys[provider] = key;
    }
    values.apiKeys = { ...legacyKeys };
  }
  return values;
}

function persistedPart(s: SettingsState): PersistedSettings {
  return {
    theme: s.theme,
    activeZazaId: s.activeZazaId,
    selectedProvider: s.selectedProvider,
    selectedModel: s.selectedModel,
    mcpServers: s.mcpServers,
  };
}

export const settingsStore = create<SettingsState>()(() => loadStored());

settingsStore.subscribe((s) => {
  writeRecord(SETTINGS_STORAGE_KEY, { ...persistedPart(s) });
});

/** The subscription of the servers dialog: `settingsStore(getMcpServers)`. */
export const getMcpServers = (s: SettingsState): McpServer[] => s.mcpServers;

function updateServer(id: string, change: (server: McpServer) => McpServer): void {
  const servers = settingsStore.getState().mcpServers;
  const at = servers.findIndex((s) => s.id === id);
  if (at < 0) return;
  const next = servers.slice();
  next[at] = change(servers[at]);
  settingsStore.setState({ mcpServers: next });
}

// Moves keys of an old record into the credential store; once all are stored, the record is
// written again (without them: the record never carries keys).
async function migrateLegacyKeys(): Promise<void> {
  const pending = Object.entries(legacyKeys);
  if (pending.length === 0) return;
  let stored = 0;
  for (const [provider, key] of pending) {
    try {
      await setCredential(provider, key);
      stored += 1;
    } catch (e) {
      logger.error(`Failed to move the ${provider} API key to the credential store:`, errorText(e));
    }
  }
  legacyKeys = {};
  if (stored === pending.length) writeRecord(SETTINGS_STORAGE_KEY, { ...persistedPart(settingsStore.getState()) });
}

let apiKeysLoad: Promise<void> | null = null;

async function readApiKeys(): Promise<void> {
  await migrateLegacyKeys();
  const found: Record<string, string> = {};
  for (const provider of PROVIDER_IDS) {
    try {
      const key = await getCredential(provider);
      if (key) found[provider] = key;
    } catch (e) {
      logger.error(`Failed to read the ${provider} API key:`, errorText(e));
    }
  }
  let notice: string | null = null;
  try {
    const status = await credentialStatus();
    notice = status.persistent ? null : status.notice;
  } catch (e) {
    logger.error("Failed to read the credential store's status:", errorText(e));
  }
  // A key set while the store was being read wins over the stored one.
  settingsStore.setState((s) => ({ apiKeys: { ...found, ...s.apiKeys }, keyStorageNotice: notice }));
}

export const settingsActions = {
  setTheme(theme: string): void {
    settingsStore.setState({ theme });
  },

  /**
   * Reads the providers' keys from the credential store into `apiKeys` (once per page; later
   * calls return the same promise). Never fails: a key that cannot be read counts as absent.
   */
  loadApiKeys(): Promise<void> {
    if (!apiKeysLoad) apiKeysLoad = readApiKeys();
    return apiKeysLoad;
  },

  /**
   * Sets the key of `provider` (the others stay) and stores it in the credential store.
   * Resolves when it is stored; never fails (a failure is logged without the key).
   */
  async setApiKey(provider: string, key: string): Promise<void> {
    settingsStore.setState((s) => ({ apiKeys: { ...s.apiKeys, [provider]: key } }));
    try {
      await setCredential(provider, key);
    } catch (e) {
      logger.error(`Failed to store the ${provider} API key:`, errorText(e));
    }
  },

  setSelectedProviderAndModel(provider: string, model: string): void {
    settingsStore.setState({ selectedProvider: provider, selectedModel: model });
  },

  /**
   * The first provider of openai, anthropic, gemini with a key, and its first model in the
   * catalogue in force. No keyed provider, or no catalogue entry for it: nothing changes. An
   * entry without models: the provider is set and no model is selected ("").
   */
  initSelectedProviderAndModel(): void {
    const keys = settingsStore.getState().apiKeys;
    const provider = PROVIDER_IDS.find((p) => Boolean(keys[p]));
    if (!provider) return;
    const catalogue = modelsStore.getState().models;
    if (!catalogue.providers[provider]) return;
    settingsStore.setState({ selectedProvider: provider, selectedModel: firstModelKey(catalogue, provider) ?? "" });
  },

  /** Makes the chat active and selects its latest live thread. */
  setActiveZaza(zazaId: string): void {
    settingsStore.setState({ activeZazaId: zazaId });
    settingsActions.setActiveZazaThread(zazaId);
  },

  /** Makes the chat's latest live thread the active thread; with none, nothing changes. */
  setActiveZazaThread(zazaId: string): void {
    const thread = settingsActions.getLatestThreadByZazaId(zazaId);
    if (!thread) return;
    logger.debug("Most recent thread", thread);
    uiActions.setActiveThreadId(thread.id);
  },

  /**
   * The chat's live thread with the latest `created_at` (compared as points in time); of two
   * with the same time, the later one in the store's order. Null when the chat has none.
   */
  getLatestThreadByZazaId(zazaId: string): Thread | null {
    let latest: Thread | null = null;
    let latestMs = -Infinity;
    for (const thread of Object.values(dataStore.getState().threads)) {
      if (thread.zaza_id !== zazaId || thread.deleted_at) continue;
      const ms = storedTimeMs(thread.created_at);
      const at = Number.isNaN(ms) ? -Infinity : ms;
      if (latest === null || at >= latestMs) {
        latest = thread;
        latestMs = at;
      }
    }
    return latest;
  },

  addMcpServer(server: McpServer): void {
    settingsStore.setState((s) => ({ mcpServers: [...s.mcpServers, server] }));
  },

  deleteMcpServer(id: string): void {
    const servers = settingsStore.getState().mcpServers;
    if (!servers.some((s) => s.id === id)) return;
    settingsStore.setState({ mcpServers: servers.filter((s) => s.id !== id) });
  },

  /** Sets the status; `errorMessage` is the message for "error" and absent otherwise. */
  updateMcpServerStatus(id: string, status: McpServerStatus, message?: string): void {
    updateServer(id, (server) => {
      const { errorMessage: _previous, ...rest } = server;
      void _previous;
      return status === "error" && message !== undefined ? { ...rest, status, errorMessage: message } : { ...rest, status };
    });
  },

  updateMcpServerTools(id: string, tools: ToolDefinition[]): void {
    updateServer(id, (server) => ({ ...server, tools }));
  },

  /**
   * Relaunches every registered server, in list order, without waiting: each launch reports
   * "connected" or "error" (with the failure's text) on its own record when it settles.
   * Returns at once. Records' `tools` are left alone.
   */
  initMcpServers(): void {
    const servers = settingsStore.getState().mcpServers;
    const manager = McpClientManager.getInstance();
    for (const server of servers) {
      manager.connectToServer(server.id, server.cmd, server.script).then(
        () => {
          logger.debug("Connected to MCP server:", server.id);
          settingsActions.updateMcpServerStatus(server.id, "connected");
        },
        (e: unknown) => {
          logger.error("Error connecting to MCP server:", e);
          settingsActions.updateMcpServerStatus(server.id, "error", errorText(e));
        },
      );
    }
  },
};

// What the user chose that outlives a restart: the colour theme, one API key per provider, the
// chat that is open, the selected provider and model, and the registered MCP servers. This file
// holds that state and its record in local storage; the actions live by concept beside it
// (themeSettings.ts, apiKeys.ts, modelChoice.ts, activeChat.ts, mcpServers.ts, gathered in
// settingsActions.ts). Views subscribe to single fields. Script thread only; each action is one
// change.
//
// Persistence. Everything but the keys is written whole after every change to the record
// "app-local-storage" (lib/localRecord.ts):
//   {"state":{"theme":"dark","activeZazaId":null,"selectedProvider":"openai",
//             "selectedModel":"gpt-4o","mcpServers":[]},"version":0}
// The record is read once when this module loads: each member of the right type replaces its
// first-start value, anything else keeps it. API keys live only in the credential store (see
// apiKeys.ts); this front end never puts a key into local storage, the log or an error text. A
// record from an older front end that still holds `state.apiKeys` has those keys moved into the
// credential store by apiKeys.ts (`storedLegacyKeys` hands them over). Until the credential
// store holds a key (for good, or for this run when it keeps keys in memory only), every write
// of the record carries it on unchanged, so that no change (not even one made during start-up)
// and no failed store loses it; once stored, `dropLegacyKeys` takes it out of the record.
//
// The endpoints (provider base addresses and the catalogue address) are fixed for the page's
// life and kept by lib/endpoints.ts.

import { create } from "zustand";
import { isPlainObject, readRecord, writeRecord } from "../lib/localRecord";
import type { McpServer } from "../types/mcpServers";

export const SETTINGS_STORAGE_KEY = "app-local-storage";

/** The provider ids, in the order of the first choice of a provider. */
export const PROVIDER_IDS = ["openai", "anthropic", "gemini"] as const;
export type ProviderId = (typeof PROVIDER_IDS)[number];

export type Theme = "light" | "dark" | "system";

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

// Keys found in an old record's `state.apiKeys` that the credential store does not hold yet:
// they stay in the record.
const legacyKeys: Record<string, string> = {};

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

function writeRecordOf(s: SettingsState): void {
  const kept = Object.keys(legacyKeys).length > 0 ? { apiKeys: { ...legacyKeys } } : {};
  writeRecord(SETTINGS_STORAGE_KEY, { ...persistedPart(s), ...kept });
}

settingsStore.subscribe(writeRecordOf);

/** The subscription of the servers dialog: `settingsStore(getMcpServers)`. */
export const getMcpServers = (s: SettingsState): McpServer[] => s.mcpServers;

/** The old record's keys that the credential store does not hold yet (to be moved there). */
export function storedLegacyKeys(): Record<string, string> {
  return { ...legacyKeys };
}

/** Takes the keys of `providers` out of the record: the credential store holds them now. */
export function dropLegacyKeys(providers: string[]): void {
  const before = Object.keys(legacyKeys).length;
  for (const provider of providers) delete legacyKeys[provider];
  if (Object.keys(legacyKeys).length !== before) writeRecordOf(settingsStore.getState());
}

// The model catalogue in force, and its refresh from the catalogue endpoint.
//
// The store starts with the built-in catalogue (lib/catalogue.ts); the record under
// "ai-models-storage" (lib/localRecord.ts) then replaces each field it holds, so the catalogue
// last received serves from the first moment of a start. Every change writes the record whole:
//   {"state":{"models":{…catalogue…},"lastUpdated":"2026-03-28T14:05:09.123Z","isLoading":false,
//             "error":null},"version":0}
// A stored catalogue that is not a usable one is not taken (the built-in one stays).
//
// The catalogue's address comes from lib/endpoints.ts. `fetchModels` runs at every start (forced) and each time the model selector opens. Calls are
// not merged: two under way at once each install their result, the last to finish decides.
// Script thread only; each change is one step.

import { create } from "zustand";
import {
  builtInCatalogue,
  catalogueRequestUrl,
  INVALID_CATALOGUE,
  isModelCatalogue,
  type ModelCatalogue,
} from "../lib/catalogue";
import { logger } from "../lib/logger";
import { currentEndpoints } from "../lib/endpoints";
import { readRecord, writeRecord } from "../lib/localRecord";


export const MODELS_STORAGE_KEY = "ai-models-storage";

export interface ModelsState {
  /** The catalogue in force. */
  models: ModelCatalogue;
  /** When the last fetch succeeded, as ISO 8601 text; null before the first. */
  lastUpdated: string | null;
  /** A fetch is under way. */
  isLoading: boolean;
  /** The failure of the last fetch; cleared when a fetch begins. */
  error: string | null;
  /** Fetches and installs a catalogue; see `fetchModels` below. */
  fetchModels: (force?: boolean) => Promise<void>;
}

type StoredModels = Omit<ModelsState, "fetchModels">;

function startValues(): StoredModels {
  return { models: builtInCatalogue, lastUpdated: null, isLoading: false, error: null };
}

/** The start values with every usable member of the stored record applied. */
function loadStored(): StoredModels {
  const values = startValues();
  const state = readRecord(MODELS_STORAGE_KEY);
  if (!state) return values;
  if (isModelCatalogue(state.models)) values.models = state.models;
  if (state.lastUpdated === null || typeof state.lastUpdated === "string") values.lastUpdated = state.lastUpdated;
  if (typeof state.isLoading === "boolean") values.isLoading = state.isLoading;
  if (state.error === null || typeof state.error === "string") values.error = state.error;
  return values;
}

function failureText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (e && typeof e === "object" && typeof (e as { message?: unknown }).message === "string") {
    return (e as { message: string }).message;
  }
  return String(e);
}

/** Whether a fetch is due: always. */
export function shouldUpdate(): boolean {
  return true;
}

/**
 * Fetches the catalogue document from the catalogue address of the settings, with the query
 * parameter `cache` when `force` is set. Installs it when it is a usable catalogue; otherwise
 * logs "Error fetching AI models:" and keeps the catalogue in force, with `error` holding
 * "Failed to fetch: <status>", the JSON parser's message, "Invalid models data received" or the
 * network failure. Never fails its caller.
 */
async function fetchModels(force = false): Promise<void> {
  if (!shouldUpdate()) return;
  modelsStore.setState({ isLoading: true, error: null });
  try {
    const address = currentEndpoints().catalogue;
    const response = await fetch(catalogueRequestUrl(address, force, Date.now()));
    if (!response.ok) throw new Error(`Failed to fetch: ${response.status}`);
    const doc: unknown = JSON.parse(await response.text());
    if (!isModelCatalogue(doc)) throw new Error(INVALID_CATALOGUE);
    modelsStore.setState({ models: doc, lastUpdated: new Date().toISOString(), isLoading: false });
  } catch (e) {
    logger.error("Error fetching AI models:", e);
    modelsStore.setState({ error: failureText(e), isLoading: false });
  }
}

export const modelsStore = create<ModelsState>()(() => ({ ...loadStored(), fetchModels }));

modelsStore.subscribe((s) => {
  writeRecord(MODELS_STORAGE_KEY, { models: s.models, lastUpdated: s.lastUpdated, isLoading: s.isLoading, error: s.error });
});

/** The catalogue in force, for code outside views. */
export function getModels(): ModelCatalogue {
  return modelsStore.getState().models;
}

export const modelsActions = { fetchModels, shouldUpdate, getModels };

// The model catalogue: which models each provider offers, the exact name each is requested
// under, and its context and output limits. The front end carries a built-in copy; a fresh one
// is fetched from the catalogue endpoint (stores/modelsStore.ts).
//
// Document shape (the built-in and the fetched one alike):
//   { "version": 1, "date": "2025-03-28", "url": "<catalogue address>",
//     "providers": { "<provider id>": { "link": "<models page>",
//                                       "models": { "<model key>": { "name": "gpt-4o-2024-08-06",
//                                                                    "context_window": 128000,
//                                                                    "max_output_tokens": 16384 } } } } }
// Providers and models keep the document's order: the model selector lists them in it, and the
// first choice of a model takes a provider's first key. Members beyond these are carried along
// unread.

import { DEFAULT_ENDPOINTS } from "./endpoints";
import { isPlainObject } from "./localRecord";

export interface ModelEntry {
  /** The model name sent to the provider. */
  name: string;
  /** Tokens; shown in thousands by the model selector. */
  context_window: number;
  /** Tokens; the request's output limit. */
  max_output_tokens: number;
}

export interface ProviderEntry {
  link: string;
  /** Model key (what the settings keep as `selectedModel`) to model entry. */
  models: Record<string, ModelEntry>;
}

export interface ModelCatalogue {
  version: number;
  date: string;
  url: string;
  providers: Record<string, ProviderEntry>;
}

export const INVALID_CATALOGUE = "Invalid models data received";

export const builtInCatalogue: ModelCatalogue = {
  version: 1,
  date: "2025-03-28",
  url: DEFAULT_ENDPOINTS.catalogue,
  providers: {
    openai: {
      link: "https://platform.openai.com/docs/models",
      models: {
        "gpt-4.5": { name: "gpt-4.5-preview-2025-02-27", context_window: 128000, max_output_tokens: 16384 },
        "o3-mini": { name: "o3-mini-2025-01-31", context_window: 200000, max_output_tokens: 100000 },
        "gpt-4o": { name: "gpt-4o-2024-08-06", context_window: 128000, max_output_tokens: 16384 },
        "gpt-4o-mini": { name: "gpt-4o-mini-2024-07-18", context_window: 128000, max_output_tokens: 16384 },
      },
    },
    anthropic: {
      link: "https://docs.anthropic.com/en/docs/about-claude/models/all-models",
      models: {
        "claude-3-7-sonnet": { name: "claude-3-7-sonnet-20250219", context_window: 200000, max_output_tokens: 64000 },
        "claude-3-5-haiku": { name: "claude-3-5-haiku-20241022", context_window: 200000, max_output_tokens: 8192 },
        "claude-3-5-sonnet": { name: "claude-3-5-sonnet-20241022", context_window: 200000, max_output_tokens: 8192 },
      },
    },
    gemini: {
      link: "https://ai.google.dev/gemini-api/docs/models",
      models: {
        "gemini-2.5-pro": { name: "gemini-2.5-pro-exp-03-25", context_window: 1048576, max_output_tokens: 65536 },
        "gemini-2.0-flash": { name: "gemini-2.0-flash", context_window: 1048576, max_output_tokens: 8192 },
        "gemini-2.0-flash-lite": { name: "gemini-2.0-flash-lite", context_window: 1048576, max_output_tokens: 8192 },
      },
    },
  },
};

/** Provider id to the model name the API-key check asks for (names, not catalogue keys). */
export const defaultModels: Readonly<Record<string, string>> = Object.freeze({
  openai: "o3-mini-2025-01-31",
  anthropic: "claude-3-5-sonnet-20241022",
  gemini: "gemini-2.0-flash-lite",
});

function isTruthy(v: unknown): boolean {
  return Boolean(v);
}

function isTokenCount(v: unknown): boolean {
  return typeof v === "number" && Number.isSafeInteger(v) && v > 0;
}

function isModelEntry(v: unknown): boolean {
  return (
    isPlainObject(v) &&
    typeof v.name === "string" &&
    v.name !== "" &&
    isTokenCount(v.context_window) &&
    isTokenCount(v.max_output_tokens)
  );
}

function isProviderEntry(v: unknown): boolean {
  return isPlainObject(v) && isPlainObject(v.models) && Object.values(v.models).every(isModelEntry);
}

/**
 * True when `doc` can serve as the catalogue: an object with a `version` and `providers` that
 * are present and not null, false, 0 or empty text, every provider an object whose `models` is
 * an object, and every model an object with a non-empty `name` and positive whole token counts.
 * Anything less would break the model selector and the send pipeline on every later start,
 * since the catalogue in force is stored.
 */
export function isModelCatalogue(doc: unknown): doc is ModelCatalogue {
  if (!isPlainObject(doc) || !isTruthy(doc.version) || !isTruthy(doc.providers)) return false;
  if (!isPlainObject(doc.providers)) return false;
  return Object.values(doc.providers).every(isProviderEntry);
}

/** The first model key `catalogue` lists for `provider` in its own order, or null. */
export function firstModelKey(catalogue: ModelCatalogue, provider: string): string | null {
  const models = catalogue.providers[provider]?.models;
  if (!models) return null;
  const first = Object.keys(models)[0];
  return first === undefined ? null : first;
}

/**
 * The address to fetch: `address` itself, or with force the query parameter `cache` set to
 * `nowMs` (milliseconds since 1970), so that no cache on the way can answer.
 */
export function catalogueRequestUrl(address: string, force: boolean, nowMs: number): string {
  if (!force) return address;
  const hashAt = address.indexOf("#");
  const base = hashAt < 0 ? address : address.slice(0, hashAt);
  return `${base}${base.includes("?") ? "&" : "?"}cache=${nowMs}`;
}

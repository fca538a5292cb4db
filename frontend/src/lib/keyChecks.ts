// API-key checks: whether a provider accepts a key, and whether a set of key texts holds any key.
//
// `verifyApiKey` asks the provider itself, through the provider's adapter (lib/providers/) built
// with the provider's key-check model from `defaultModels`:
//   openai     lists the account's models       GET <openai base>/models
//   anthropic  lists the account's models       GET <anthropic base>/v1/models
//   gemini     fetches one model's description  GET <gemini base>/v1beta/models/gemini-2.0-flash-lite?key=…
// The adapters never fail a check (a refused key, a network failure or a server error is
// false) and write their own log records, without the key. What can fail is choosing the
// adapter: a provider word without a key-check model or without an adapter.
//
// Script thread only; checks of different providers may run at the same time.

import { defaultModels } from "./catalogue";
import { ProviderFactory } from "./providers/factory";

/** The key texts of the three providers ("" when there is none). */
export interface KeyRecord {
  anthropic: string;
  openai: string;
  gemini: string;
}

export const EMPTY_KEY_RECORD: Readonly<KeyRecord> = Object.freeze({ anthropic: "", openai: "", gemini: "" });

/**
 * True when `provider` accepts `key`, false when it refuses it or cannot be asked.
 * Rejects with "No default model found for provider: <provider>" for a word without a
 * key-check model, and with "Unsupported AI provider: <provider>" for one without an adapter.
 */
export async function verifyApiKey(provider: string, key: string): Promise<boolean> {
  const model = Object.prototype.hasOwnProperty.call(defaultModels, provider) ? defaultModels[provider] : undefined;
  if (!model) throw new Error(`No default model found for provider: ${provider}`);
  const adapter = ProviderFactory.createProvider({ provider, apiKey: key, model });
  return adapter.validateApiKey(key);
}

/** True when none of the record's three texts has a non-blank character (absent is blank). */
export function hasNoApiKeys(record: Partial<Record<keyof KeyRecord, string | null | undefined>>): boolean {
  return (["anthropic", "openai", "gemini"] as const).every((p) => (record[p] ?? "").trim() === "");
}

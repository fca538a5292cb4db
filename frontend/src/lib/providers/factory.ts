// Picks the adapter of a provider word. Adapters hold no state between calls: the send pipeline
// makes one per turn, the key check one per check.

import type { AIProvider } from "./contract";
import { AnthropicProvider } from "./anthropic";
import { GeminiProvider } from "./gemini";
import { OpenAIProvider } from "./openai";

export type ProviderConstructor = (apiKey: string, model: string) => AIProvider;

export interface CreateProviderOptions {
  provider: string;
  apiKey: string;
  /** Becomes the adapter's `defaultModel`. */
  model: string;
}

const providers: Readonly<Record<string, ProviderConstructor>> = Object.freeze({
  gemini: (apiKey: string, model: string) => new GeminiProvider(apiKey, model),
  anthropic: (apiKey: string, model: string) => new AnthropicProvider(apiKey, model),
  openai: (apiKey: string, model: string) => new OpenAIProvider(apiKey, model),
});

export const ProviderFactory = {
  providers,

  /** A new adapter for `provider`; throws "Unsupported AI provider: <provider>" for an unknown word. */
  createProvider({ provider, apiKey, model }: CreateProviderOptions): AIProvider {
    const make = Object.prototype.hasOwnProperty.call(providers, provider) ? providers[provider] : undefined;
    if (!make) throw new Error(`Unsupported AI provider: ${provider}`);
    return make(apiKey, model);
  },
};

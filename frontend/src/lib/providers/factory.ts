// Picks the adapter of a provider word. Adapters hold no state between calls: the send pipeline
// makes one per turn, the key check one per check. The OpenAI and Anthropic adapters bring their
// client libraries, which load on first use (lazyAdapter.ts); Gemini's speaks plain fetch.

import type { AIProvider } from "./contract";
import { GeminiProvider } from "./gemini";
import { LazyAdapter } from "./lazyAdapter";

export type ProviderConstructor = (apiKey: string, model: string) => AIProvider;

export interface CreateProviderOptions {
  provider: string;
  apiKey: string;
  /** Becomes the adapter's `defaultModel`. */
  model: string;
}

const providers: Readonly<Record<string, ProviderConstructor>> = Object.freeze({
  gemini: (apiKey: string, model: string) => new GeminiProvider(apiKey, model),
  anthropic: (apiKey: string, model: string) =>
    new LazyAdapter("anthropic", apiKey, model, async (key, m) => new (await import("./anthropic")).AnthropicProvider(key, m)),
  openai: (apiKey: string, model: string) =>
    new LazyAdapter("openai", apiKey, model, async (key, m) => new (await import("./openai")).OpenAIProvider(key, m)),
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

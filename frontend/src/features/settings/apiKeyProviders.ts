// The rows of the API-key form, in display order, and the providers' key pages their "Get key"
// links open (in the desktop's browser: the window hands links that open a new window to it).

import type { KeyRecord } from "../../lib/keyChecks";

export type KeyProvider = keyof KeyRecord;

/** The pages on which each provider hands out API keys. */
export const KEY_PAGES: Readonly<Record<KeyProvider, string>> = Object.freeze({
  anthropic: "https://console.anthropic.com/settings/keys",
  openai: "https://platform.openai.com/api-keys",
  gemini: "https://aistudio.google.com/app/apikey",
});

export interface ApiKeyProvider {
  type: KeyProvider;
  name: string;
  helpText: string;
  /** The provider's key page; a row without one shows no "Get key" link. */
  helpLink?: string;
}

export const apiKeyProviders: readonly ApiKeyProvider[] = Object.freeze([
  { type: "anthropic", name: "Anthropic API Key", helpText: "Used for Claude models.", helpLink: KEY_PAGES.anthropic },
  { type: "openai", name: "OpenAI API Key", helpText: "Used for GPT models.", helpLink: KEY_PAGES.openai },
  { type: "gemini", name: "Gemini API Key", helpText: "Used for Gemini models.", helpLink: KEY_PAGES.gemini },
]);

// The model the next request goes to: the selected provider and the model's catalogue key.

import { firstModelKey } from "../lib/catalogue";
import { modelsStore } from "./modelsStore";
import { PROVIDER_IDS, settingsStore } from "./settingsStore";

export const modelChoiceActions = {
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
};

// The rules of the model selector that do not draw anything.

/** A context window in thousands of tokens, to the nearest whole number (halves upwards). */
export function contextThousands(contextWindow: number): number {
  return Math.floor(contextWindow / 1000 + 0.5);
}

/** The refusal shown when a model is chosen for a provider without a key. */
export function missingKeyText(provider: string): string {
  return `Please set your ${provider} API key in settings`;
}

/** Whether `apiKeys` holds a non-empty key for `provider`. */
export function hasKey(apiKeys: Record<string, string>, provider: string): boolean {
  return Object.prototype.hasOwnProperty.call(apiKeys, provider) && typeof apiKeys[provider] === "string" && apiKeys[provider] !== "";
}

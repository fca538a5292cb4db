// Storing the key texts that the key form reported: the one path from the settings dialog and
// the onboarding to the settings store (which keeps keys in the credential store).

import type { KeyRecord } from "../../lib/keyChecks";
import { settingsActions } from "../../stores/settingsActions";

/** The order in which keys are stored; the first keyed one becomes the first choice of provider. */
export const KEY_STORE_ORDER = ["openai", "anthropic", "gemini"] as const;

/**
 * Stores each non-empty text of `record` as it stands (not trimmed), in `KEY_STORE_ORDER`. An
 * empty text leaves the stored key alone. The settings store takes each key at once; the
 * credential store's writes finish later and never fail the caller.
 */
export function storeKeyTexts(record: KeyRecord): void {
  for (const provider of KEY_STORE_ORDER) {
    if (record[provider] !== "") void settingsActions.setApiKey(provider, record[provider]);
  }
}

// The providers' API keys: read from the platform's credential store into the settings' `apiKeys`
// once per page, written there by `setApiKey`, and the move of keys that an older front end kept
// in the settings record. Keys never reach local storage, the log or an error text from here:
// failures are logged with the shell's error text, which never holds a key.
//
// The move: a key leaves the old record once the credential store holds it. A store that keeps
// keys beyond this run (its status says it persists) holds it for good; a memory-only store
// holds it for this run only, and the key still leaves the record (keys are never kept in a
// file): the next start asks for it again, and the key form says that keys are kept for this
// run only. When the status cannot be read, or the store refuses a key, that key stays in the
// record and serves from memory for this run.

import { credentialStatus, getCredential, setCredential } from "../lib/commands";
import { errorText } from "../lib/errorText";
import { logger } from "../lib/logger";
import { dropLegacyKeys, PROVIDER_IDS, settingsStore, storedLegacyKeys } from "./settingsStore";

// Whether this page has moved (or tried to move) the old record's keys.
let legacyMoveDone = false;

// Moves keys of an old record into the credential store; each key stored leaves the record
// (see the header).
async function migrateLegacyKeys(): Promise<void> {
  if (legacyMoveDone) return;
  legacyMoveDone = true;
  const pending = Object.entries(storedLegacyKeys());
  if (pending.length === 0) return;
  try {
    if (!(await credentialStatus()).persistent) {
      logger.warn("The credential store keeps keys for this run only: the stored API keys are kept for this run and leave the settings record");
    }
  } catch (e) {
    logger.error("Failed to read the credential store's status:", errorText(e));
    return;
  }
  const stored: string[] = [];
  for (const [provider, key] of pending) {
    try {
      await setCredential(provider, key);
      stored.push(provider);
    } catch (e) {
      logger.error(`Failed to move the ${provider} API key to the credential store:`, errorText(e));
    }
  }
  dropLegacyKeys(stored);
}

let apiKeysLoad: Promise<void> | null = null;

async function readApiKeys(): Promise<void> {
  await migrateLegacyKeys();
  // Every read is sent at once (each is a round trip to the credential store); the answers are
  // taken, and failures logged, in the providers' order.
  const [status, ...keys] = await Promise.allSettled([credentialStatus(), ...PROVIDER_IDS.map((p) => getCredential(p))]);
  const found: Record<string, string> = {};
  PROVIDER_IDS.forEach((provider, i) => {
    const key = keys[i];
    if (key.status === "rejected") logger.error(`Failed to read the ${provider} API key:`, errorText(key.reason));
    else if (key.value) found[provider] = key.value;
  });
  let notice: string | null = null;
  if (status.status === "rejected") logger.error("Failed to read the credential store's status:", errorText(status.reason));
  else notice = status.value.persistent ? null : status.value.notice;
  // A key set while the store was being read wins over the stored one.
  settingsStore.setState((s) => ({ apiKeys: { ...found, ...s.apiKeys }, keyStorageNotice: notice }));
}

export const apiKeyActions = {
  /**
   * Reads the providers' keys from the credential store into `apiKeys` (once per page; later
   * calls return the same promise). Never fails: a key that cannot be read counts as absent.
   */
  loadApiKeys(): Promise<void> {
    if (!apiKeysLoad) apiKeysLoad = readApiKeys();
    return apiKeysLoad;
  },

  /**
   * Sets the key of `provider` (the others stay) and stores it in the credential store.
   * Resolves when it is stored; never fails (a failure is logged without the key).
   */
  async setApiKey(provider: string, key: string): Promise<void> {
    settingsStore.setState((s) => ({ apiKeys: { ...s.apiKeys, [provider]: key } }));
    try {
      await setCredential(provider, key);
      // A key the old record still held is replaced by this one, which the store now holds.
      dropLegacyKeys([provider]);
    } catch (e) {
      logger.error(`Failed to store the ${provider} API key:`, errorText(e));
    }
  },
};

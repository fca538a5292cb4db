// The platform's protected credential store, which holds one API key per provider id
// ("openai", "anthropic", "gemini"). This module owns that boundary; only the settings store
// calls it. Keys never pass through the log or an error text from here: failures carry the
// shell's error text, which never contains a key.
//
// Each call is one command of the shell's credentials plug-in:
//   getCredential(p)     plugin:credentials|get    {provider}       -> the key, or null
//   setCredential(p, k)  plugin:credentials|set    {provider, key}  -> nothing
//   deleteCredential(p)  plugin:credentials|delete {provider}       -> nothing (also for none)
//   credentialStatus()   plugin:credentials|status                  -> {persistent, notice}
// Every call rejects with the shell's error text on failure. Calls may be in flight together.

import { invoke } from "./backend";

export interface CredentialStatus {
  /** False when no system keyring answers: keys then live in memory for this run only. */
  persistent: boolean;
  /** What to tell the user when keys are not kept, else null. */
  notice: string | null;
}

/** The stored key of `provider`, or null when there is none. */
export async function getCredential(provider: string): Promise<string | null> {
  const key = await invoke<unknown>("plugin:credentials|get", { provider });
  return typeof key === "string" ? key : null;
}

/** Stores `key` as the key of `provider`, replacing any earlier one. */
export async function setCredential(provider: string, key: string): Promise<void> {
  await invoke("plugin:credentials|set", { provider, key });
}

/** Removes the key of `provider`; succeeds when there was none. */
export async function deleteCredential(provider: string): Promise<void> {
  await invoke("plugin:credentials|delete", { provider });
}

/** Whether keys outlive this run, and the notice to show when they do not. */
export async function credentialStatus(): Promise<CredentialStatus> {
  const s = await invoke<Partial<CredentialStatus> | null>("plugin:credentials|status");
  return {
    persistent: s?.persistent !== false,
    notice: typeof s?.notice === "string" && s.notice !== "" ? s.notice : null,
  };
}

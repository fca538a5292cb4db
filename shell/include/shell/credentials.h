// The credential store: one API key per provider word ("openai", "anthropic", "gemini"),
// kept in the desktop's protected store (the Secret Service, through libsecret).
//
// Commands (all granted to the window "main"):
//
//   plugin:credentials|get    {provider: string}              -> the key (string), or null
//   plugin:credentials|set    {provider: string, key: string} -> null
//   plugin:credentials|delete {provider: string}              -> null (also when there was none)
//   plugin:credentials|status                                 -> {persistent: bool, notice: string|null}
//
// `provider` is 1 to 64 characters of a-z, 0-9, "_" and "-"; anything else fails with
// "Invalid provider name: expected 1 to 64 characters of a-z, 0-9, _ or -".
// `key` must be a string ("Invalid key: expected a string").
//
// Storage: one Secret Service item per provider in the default collection, of the schema
// kSecretSchemaName with the one attribute "provider", labelled "Tovrin Zaza API key (<provider>)".
// Whether a Secret Service with a default collection answers is found out once, at the first
// command. When none does,
// every key lives in this process's memory only, for the rest of the run, and `status` answers
// persistent false with kMemoryOnlyNotice for the front end to show. Keys are never written to a
// file, a log, an argument list or the environment; no error text carries a key.
//
// Failures: a Secret Service that answers but fails an operation (a locked keyring whose unlock
// prompt is dismissed, a prompt left unanswered for kSecretTimeoutSeconds) fails the command with
// "Credential store error: <the service's text>".
//
// Thread safety: the plug-in serialises its commands; they run on the blocking pool, since the
// keyring may ask the user to unlock it.
#pragma once

namespace shell {

inline constexpr const char* kSecretSchemaName = "com.tovrin.zaza.ApiKey";
inline constexpr const char* kMemoryOnlyNotice =
    "No system keyring is available: API keys are kept in memory only and will be forgotten "
    "when Tovrin Zaza closes.";
inline constexpr int kSecretTimeoutSeconds = 60;

}  // namespace shell

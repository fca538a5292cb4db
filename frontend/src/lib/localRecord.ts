// The persisted stores' records in the web view's local storage. This module owns local
// storage; the settings store ("app-local-storage") and the model catalogue
// ("ai-models-storage") keep their state here.
//
// Format of one record (the value under its key):
//   record = "{" "\"state\":" state-object "," "\"version\":" 0 "}"
// e.g. {"state":{"theme":"dark","activeZazaId":null},"version":0}
// A record is written whole after every change of its store and read once, when the store is
// created. Text that is not JSON, a value that is not an object, a `version` other than 0 and a
// `state` that is not an object are not used (the store keeps its first-start values, and its
// next change writes a fresh record over it). Storage that refuses to be read or written
// (disabled, full) is treated as empty; the store goes on in memory.

export const RECORD_VERSION = 0;

/** The `state` object of the record under `key`, or null when there is no usable record. */
export function readRecord(key: string): Record<string, unknown> | null {
  let text: string | null;
  try {
    text = window.localStorage.getItem(key);
  } catch {
    return null;
  }
  if (text === null) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isPlainObject(parsed) || parsed.version !== RECORD_VERSION || !isPlainObject(parsed.state)) return null;
  return parsed.state;
}

/** Writes `state` as the record under `key`. Answers false when storage refused it. */
export function writeRecord(key: string, state: Record<string, unknown>): boolean {
  try {
    window.localStorage.setItem(key, JSON.stringify({ state, version: RECORD_VERSION }));
    return true;
  } catch {
    return false;
  }
}

/** True for an object that is neither null nor an array. */
export function isPlainObject(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

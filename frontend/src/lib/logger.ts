// The front end's logger. Each call goes two ways: to the web view's console with the arguments
// unchanged (so the inspector shows records and errors whole), and into the in-app log as one
// line of text: the log's sink, which the log store (stores/logStore.ts) installs when it loads.
// Entries written while no sink is installed reach the console only.
//
//   operation  console         entry level  entry message
//   debug      console.debug   "debug"      label + " " + JSON array of the further values
//   info       console.log     "debug"      label + " " + JSON array of the further values
//   error      console.error   "error"      label + " " + JSON array of the further values
//   warn       console.warn    "error"      every argument in its plain text form, joined by " "
//
// Example: logger.debug("sqlGetProjectById", { id: "p1" }) stores
//   sqlGetProjectById [{"id":"p1"}]
// and logger.warn("Request failed:", "timeout") stores "Request failed: timeout".
//
// JSON forms for values that have none: an Error becomes the text "<name>: <message>", a record
// seen again inside itself becomes "[Circular]", a bigint its decimal text. A label that is not
// text is written in its JSON form. No call ever fails its caller.
//
// Callers never pass an API key, neither as a label nor inside a value.

import type { LogLevel } from "../types/log";

/**
 * Receives one in-app log entry. Its message is built when the sink asks for it, so a sink that
 * keeps nothing (the log switched off) costs no JSON text of the values.
 */
export type LogSink = (level: LogLevel, message: () => string) => void;

let sink: LogSink | null = null;

/** Installs the receiver of in-app log entries (the log store), replacing any earlier one. */
export function setLogSink(next: LogSink | null): void {
  sink = next;
}

function errorForm(e: Error): string {
  return `${e.name}: ${e.message}`;
}

// A copy of `value` that JSON.stringify can always write: errors as their text, bigints as
// decimal text, and a record met again inside itself (not merely twice) as "[Circular]".
function jsonable(value: unknown, ancestors: Set<object>): unknown {
  if (typeof value === "bigint") return value.toString();
  if (value === null || typeof value !== "object") return value;
  if (value instanceof Error) return errorForm(value);
  if (ancestors.has(value)) return "[Circular]";
  const withToJson = value as { toJSON?: () => unknown };
  if (typeof withToJson.toJSON === "function") return withToJson.toJSON();
  ancestors.add(value);
  try {
    if (Array.isArray(value)) return value.map((v) => jsonable(v, ancestors));
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) out[k] = jsonable(v, ancestors);
    return out;
  } finally {
    ancestors.delete(value);
  }
}

/** Compact JSON of `value` that never throws (see the header for the special forms). */
export function safeJson(value: unknown): string {
  try {
    const json = JSON.stringify(jsonable(value, new Set()));
    return json === undefined ? String(value) : json;
  } catch {
    return String(value);
  }
}

/** The plain text form of one `warn` argument. */
function plainText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return errorForm(value);
  if (value !== null && typeof value === "object") return safeJson(value);
  return String(value);
}

function labelText(label: unknown): string {
  return typeof label === "string" ? label : safeJson(label);
}

/** The entry message of a debug, info or error call. */
export function jsonMessage(label: unknown, rest: unknown[]): string {
  return `${labelText(label)} ${safeJson(rest)}`;
}

/** The entry message of a warn call. */
export function warnMessage(label: unknown, rest: unknown[]): string {
  return [label, ...rest].map(plainText).join(" ");
}

function record(level: LogLevel, message: () => string): void {
  try {
    if (sink) sink(level, message);
  } catch {
    // the log must never break its caller
  }
}

function toConsole(write: (...args: unknown[]) => void, args: unknown[]): void {
  try {
    write(...args);
  } catch {
    // a console that refuses a value must not break the caller either
  }
}

export const logger = {
  debug(label: unknown, ...rest: unknown[]): void {
    toConsole(console.debug, [label, ...rest]);
    record("debug", () => jsonMessage(label, rest));
  },
  info(label: unknown, ...rest: unknown[]): void {
    toConsole(console.log, [label, ...rest]);
    record("debug", () => jsonMessage(label, rest));
  },
  error(label: unknown, ...rest: unknown[]): void {
    toConsole(console.error, [label, ...rest]);
    record("error", () => jsonMessage(label, rest));
  },
  warn(label: unknown, ...rest: unknown[]): void {
    toConsole(console.warn, [label, ...rest]);
    record("error", () => warnMessage(label, rest));
  },
};

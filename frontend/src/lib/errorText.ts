// The text of a failure, whatever was thrown. The command bridge rejects with such texts, and
// callers that show or log a failure use the same rule.

/**
 * The text of a failure, whatever was thrown: a string as it is, an Error's message, anything
 * else as JSON (or its plain text form when it has no JSON form).
 */
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === "object" && typeof (e as { message?: unknown }).message === "string") {
    return (e as { message: string }).message;
  }
  try {
    const json = JSON.stringify(e);
    if (json !== undefined) return json;
  } catch {
    // falls through to the plain text form
  }
  return String(e);
}

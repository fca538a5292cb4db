// Times as the database stores them, and the front end's own time stamps.
//
// The database writes every time through SQLite's datetime('now'): UTC, whole seconds, no zone:
//   stored-time = YYYY "-" MM "-" DD " " hh ":" mm ":" ss        e.g. "2026-03-28 14:05:09"
// A plain `new Date(text)` reads that as local time in some engines and refuses it in WebKit, so
// every stored time is read here, as UTC. The in-memory deletion marks made by `isoNow`
// ("2026-03-28T14:05:09.123Z") are read here too.

const STORED_TIME = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,3})\d*)?(Z|[+-]\d{2}:?\d{2})?$/;

/**
 * Milliseconds since 1970 of a stored time or an ISO 8601 time, read as UTC when it carries no
 * zone. NaN for text of any other form (and for null or undefined).
 */
export function storedTimeMs(text: string | null | undefined): number {
  if (typeof text !== "string") return NaN;
  const m = STORED_TIME.exec(text.trim());
  if (!m) return NaN;
  const [, y, mo, d, h, mi, s, frac, zone] = m;
  const ms = frac ? Number(frac.padEnd(3, "0")) : 0;
  let t = Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s), ms);
  if (zone && zone !== "Z") {
    const sign = zone[0] === "-" ? -1 : 1;
    const digits = zone.slice(1).replace(":", "");
    const offsetMin = Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2));
    t -= sign * offsetMin * 60_000;
  }
  // Reject dates that Date.UTC rolled over (month 13, 30 February, …).
  const check = new Date(Date.UTC(Number(y), Number(mo) - 1, Number(d)));
  if (check.getUTCMonth() !== Number(mo) - 1 || check.getUTCDate() !== Number(d)) return NaN;
  if (Number(h) > 23 || Number(mi) > 59 || Number(s) > 59) return NaN;
  return t;
}

/** The Date of a stored time (see `storedTimeMs`); an invalid Date for text of another form. */
export function parseStoredTime(text: string | null | undefined): Date {
  return new Date(storedTimeMs(text));
}

/** The current time as ISO 8601 UTC text with milliseconds, e.g. "2026-03-28T14:05:09.123Z". */
export function isoNow(): string {
  return new Date().toISOString();
}

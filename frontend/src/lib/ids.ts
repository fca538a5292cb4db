// Row identifiers: UUID version 7 as lower-case hyphenated text. Their text order is their
// creation order (also for ids made within one millisecond, by the generator's monotonic
// counter), which the selectors, the archive and the edit cut-off rely on.

import { v7 as uuidv7 } from "uuid";

/** A new identifier for a row about to be inserted. */
export function newId(): string {
  return uuidv7();
}

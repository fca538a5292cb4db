// One class string from many parts: clsx's rules (strings and numbers kept, arrays flattened,
// an object contributes each key whose value is true-ish; false, 0, "", null and undefined are
// dropped), then tailwind-merge, so that of two utilities setting the same property only the
// later stays ("p-2 p-4" gives "p-4"). Every kit element merges the caller's classes last.

import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

export type { ClassValue };

export function joinClassNames(...parts: ClassValue[]): string {
  return twMerge(clsx(parts));
}

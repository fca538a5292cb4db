/**
 * The text after the last "/" of `path`; the whole path when that text is empty (a path
 * ending in "/", or an empty one). Only "/" separates.
 */
export function baseName(path: string): string {
  const last = path.slice(path.lastIndexOf("/") + 1);
  return last === "" ? path : last;
}

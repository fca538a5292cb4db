// How the file search's highlight moves. The highlight is an index into the results, or -1
// when no result is highlighted and the search box has the focus.

export type HighlightMove = "down" | "up" | "tab" | "shift-tab";

/**
 * The highlight after `move` among `count` results (count > 0):
 *   down       next, from the last back to the first, from -1 to the first;
 *   up         previous, from the first and from -1 to the last;
 *   tab        next, from -1 to the first and from the last to -1;
 *   shift-tab  previous, from the first to -1 and from -1 to the last.
 * With no results the highlight stays where it is.
 */
export function moveHighlight(current: number, count: number, move: HighlightMove): number {
  if (count <= 0) return current;
  const last = count - 1;
  switch (move) {
    case "down":
      return current < 0 || current >= last ? 0 : current + 1;
    case "up":
      return current <= 0 ? last : current - 1;
    case "tab":
      return current < 0 ? 0 : current >= last ? -1 : current + 1;
    case "shift-tab":
      return current < 0 ? last : current - 1;
  }
}

/** The index Enter chooses: the highlighted result, else the first; -1 when there is none. */
export function chosenIndex(current: number, count: number): number {
  if (count <= 0) return -1;
  return current >= 0 && current < count ? current : 0;
}

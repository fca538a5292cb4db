// A long list drawn newest first: the last items of the list at once, the older ones put in
// front of them a slice at a time, each slice in a task of its own, so that opening a long
// conversation paints its end straight away and no task holds the page while the rest is drawn.
//
// A slice is sized by the work it is expected to take: items are weighed (a message by its text
// length), the first slice takes at most `FIRST_WEIGHT` or `FIRST_ITEMS`, and each later one as
// much weight as the last slice rendered in `SLICE_BUDGET_MS` at the rate measured so far. The
// caller's scroll box keeps its distance from its bottom while a slice lands above what it shows,
// so a pane at its bottom stays there and a pane the user scrolled up does not move.
//
// The hidden part is counted from the front of the list: items appended later are shown at once,
// and a new `key` (another conversation) starts again from its end. Script thread only.

import { useEffect, useRef, useState, type RefObject } from "react";
import { flushSync } from "react-dom";

/** The first slice: at most this many items… */
export const FIRST_ITEMS = 12;
/** …and at most this much weight (but always one item). */
export const FIRST_WEIGHT = 12_000;
/** The render time each later slice aims at, in milliseconds. */
export const SLICE_BUDGET_MS = 24;
/** The weight of a later slice before any has been timed. */
const START_SLICE_WEIGHT = 4_000;

export interface ProgressiveListOptions<T> {
  /** The expected cost of drawing an item, in any unit (the same for all items). */
  weigh: (item: T) => number;
  /** The scroll box the list sits in: it keeps its distance from its bottom as slices land. */
  scroller?: RefObject<HTMLElement>;
}

/** How many of the list's last items make up a slice of at most `weight` (at least one). */
export function sliceCount<T>(items: readonly T[], end: number, weight: number, weigh: (item: T) => number, maxItems = Infinity): number {
  let count = 0;
  let total = 0;
  while (count < end && count < maxItems) {
    const w = weigh(items[end - 1 - count]);
    if (count > 0 && total + w > weight) break;
    total += w;
    count++;
  }
  return count;
}

/** The items of `items` to draw now: its end at once, the rest prepended slice by slice (see the header). */
export function useProgressiveList<T>(items: T[], key: string, { weigh, scroller }: ProgressiveListOptions<T>): T[] {
  const [state, setState] = useState(() => ({ key, hidden: items.length - sliceCount(items, items.length, FIRST_WEIGHT, weigh, FIRST_ITEMS) }));
  // A new list starts again from its end (state adjusted during render, before anything is drawn).
  let current = state;
  if (state.key !== key) {
    current = { key, hidden: items.length - sliceCount(items, items.length, FIRST_WEIGHT, weigh, FIRST_ITEMS) };
    setState(current);
  }
  const hidden = Math.min(current.hidden, items.length);

  // Read by the slice's task, which runs after the render that scheduled it.
  const latest = useRef({ items, weigh, scroller });
  latest.current = { items, weigh, scroller };
  const rate = useRef<{ weight: number; ms: number } | null>(null);

  useEffect(() => {
    if (hidden === 0) return;
    const timer = setTimeout(() => {
      const { items: now, weigh: weighNow, scroller: box } = latest.current;
      const end = Math.min(hidden, now.length);
      const measured = rate.current;
      const weight = measured && measured.ms > 0 ? (measured.weight * SLICE_BUDGET_MS) / measured.ms : START_SLICE_WEIGHT;
      const count = sliceCount(now, end, weight, weighNow);
      let drawn = 0;
      for (let i = end - count; i < end; i++) drawn += weighNow(now[i]);
      const pane = box?.current ?? null;
      const fromBottom = pane ? pane.scrollHeight - pane.scrollTop : 0;
      const started = performance.now();
      flushSync(() => setState((s) => (s.key === key ? { key, hidden: Math.max(0, end - count) } : s)));
      if (pane) pane.scrollTop = pane.scrollHeight - fromBottom;
      rate.current = { weight: Math.max(drawn, 1), ms: Math.max(performance.now() - started, 1) };
    }, 0);
    return () => clearTimeout(timer);
  }, [hidden, key]);

  return hidden === 0 ? items : items.slice(hidden);
}

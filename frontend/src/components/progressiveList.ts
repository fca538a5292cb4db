// A long list drawn from its end: the last items at once, and older ones put in front of them a
// slice at a time, each slice in a task of its own, only while the scroll box has less than
// `AHEAD_SCREENS` of drawn content above what it shows. So opening a long conversation paints
// its end straight away, no task holds the page, and the page holds (and, on leaving, has to
// give back) only what the user has come near, not every message of the conversation.
//
// A slice is sized by the work it is expected to take: items are weighed (a message by its text
// length); the first slice takes at most `FIRST_WEIGHT` or `FIRST_ITEMS`, and each later one as
// much weight as renders in `SLICE_BUDGET_MS` at the rate measured so far. The scroll box keeps
// its distance from its bottom while a slice lands above what it shows, so a box at its bottom
// stays there and one the user scrolled up does not move.
//
// The hidden part is counted from the front of the list: items appended later are shown at once,
// and a new `key` (another conversation) starts again from its end. Without a scroll box (or
// one not laid out) every item is drawn, slice by slice. Script thread only.

import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { flushSync } from "react-dom";

/** The first slice: at most this many items… */
export const FIRST_ITEMS = 8;
/** …and at most this much weight (but always one item). */
export const FIRST_WEIGHT = 6_000;
/** The render time each later slice aims at, in milliseconds. */
export const SLICE_BUDGET_MS = 24;
/** Older items are drawn while less than this many heights of the box are drawn above its view. */
export const AHEAD_SCREENS = 2;
/** The weight of a later slice before any has been timed. */
const START_SLICE_WEIGHT = 4_000;

export interface ProgressiveListOptions<T> {
  /** The expected cost of drawing an item, in any unit (the same for all items). */
  weigh: (item: T) => number;
  /** The scroll box the list sits in (see the header). */
  scroller?: RefObject<HTMLElement>;
}

/** How many of the items before `end` make up a slice of at most `weight` (at least one), counted from `end` back. */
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

function firstHidden<T>(items: readonly T[], weigh: (item: T) => number): number {
  return items.length - sliceCount(items, items.length, FIRST_WEIGHT, weigh, FIRST_ITEMS);
}

/** Whether the box wants more drawn above its view. */
function wantsMore(box: HTMLElement | null): boolean {
  return box === null || box.clientHeight === 0 || box.scrollTop < AHEAD_SCREENS * box.clientHeight;
}

/** The items of `items` to draw now (see the header). */
export function useProgressiveList<T>(items: T[], key: string, { weigh, scroller }: ProgressiveListOptions<T>): T[] {
  const [state, setState] = useState(() => ({ key, hidden: firstHidden(items, weigh) }));
  // A new list starts again from its end (state adjusted during render, before anything is drawn).
  let current = state;
  if (state.key !== key) {
    current = { key, hidden: firstHidden(items, weigh) };
    setState(current);
  }
  const hidden = Math.min(current.hidden, items.length);

  // Read by the slice's task, which runs after the render that scheduled it.
  const latest = useRef({ items, weigh, scroller, hidden, key });
  latest.current = { items, weigh, scroller, hidden, key };
  const rate = useRef<{ weight: number; ms: number } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const drawSlice = useCallback(() => {
    timer.current = null;
    const { items: now, weigh: weighNow, scroller: box, hidden: end, key: sliceKey } = latest.current;
    const pane = box?.current ?? null;
    if (end === 0 || !wantsMore(pane)) return;
    const measured = rate.current;
    const weight = measured ? (measured.weight * SLICE_BUDGET_MS) / measured.ms : START_SLICE_WEIGHT;
    const count = sliceCount(now, end, weight, weighNow);
    let drawn = 0;
    for (let i = end - count; i < end; i++) drawn += weighNow(now[i]);
    const fromBottom = pane ? pane.scrollHeight - pane.scrollTop : 0;
    const started = performance.now();
    flushSync(() => setState((s) => (s.key === sliceKey ? { key: sliceKey, hidden: Math.max(0, end - count) } : s)));
    if (pane) pane.scrollTop = pane.scrollHeight - fromBottom;
    rate.current = { weight: Math.max(drawn, 1), ms: Math.max(performance.now() - started, 1) };
  }, []);

  const schedule = useCallback(() => {
    if (timer.current === null && latest.current.hidden > 0) timer.current = setTimeout(drawSlice, 0);
  }, [drawSlice]);

  // After every slice (and a new list): another one when the box still wants it.
  useEffect(() => {
    if (hidden > 0 && wantsMore(scroller?.current ?? null)) schedule();
  }, [hidden, key, scroller, schedule]);

  // Scrolling up towards what is not drawn yet.
  useEffect(() => {
    const box = scroller?.current;
    if (!box) return;
    const onScroll = () => {
      if (latest.current.hidden > 0 && wantsMore(box)) schedule();
    };
    box.addEventListener("scroll", onScroll, { passive: true });
    return () => box.removeEventListener("scroll", onScroll);
  }, [scroller, schedule]);

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  return hidden === 0 ? items : items.slice(hidden);
}

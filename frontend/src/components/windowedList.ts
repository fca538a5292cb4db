// A long list in a scroll box, drawn only near what the box shows. The items outside the drawn
// range are stood in for by two spacers, one above and one below, as high as the items they
// stand for: each item's height as last measured while it was drawn, or, never drawn, an
// estimate from its weight (at the pixels per unit of weight measured in the first rows drawn).
// So the box's scroll range is about the whole list's, the scroll bar can be dragged anywhere,
// and the page holds the elements of a few screens, whatever the length of the list.
//
// What is drawn follows the box: on every scroll, the items the box shows must be drawn before
// it paints (they are drawn in the scroll's own task when they are not); the items within
// `AHEAD_SCREENS` of the view above and below are added later, a slice at a time, each slice in
// a task of its own; and drawn items more than `DROP_SCREENS` away are dropped in those tasks.
//
// Nothing moves under the reader. The engine has no scroll anchoring of its own, so the list
// anchors the box itself: it keeps the first item the box shows (its key and where it shows),
// and whenever that item's place in the box changes without a scroll (items drawn or dropped
// above it, an estimate replaced by a measured height, an item above it growing) the spacer
// above takes up the difference, before the next paint (at the list's start too, until the box
// is at its top); the box's scrollTop is written only where the spacer cannot (the difference
// is more than its height), since a scroll written by script stops an animated scroll of the
// user's (Home, Page Up). The spacer's part of the box
// stands for the items before the drawn ones in proportion, so the box at its top shows the
// list's start. When the box was scrolled since the anchor was taken (the user, or a caller that
// follows new content), that scroll wins and the anchor is taken again instead.
//
// A slice is sized by the work it is expected to take: the first range is at most `FIRST_ITEMS`
// and `FIRST_WEIGHT` from the end of the list, and each later slice as much weight as renders in
// `SLICE_BUDGET_MS` at the rate measured on the last one, but never more than `MAX_GROWTH` times
// the weight of the last (a slice timed under the clock's resolution says little of the rate).
//
// The list opens at its end (a new `key` is another list, which opens at its end again), with
// the box scrolled to its bottom; items appended while the end is drawn are drawn at once. A box
// that is not laid out (no height) draws every item, slice by slice. Script thread only.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { flushSync } from "react-dom";

/** The first range: at most this many items from the end… */
export const FIRST_ITEMS = 8;
/** …and at most this much weight (but always one item). */
export const FIRST_WEIGHT = 6_000;
/** The render time each later slice aims at, in milliseconds. */
export const SLICE_BUDGET_MS = 24;
/** A slice weighs at most this many times the last one. */
export const MAX_GROWTH = 2;
/** Items within this many heights of the box above and below its view are drawn ahead. */
export const AHEAD_SCREENS = 1;
/** Drawn items further than this many heights of the box from its view are dropped. */
export const DROP_SCREENS = 3;
/** The weight of a later slice before any has been timed. */
const START_SLICE_WEIGHT = 4_000;
/** Pixels per unit of weight before any item of the list has been measured. */
const START_PX_PER_WEIGHT = 0.25;
/** The attribute that marks a drawn item's element in the list (its value is the item's key). */
export const ROW_KEY_ATTRIBUTE = "data-row-key";

/** A range of items, [start, end). */
export interface Range {
  start: number;
  end: number;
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

/** The weight of the next slice, given the last one's weight and render time (null: none timed yet). */
export function nextSliceWeight(last: { weight: number; ms: number } | null): number {
  if (last === null) return START_SLICE_WEIGHT;
  const weight = Math.max(last.weight, 1);
  const atRate = (weight * SLICE_BUDGET_MS) / Math.max(last.ms, 1);
  return Math.min(atRate, weight * MAX_GROWTH);
}

/** The top of each item and, last, the end of the list: `heights.length + 1` offsets from 0. */
export function itemOffsets(heights: readonly number[]): number[] {
  const offsets = [0];
  for (const h of heights) offsets.push(offsets[offsets.length - 1] + h);
  return offsets;
}

/** The index of the item at `y` (offsets from `itemOffsets`), clamped to the items; 0 for none. */
export function itemAt(offsets: readonly number[], y: number): number {
  const n = offsets.length - 1;
  if (n <= 0) return 0;
  let lo = 0;
  let hi = n - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (offsets[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/**
 * The items that overlap [top − margin, top + height + margin] (list coordinates), at least one
 * when the list has any: the range to draw for a view at `top` of `height` pixels.
 */
export function rangeFor(offsets: readonly number[], top: number, height: number, margin: number): Range {
  const n = offsets.length - 1;
  if (n <= 0) return { start: 0, end: 0 };
  const start = itemAt(offsets, top - margin);
  const bottom = top + height + margin;
  let end = itemAt(offsets, bottom) + 1;
  // An item that starts exactly at the bottom edge is not shown.
  if (end - 1 > start && offsets[end - 1] >= bottom) end--;
  return { start, end };
}

/** Whether `outer` holds every item of `inner`. */
export function covers(outer: Range, inner: Range): boolean {
  return outer.start <= inner.start && outer.end >= inner.end;
}

/**
 * The range to draw next, from `current` towards `want` (which holds `need`, the items shown):
 * when `current` does not hold `need`, `need` joined to what of `current` touches it; otherwise
 * `current` grown by one slice of `weight` towards `want` (above first, then below), with what
 * lies beyond `keep` dropped. Answers `current` itself when nothing is to change.
 */
export function nextRange<T>(items: readonly T[], current: Range, need: Range, want: Range, keep: Range, weight: number, weigh: (item: T) => number): Range {
  const clampTo = (r: Range): Range => ({ start: Math.max(r.start, keep.start), end: Math.min(r.end, keep.end) });
  if (!covers(current, need)) {
    const touches = current.start <= need.end && current.end >= need.start;
    return touches ? clampTo({ start: Math.min(current.start, need.start), end: Math.max(current.end, need.end) }) : need;
  }
  let { start, end } = clampTo(current);
  // At least one item, and no more than `weight` beyond it.
  let left = weight;
  let taken = 0;
  while (start > want.start) {
    const w = weigh(items[start - 1]);
    if (taken > 0 && w > left) break;
    start--;
    left -= w;
    taken++;
  }
  while (end < want.end) {
    const w = weigh(items[end]);
    if (taken > 0 && w > left) break;
    end++;
    left -= w;
    taken++;
  }
  return start === current.start && end === current.end ? current : { start, end };
}

export interface WindowedListOptions<T> {
  /** The item's key: the same item keeps it as the list changes. */
  keyOf: (item: T) => string;
  /** The expected cost of drawing an item, in any unit (the same for all items); its height is estimated from it. */
  weigh: (item: T) => number;
  /** The scroll box the list sits in. */
  scroller: RefObject<HTMLElement>;
  /** The element that holds the drawn items' elements, each marked with ROW_KEY_ATTRIBUTE, after the spacer above. */
  list: RefObject<HTMLElement>;
  /** The spacer above the drawn items: where the list's first item would start. */
  spacer: RefObject<HTMLElement>;
}

export interface WindowedList<T> {
  /** The items to draw, in order. */
  shown: T[];
  /** The height of the spacer above them, in pixels. */
  before: number;
  /** The height of the spacer below them (0 when the list's end is drawn). */
  after: number;
}

interface WindowState {
  key: string;
  range: Range;
  /** The range reaches the list's end: items appended later are drawn at once. */
  atEnd: boolean;
}

interface Anchor {
  key: string;
  /** The item's top, relative to the box's top. */
  top: number;
  /** The box's scrollTop when the anchor was taken. */
  scrollTop: number;
}

function firstState<T>(items: readonly T[], key: string, weigh: (item: T) => number): WindowState {
  const count = sliceCount(items, items.length, FIRST_WEIGHT, weigh, FIRST_ITEMS);
  return { key, range: { start: items.length - count, end: items.length }, atEnd: true };
}

/** The part of `items` to draw in the box (see the header). */
export function useWindowedList<T>(items: T[], key: string, { keyOf, weigh, scroller, list, spacer }: WindowedListOptions<T>): WindowedList<T> {
  const [state, setState] = useState(() => firstState(items, key, weigh));
  // A new list starts again from its end (state adjusted during render, before anything is
  // drawn), and so does an empty one that gets its items (a thread loaded after it was shown).
  let current = state;
  if (state.key !== key || (state.range.end === 0 && items.length > 0)) {
    current = firstState(items, key, weigh);
    setState(current);
  }
  const end = current.atEnd ? items.length : Math.min(current.range.end, items.length);
  const start = Math.min(current.range.start, end);

  // Measured heights by item key, and the pixels per weight of the first rows measured; both
  // belong to the list of one key.
  const [memory] = useState(() => ({ key, heights: new Map<string, number>(), pxPerWeight: null as number | null }));
  if (memory.key !== key) {
    memory.key = key;
    memory.heights.clear();
    memory.pxPerWeight = null;
  }
  // Bumped when the estimate is learned, so the spacers are drawn again with it.
  const [, setLearned] = useState(0);
  const heightOf = useCallback(
    (item: T) => memory.heights.get(keyOf(item)) ?? weigh(item) * (memory.pxPerWeight ?? START_PX_PER_WEIGHT),
    [memory, keyOf, weigh],
  );
  // An item's height is measured only while it is drawn, when no spacer holds it: so the spacers
  // change with the range and the estimate only.
  // The spacer above also takes up what the anchor would have moved (`shift`, see holdAnchor),
  // so that the box's scroll position is left alone while the user scrolls.
  const shift = useRef({ key, px: 0 });
  if (shift.current.key !== key) shift.current = { key, px: 0 };
  let before = 0;
  for (let i = 0; i < start; i++) before += heightOf(items[i]);
  before = Math.max(0, before + shift.current.px);
  let after = 0;
  for (let i = end; i < items.length; i++) after += heightOf(items[i]);

  const latest = useRef({ items, state: current, start, end });
  latest.current = { items, state: current, start, end };
  const anchor = useRef<Anchor | null>(null);
  const rate = useRef<{ weight: number; ms: number } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const rows = useCallback(() => {
    const box = list.current;
    return box ? [...box.querySelectorAll<HTMLElement>(`:scope > [${ROW_KEY_ATTRIBUTE}]`)] : [];
  }, [list]);

  /** Reads the drawn rows' heights; answers whether one changed. Learns the estimate from the first rows. */
  const measure = useCallback(() => {
    let changed = false;
    let height = 0;
    let weight = 0;
    const byKey = new Map(latest.current.items.map((item) => [keyOf(item), item] as const));
    for (const row of rows()) {
      const rowKey = row.getAttribute(ROW_KEY_ATTRIBUTE)!;
      const h = row.getBoundingClientRect().height;
      if (h <= 0) continue;
      if (memory.heights.get(rowKey) !== h) changed = true;
      memory.heights.set(rowKey, h);
      const item = byKey.get(rowKey);
      if (item !== undefined) {
        height += h;
        weight += weigh(item);
      }
    }
    if (memory.pxPerWeight === null && weight > 0) {
      memory.pxPerWeight = height / weight;
      setLearned((n) => n + 1);
    }
    return changed;
  }, [rows, keyOf, weigh, memory]);

  const takeAnchor = useCallback(() => {
    const box = scroller.current;
    anchor.current = null;
    if (!box) return;
    const boxTop = box.getBoundingClientRect().top;
    for (const row of rows()) {
      const r = row.getBoundingClientRect();
      if (r.bottom > boxTop) {
        anchor.current = { key: row.getAttribute(ROW_KEY_ATTRIBUTE)!, top: r.top - boxTop, scrollTop: box.scrollTop };
        return;
      }
    }
  }, [scroller, rows]);

  /** Keeps the anchor where it showed (see the header), then takes it again. */
  const holdAnchor = useCallback(() => {
    const box = scroller.current;
    const a = anchor.current;
    if (box && a && Math.abs(box.scrollTop - a.scrollTop) < 1) {
      const row = rows().find((e) => e.getAttribute(ROW_KEY_ATTRIBUTE) === a.key);
      const above = spacer.current;
      if (row && above) {
        const moved = row.getBoundingClientRect().top - box.getBoundingClientRect().top - a.top;
        if (Math.abs(moved) >= 0.5) {
          // Taken up by the spacer above where it can (a scroll written by script would stop an
          // animated scroll of the user's, such as Home's); by the scroll position where not: at
          // the list's start, where the spacer is gone, or beyond its height.
          const height = above.getBoundingClientRect().height;
          const taken = Math.min(moved, height);
          if (taken !== 0) {
            shift.current.px -= taken;
            above.style.height = `${height - taken}px`;
          }
          // (A box held at its top stays there: the list's start is what it shows.)
          if (moved - taken !== 0 && box.scrollTop > 0) box.scrollTop += moved - taken;
        }
      }
    }
    takeAnchor();
  }, [scroller, spacer, rows, takeAnchor]);

  /**
   * With the list's start drawn, what is left of the spacer above is room taken up for the
   * anchor; it goes once the box is at its top, so the top shows the list's start.
   */
  const closeTop = useCallback(() => {
    const box = scroller.current;
    const above = spacer.current;
    if (!box || !above || latest.current.start !== 0 || box.scrollTop > 0 || shift.current.px === 0) return;
    shift.current.px = 0;
    above.style.height = "0px";
    takeAnchor();
  }, [scroller, spacer, takeAnchor]);

  /** The ranges for the box's view now: what it shows, what to draw ahead, what to keep; null when it is not laid out. */
  const ranges = useCallback(() => {
    const box = scroller.current;
    const origin = spacer.current;
    const { items: now } = latest.current;
    if (!box || !origin || box.clientHeight === 0) return null;
    const offsets = itemOffsets(now.map(heightOf));
    // The view's top in the list's offsets: below the spacer, counted from the first drawn item's
    // offset; within it, in proportion, since the spacer stands for the items before at their
    // estimated heights but may be shorter or taller by what it took up (see holdAnchor).
    const spacerBox = origin.getBoundingClientRect();
    const y = box.getBoundingClientRect().top - spacerBox.top;
    const standsFor = offsets[latest.current.start];
    const top = y >= spacerBox.height ? standsFor + (y - spacerBox.height) : spacerBox.height > 0 ? (Math.max(0, y) * standsFor) / spacerBox.height : 0;
    const view = box.clientHeight;
    return {
      need: rangeFor(offsets, top, view, 0),
      want: rangeFor(offsets, top, view, AHEAD_SCREENS * view),
      keep: rangeFor(offsets, top, view, DROP_SCREENS * view),
    };
  }, [scroller, spacer, heightOf]);

  const setRange = useCallback((range: Range) => {
    const { items: now, state: s } = latest.current;
    setState({ key: s.key, range, atEnd: range.end >= now.length });
  }, []);

  const schedule = useCallback(() => {
    if (timer.current !== null) return;
    timer.current = setTimeout(() => {
      timer.current = null;
      // The box may have been scrolled since the anchor was taken, its scroll event not yet run.
      const box = scroller.current;
      const a = anchor.current;
      if (box && (!a || Math.abs(a.scrollTop - box.scrollTop) >= 1)) takeAnchor();
      const { items: now, start: from, end: to } = latest.current;
      const current: Range = { start: from, end: to };
      const all: Range = { start: 0, end: now.length };
      const r = ranges() ?? { need: current, want: all, keep: all };
      const next = nextRange(now, current, r.need, r.want, r.keep, nextSliceWeight(rate.current), weigh);
      if (next === current) return;
      let drawn = 0;
      for (let i = next.start; i < next.end; i++) if (i < from || i >= to) drawn += weigh(now[i]);
      const started = performance.now();
      flushSync(() => setRange(next));
      if (drawn > 0) rate.current = { weight: drawn, ms: performance.now() - started };
    }, 0);
  }, [ranges, weigh, setRange, scroller, takeAnchor]);

  /**
   * Draws what the box shows at once (in a scroll's task, flushed before the scroll's paint;
   * after a drawing, as a state change of the layout effect, drawn before the paint too), and
   * schedules the rest of the work.
   */
  const follow = useCallback((inLayout: boolean) => {
    const r = ranges();
    const { start: from, end: to, items: now } = latest.current;
    const current: Range = { start: from, end: to };
    if (r === null) {
      if (from > 0 || to < now.length) schedule();
      return;
    }
    if (!covers(current, r.need)) {
      const next = nextRange(now, current, r.need, r.want, r.keep, 0, weigh);
      if (inLayout) {
        setRange(next);
        return;
      }
      flushSync(() => setRange(next));
    }
    const { start: s, end: e } = latest.current;
    const drawn: Range = { start: s, end: e };
    if (!covers(drawn, r.want) || !covers(r.keep, drawn)) schedule();
  }, [ranges, schedule, setRange, weigh]);

  // A new list opens at its end, with the box at its bottom.
  const hasItems = items.length > 0;
  useLayoutEffect(() => {
    const box = scroller.current;
    measure();
    // The estimate just learned holds for the spacers at once (as the next drawing has them), so
    // the bottom is where it stays.
    const { items: now, start: from } = latest.current;
    if (spacer.current) spacer.current.style.height = `${now.slice(0, from).reduce((h, item) => h + heightOf(item), 0)}px`;
    if (box) box.scrollTop = box.scrollHeight;
    takeAnchor();
  }, [key, hasItems, scroller, spacer, measure, takeAnchor, heightOf]);

  // After every drawing: the rows' heights, the anchor kept, and what the box wants next.
  useLayoutEffect(() => {
    measure();
    holdAnchor();
    closeTop();
    follow(true);
  });

  // Rows that change height by themselves (a code block highlighted late, an image, a reply
  // growing) keep what the user reads in place.
  // (The list's element comes and goes with its first item.)
  useEffect(() => {
    const box = list.current;
    if (!box || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (measure()) holdAnchor();
    });
    const observed = new Set<HTMLElement>();
    const sync = () => {
      const now = new Set(rows());
      for (const e of observed) if (!now.has(e)) observer.unobserve(e);
      for (const e of now) if (!observed.has(e)) observer.observe(e);
      observed.clear();
      for (const e of now) observed.add(e);
    };
    sync();
    const children = new MutationObserver(sync);
    children.observe(box, { childList: true });
    return () => {
      children.disconnect();
      observer.disconnect();
    };
  }, [list, rows, measure, holdAnchor, hasItems]);

  useEffect(() => {
    const box = scroller.current;
    if (!box) return;
    const onScroll = () => {
      const a = anchor.current;
      if (!a || Math.abs(a.scrollTop - box.scrollTop) >= 1) takeAnchor();
      closeTop();
      follow(false);
    };
    box.addEventListener("scroll", onScroll, { passive: true });
    return () => box.removeEventListener("scroll", onScroll);
  }, [scroller, takeAnchor, closeTop, follow]);

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  return { shown: start === 0 && end === items.length ? items : items.slice(start, end), before, after };
}

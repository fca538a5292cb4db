// The windowed list's arithmetic: where items sit, which of them a view at a scroll position
// needs and wants, how the drawn range moves towards that, and how slices are sized.

import { describe, expect, it } from "vitest";
import { covers, itemAt, itemOffsets, MAX_GROWTH, nextRange, nextSliceWeight, rangeFor, SLICE_BUDGET_MS, type Range } from "./windowedList";

// Ten items of 100 px (their weight is their height here).
const heights = Array.from({ length: 10 }, () => 100);
const offsets = itemOffsets(heights);
const items = heights.map((h, i) => ({ i, h }));
const weigh = (item: { h: number }) => item.h;

describe("where items sit", () => {
  it("puts each item after the ones before it", () => {
    expect(itemOffsets([30, 0, 50])).toEqual([0, 30, 30, 80]);
    expect(itemOffsets([])).toEqual([0]);
  });

  it.each([
    [-50, 0],
    [0, 0],
    [99.5, 0],
    [100, 1],
    [950, 9],
    [5000, 9],
  ])("the item at %d px is %d", (y, index) => {
    expect(itemAt(offsets, y)).toBe(index);
  });

  it("skips items of no height to the one that holds the point", () => {
    expect(itemAt(itemOffsets([30, 0, 0, 50]), 30)).toBe(3);
  });
});

describe("the range a view needs", () => {
  const cases: Array<[string, number, number, number, Range]> = [
    ["at the top", 0, 250, 0, { start: 0, end: 3 }],
    ["an item that starts at the bottom edge is not shown", 0, 300, 0, { start: 0, end: 3 }],
    ["an item cut at the top is shown", 150, 200, 0, { start: 1, end: 4 }],
    ["at the bottom", 800, 200, 0, { start: 8, end: 10 }],
    ["with a margin, clamped to the list", 100, 200, 250, { start: 0, end: 6 }],
    ["beyond the end: the last item", 2000, 200, 0, { start: 9, end: 10 }],
  ];
  it.each(cases)("%s", (_name, top, height, margin, range) => {
    expect(rangeFor(offsets, top, height, margin)).toEqual(range);
  });

  it("is empty for an empty list and at least one item otherwise", () => {
    expect(rangeFor([0], 0, 100, 0)).toEqual({ start: 0, end: 0 });
    expect(rangeFor(itemOffsets([0, 0]), 0, 100, 0).end - rangeFor(itemOffsets([0, 0]), 0, 100, 0).start).toBeGreaterThan(0);
  });

  it("covers", () => {
    expect(covers({ start: 2, end: 6 }, { start: 3, end: 6 })).toBe(true);
    expect(covers({ start: 2, end: 6 }, { start: 1, end: 4 })).toBe(false);
  });
});

describe("the next range", () => {
  const keep: Range = { start: 0, end: 10 };

  it("draws what the view needs at once, joined to what is drawn when they touch", () => {
    expect(nextRange(items, { start: 5, end: 8 }, { start: 3, end: 6 }, { start: 2, end: 7 }, keep, 0, weigh)).toEqual({ start: 3, end: 8 });
  });

  it("draws only what the view needs when it jumped away from what is drawn", () => {
    expect(nextRange(items, { start: 7, end: 10 }, { start: 0, end: 2 }, { start: 0, end: 4 }, keep, 0, weigh)).toEqual({ start: 0, end: 2 });
  });

  it("grows a slice at a time towards what it wants, above first, and drops what is beyond what it keeps", () => {
    const need: Range = { start: 5, end: 7 };
    const want: Range = { start: 3, end: 9 };
    let r: Range = { start: 5, end: 7 };
    const seen: Range[] = [];
    for (;;) {
      const next = nextRange(items, r, need, want, keep, 150, weigh);
      if (next === r) break;
      seen.push(next);
      r = next;
    }
    expect(seen).toEqual([
      { start: 4, end: 7 },
      { start: 3, end: 7 },
      { start: 3, end: 8 },
      { start: 3, end: 9 },
    ]);
    expect(nextRange(items, { start: 0, end: 10 }, need, want, { start: 2, end: 9 }, 150, weigh)).toEqual({ start: 2, end: 9 });
  });
});

describe("slice sizing", () => {
  it.each([
    ["a slice on budget keeps its weight", { weight: 1000, ms: SLICE_BUDGET_MS }, 1000],
    ["a slow slice makes the next smaller", { weight: 1000, ms: SLICE_BUDGET_MS * 4 }, 250],
    ["a fast slice grows the next at most twofold", { weight: 1000, ms: 2 }, 1000 * MAX_GROWTH],
    ["a slice under the clock's resolution too", { weight: 1000, ms: 0 }, 1000 * MAX_GROWTH],
  ])("%s", (_name, last, next) => {
    expect(nextSliceWeight(last)).toBe(next);
  });

  it("grows from its start only by doubling, however fast the slices", () => {
    let weight = nextSliceWeight(null);
    const start = weight;
    for (let i = 0; i < 3; i++) weight = nextSliceWeight({ weight, ms: 0.1 });
    expect(weight).toBe(start * MAX_GROWTH ** 3);
  });
});

// The row-height index against plain sums over the same heights, through growth past its first
// capacity, measurements of rows in any order, and the edges of the list.

import { describe, expect, it } from "vitest";
import { RowHeights } from "./rowHeights";

/** A small deterministic sequence of heights (no two neighbours alike). */
function heightsOf(n: number): number[] {
  return Array.from({ length: n }, (_, i) => 20 + ((i * 37) % 61));
}

function naiveBefore(heights: number[], row: number): number {
  return heights.slice(0, row).reduce((a, b) => a + b, 0);
}

function naiveRowAt(heights: number[], distance: number): number {
  let start = 0;
  let row = 0;
  for (let i = 0; i < heights.length; i++) {
    if (start <= distance) row = i;
    start += heights[i];
  }
  return row;
}

describe("row heights", () => {
  it.each([1, 2, 15, 16, 17, 1000])("%i rows: sums and lookups agree with plain sums after appends and measurements", (n) => {
    const h = new RowHeights(30);
    const expected: number[] = [];
    // Appended in uneven batches, some rows measured between the batches.
    for (let done = 0; done < n; ) {
      const batch = Math.min(n - done, 1 + (done % 7));
      h.append(batch);
      for (let k = 0; k < batch; k++) expected.push(30);
      done += batch;
      const row = (done * 13 + 5) % done;
      const height = heightsOf(done)[done - 1];
      h.set(row, height);
      expected[row] = height;
    }
    // Every row measured, from the last to the first.
    const measured = heightsOf(n);
    for (let row = n - 1; row >= 0; row -= 3) {
      h.set(row, measured[row]);
      expected[row] = measured[row];
    }
    expect(h.count).toBe(n);
    expect(h.total).toBe(naiveBefore(expected, n));
    for (let row = 0; row <= n; row += Math.max(1, Math.floor(n / 50))) expect(h.before(row)).toBe(naiveBefore(expected, row));
    const total = h.total;
    for (const distance of [-5, 0, 1, 29, 30, 31, total / 3, total / 2, total - 1, total, total + 10]) {
      expect(h.rowAt(distance)).toBe(naiveRowAt(expected, distance));
    }
    // A row's own start is in that row.
    for (let row = 0; row < n; row += Math.max(1, Math.floor(n / 50))) expect(h.rowAt(h.before(row))).toBe(row);
  });

  it("an empty list, rows out of range, rows of height zero and negative heights", () => {
    const h = new RowHeights(10);
    expect([h.total, h.before(3), h.rowAt(5)]).toEqual([0, 0, 0]);
    h.append(3);
    h.set(5, 99);
    h.set(-1, 99);
    expect(h.total).toBe(30);
    h.set(1, 0);
    // The point where row 1 would start belongs to row 2: a row of height zero holds no point.
    expect(h.rowAt(10)).toBe(2);
    h.set(2, -4);
    expect([h.heightOf(2), h.total, h.before(99), h.before(-2)]).toEqual([0, 10, 10, 0]);
  });
});

// The heights of a long list of rows, for drawing only the rows in view: each row has a height
// (an estimate until it is measured), and the list answers the sum of the heights before a row
// and the row at a given distance, each in O(log n), with rows appended in O(1) amortised
// (a Fenwick tree that grows by doubling). Rows are numbered in the order they were appended.
//
//   const h = new RowHeights(36);
//   h.append(3);            // three rows of 36px
//   h.set(1, 50);           // the second row measured 50px
//   h.before(2) === 86;     // rows 0 and 1
//   h.rowAt(40) === 1;      // the row that holds the point 40px from the start
//
// Single-threaded (the page's script thread); no method fails: a row number outside the list
// is clamped, a height below zero counts as zero.

export class RowHeights {
  private tree = new Float64Array(16); // 1-based Fenwick sums; tree[i] covers (i - lowbit(i), i]
  private heights = new Float64Array(16);
  private size = 0;
  private sum = 0;

  constructor(readonly estimate: number) {}

  /** The number of rows. */
  get count(): number {
    return this.size;
  }

  /** The sum of all heights. */
  get total(): number {
    return this.sum;
  }

  /** The height of row `row`. */
  heightOf(row: number): number {
    return row >= 0 && row < this.size ? this.heights[row] : 0;
  }

  /** Appends `n` rows of the estimated height, in O(n + log² size). */
  append(n: number): void {
    if (n <= 0) return;
    let capacity = this.tree.length;
    while (this.size + n + 1 > capacity) capacity *= 2;
    if (capacity !== this.tree.length) {
      const tree = new Float64Array(capacity);
      tree.set(this.tree);
      this.tree = tree;
      const heights = new Float64Array(capacity);
      heights.set(this.heights);
      this.heights = heights;
    }
    // Node i covers the rows (i - lowbit(i), i]: its sum is prefix(i) - prefix(i - lowbit(i)).
    // Past the old end every prefix is known in closed form; a node reaching back before it
    // (a few per power of two) asks the tree for the older part.
    const old = this.size;
    const base = this.sum;
    const e = this.estimate;
    const known = (x: number) => (x >= old ? base + (x - old) * e : this.prefix(x));
    for (let i = old + 1; i <= old + n; i++) {
      this.tree[i] = base + (i - old) * e - known(i - (i & -i));
      this.heights[i - 1] = e;
    }
    this.size = old + n;
    this.sum = base + n * e;
  }

  /** Sets the height of row `row` (a measurement); a row outside the list is ignored. */
  set(row: number, height: number): void {
    if (row < 0 || row >= this.size) return;
    const h = Math.max(0, height);
    const delta = h - this.heights[row];
    if (delta === 0) return;
    this.heights[row] = h;
    this.sum += delta;
    for (let i = row + 1; i <= this.size; i += i & -i) this.tree[i] += delta;
  }

  // The sum of the first `n` heights (n from 0 to size).
  private prefix(n: number): number {
    let s = 0;
    for (let i = n; i > 0; i -= i & -i) s += this.tree[i];
    return s;
  }

  /** The sum of the heights of the rows before `row` (clamped to 0 … count). */
  before(row: number): number {
    return this.prefix(Math.max(0, Math.min(this.size, Math.floor(row))));
  }

  /**
   * The row that holds the point `distance` from the start: the last row whose start is at or
   * before it (0 for a distance at or before the start, the last row for one past the end, 0
   * for an empty list). A row of height zero never holds a point.
   */
  rowAt(distance: number): number {
    if (this.size === 0) return 0;
    // The largest n with prefix(n) <= distance, found by descending the tree.
    let n = 0;
    let rest = distance;
    let step = 1;
    while (step * 2 <= this.size) step *= 2;
    for (; step > 0; step >>= 1) {
      const next = n + step;
      if (next <= this.size && this.tree[next] <= rest) {
        n = next;
        rest -= this.tree[next];
      }
    }
    return Math.min(n, this.size - 1);
  }
}

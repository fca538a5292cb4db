// @vitest-environment jsdom
// In a page, the pacer's turn is the page's message to itself: it ends each wait in order,
// for several streams at once.

import { describe, expect, it } from "vitest";
import { PACE_SLICE_MS, streamPacer } from "./streamPacer";

describe("the pacer in a page", () => {
  it("gives each of several loops its turn, in the order they asked", async () => {
    let clock = 0;
    const pacers = [streamPacer(() => clock), streamPacer(() => clock), streamPacer(() => clock)];
    for (const pace of pacers) expect(pace()).toBeUndefined();
    clock = PACE_SLICE_MS;
    const ended: number[] = [];
    await Promise.all(pacers.map((pace, i) => pace()!.then(() => ended.push(i))));
    expect(ended).toEqual([0, 1, 2]);
    // After its turn each loop starts a new slice.
    for (const pace of pacers) expect(pace()).toBeUndefined();
  });
});

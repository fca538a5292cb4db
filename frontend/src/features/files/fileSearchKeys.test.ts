import { describe, expect, it } from "vitest";
import { chosenIndex, moveHighlight, type HighlightMove } from "./fileSearchKeys";

describe("the file search's highlight among 3 results", () => {
  it.each([
    ["down", -1, 0],
    ["down", 1, 2],
    ["down", 2, 0],
    ["up", -1, 2],
    ["up", 0, 2],
    ["up", 2, 1],
    ["tab", -1, 0],
    ["tab", 1, 2],
    ["tab", 2, -1],
    ["shift-tab", -1, 2],
    ["shift-tab", 0, -1],
    ["shift-tab", 2, 1],
  ] as Array<[HighlightMove, number, number]>)("%s from %i goes to %i", (move, from, to) => {
    expect(moveHighlight(from, 3, move)).toBe(to);
  });

  it("stays put without results", () => {
    for (const move of ["down", "up", "tab", "shift-tab"] as HighlightMove[]) expect(moveHighlight(-1, 0, move)).toBe(-1);
  });

  it("Enter chooses the highlighted result, else the first, else none", () => {
    expect([chosenIndex(1, 3), chosenIndex(-1, 3), chosenIndex(-1, 0)]).toEqual([1, 0, -1]);
  });
});

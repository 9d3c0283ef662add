import { describe, expect, it } from "vitest";
import { gridParts, rowWindow } from "./grid-window";

const even = (count: number) => Array.from({ length: count }, () => 100);

describe("the rows a long grid draws", () => {
  // Rows of 100 pixels and a gap of 10: row n spans 110n to 110n + 100.
  it.each([
    ["no rows", [], 0, 500, 0, { start: 0, end: 0 }],
    ["the first screen", even(50), 0, 300, 0, { start: 0, end: 3 }],
    ["a view above the grid", even(50), -200, 100, 0, { start: 0, end: 1 }],
    ["the middle", even(50), 1100, 1400, 0, { start: 10, end: 13 }],
    ["the middle with a margin", even(50), 1100, 1400, 220, { start: 8, end: 15 }],
    ["a view ending inside a gap", even(50), 1100, 1305, 0, { start: 10, end: 12 }],
    ["the end", even(50), 5200, 5500, 0, { start: 47, end: 50 }],
    ["a view below the grid", even(50), 9000, 9300, 0, { start: 49, end: 50 }],
    ["a single row", even(1), 0, 300, 100, { start: 0, end: 1 }],
  ])("%s", (_name, heights, top, bottom, margin, expected) => {
    expect(rowWindow(heights, 10, top, bottom, margin)).toEqual(expected);
  });

  it("finds rows of differing heights where their heights put them", () => {
    // Tops: 0, 110, 420, 480, 690, 800; the end 900. Row 2 holds the view.
    expect(rowWindow([100, 300, 50, 200, 100, 100], 10, 430, 470, 0)).toEqual({ start: 2, end: 3 });
    expect(rowWindow([100, 300, 50, 200, 100, 100], 10, 430, 470, 30)).toEqual({ start: 1, end: 4 });
  });
});

describe("the parts of a long grid's column", () => {
  const space = (rows: number, from: number) => ({ space: rows * 110 - 10, from });
  const drawn = (from: number, to: number) => Array.from({ length: to - from }, (_, at) => ({ row: from + at }));
  it.each([
    ["no rows", 0, { start: 0, end: 0 }, undefined, []],
    ["the view's rows and a space below", 10, { start: 0, end: 4 }, undefined, [...drawn(0, 4), space(6, 4)]],
    ["a space on each side", 10, { start: 3, end: 6 }, undefined, [space(3, 0), ...drawn(3, 6), space(4, 6)]],
    ["the focused row in the view", 10, { start: 3, end: 6 }, 4, [space(3, 0), ...drawn(3, 6), space(4, 6)]],
    [
      "the focused row at the view's edge, with the next",
      10,
      { start: 3, end: 6 },
      5,
      [space(3, 0), ...drawn(3, 7), space(3, 7)],
    ],
    [
      "the focused row above the view, with its neighbours",
      20,
      { start: 10, end: 14 },
      2,
      [space(1, 0), ...drawn(1, 4), space(6, 4), ...drawn(10, 14), space(6, 14)],
    ],
    [
      "the focused row below the view, at the end",
      20,
      { start: 0, end: 4 },
      19,
      [...drawn(0, 4), space(14, 4), ...drawn(18, 20)],
    ],
    ["the focused first row", 10, { start: 5, end: 8 }, 0, [...drawn(0, 2), space(3, 2), ...drawn(5, 8), space(2, 8)]],
    ["a focused row beyond a shortened list", 5, { start: 0, end: 3 }, 7, [...drawn(0, 3), space(2, 3)]],
  ])("%s", (_name, count, view, focused, expected) => {
    expect(gridParts(even(count), 10, view, focused)).toEqual(expected);
  });

  it("stands for every row, drawn or not, at its height and gap", () => {
    const heights = [100, 300, 50, 200, 100, 100, 40, 80];
    for (let top = -100; top < 1200; top += 37)
      for (const focused of [undefined, 0, 3, 7]) {
        const parts = gridParts(heights, 10, rowWindow(heights, 10, top, top + 120, 30), focused);
        const height = parts.reduce((sum, part) => sum + ("row" in part ? heights[part.row]! : part.space) + 10, -10);
        expect(height).toBe(heights.reduce((sum, row) => sum + row + 10, -10));
        const rows = parts.filter((part) => "row" in part).map((part) => part.row);
        expect(rows).toEqual([...new Set(rows)].sort((a, b) => a - b));
        if (focused !== undefined) expect(rows).toContain(focused);
      }
  });
});

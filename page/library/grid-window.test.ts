import { describe, expect, it } from "vitest";
import { rowWindow } from "./grid-window";

const even = (count: number) => Array.from({ length: count }, () => 100);

describe("the rows a long grid draws", () => {
  // Rows of 100 pixels and a gap of 10: row n spans 110n to 110n + 100.
  it.each([
    ["no rows", [], 0, 500, 0, { start: 0, end: 0, before: 0, after: 0 }],
    ["the first screen, one more below", even(50), 0, 300, 0, { start: 0, end: 4, before: 0, after: 46 * 110 }],
    ["a view above the grid", even(50), -200, 100, 0, { start: 0, end: 2, before: 0, after: 48 * 110 }],
    ["the middle, one more on each side", even(50), 1100, 1400, 0, { start: 9, end: 14, before: 990, after: 36 * 110 }],
    ["the middle with a margin", even(50), 1100, 1400, 220, { start: 7, end: 16, before: 770, after: 34 * 110 }],
    ["a view ending inside a gap", even(50), 1100, 1305, 0, { start: 9, end: 13, before: 990, after: 37 * 110 }],
    ["the end", even(50), 5200, 5500, 0, { start: 46, end: 50, before: 46 * 110, after: 0 }],
    ["a view below the grid", even(50), 9000, 9300, 0, { start: 48, end: 50, before: 48 * 110, after: 0 }],
    ["a single row", even(1), 0, 300, 100, { start: 0, end: 1, before: 0, after: 0 }],
  ])("%s", (_name, heights, top, bottom, margin, expected) => {
    expect(rowWindow(heights, 10, top, bottom, margin)).toEqual(expected);
  });

  it("places rows of differing heights where their heights put them", () => {
    const heights = [100, 300, 50, 200, 100, 100];
    // Tops: 0, 110, 420, 480, 690, 800; the end 900.
    // Row 2 holds the view; rows 1 and 3 are the one more on each side.
    expect(rowWindow(heights, 10, 430, 470, 0)).toEqual({ start: 1, end: 4, before: 110, after: 10 + 100 + 10 + 100 });
    // Every row is drawn, or stands for its height and gap above and below the drawn rows.
    for (let top = -100; top < 1000; top += 37) {
      const shown = rowWindow(heights, 10, top, top + 120, 30);
      const drawn = heights.slice(shown.start, shown.end).reduce((sum, height) => sum + height + 10, -10);
      expect(shown.before + drawn + shown.after).toBe(900);
    }
  });
});

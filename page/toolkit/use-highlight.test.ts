import { describe, expect, it } from "vitest";
import { useHighlight } from "./use-highlight";

describe("keyboard highlight", () => {
  it.each([
    ["down from none", 3, -1, [1], 0],
    ["up from none", 3, -1, [-1], 2],
    ["down past the last row", 3, 2, [1], 0],
    ["up past the first row", 3, 0, [-1], 2],
    ["down twice", 4, 0, [1, 1], 2],
    ["in an empty list", 0, -1, [1, -1], -1],
  ])("moves %s", (_what, rows, initial, steps, expected) => {
    const highlight = useHighlight(() => rows, initial);
    for (const step of steps) highlight.move(step);
    expect(highlight.index.value).toBe(expected);
  });
});

import { describe, expect, it } from "vitest";
import { replyText } from "./reply-text";

describe("the shown text of a streaming reply", () => {
  it.each([
    ["words with their spaces", ["Hello", " there", ", you", "."]],
    ["leading spaces and line breaks", ["\n", "  ", " Hi", " you"]],
    ["spaces and blank lines between pieces", ["One.", "\n", "\n", "  ", "Two", "  \t", " ", "three  "]],
    ["pieces that are spaces only", [" ", "\n\n", "x", " ", " ", "y"]],
    ["no-break and ideographic spaces", ["\u00a0a", "\u3000", "b\u2003"]],
  ])("is the whole text trimmed after each piece: %s", (_name, pieces) => {
    const text = replyText();
    pieces.forEach((piece, index) => {
      expect(text.add(piece)).toBe(
        pieces
          .slice(0, index + 1)
          .join("")
          .trim(),
      );
    });
  });

  it("rewrites the whole text at each piece when told how", () => {
    const text = replyText((so, piece) => (so + piece).replace(/^Ann: /, ""));
    expect(["Ann", ": ", "hi ", "there "].map((piece) => text.add(piece))).toEqual(["Ann", "", "hi", "hi there"]);
  });
});

import fc from "fast-check";
import { describe, expect, it, vi } from "vitest";
import { anyText, runs } from "@/testing/property";
import { NamePrefixes, stripNamePrefixes } from "./name-prefix";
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

  it("takes the speaker's name prefixes off as they complete", () => {
    const text = replyText("Ann");
    expect(["Ann", ": ", "hi ", "there\nan", "n :", "bye"].map((piece) => text.add(piece))).toEqual([
      "Ann",
      "",
      "hi",
      "hi there\nan",
      "hi there",
      "hi there\nbye",
    ]);
  });

  it("takes off at the next piece a prefix that one pass left behind", () => {
    const text = replyText("Ann");
    expect(["x\nAnn: Ann : y\nmore", " end"].map((piece) => text.add(piece))).toEqual([
      "x\nAnn : y\nmore",
      "x\ny\nmore end",
    ]);
  });

  it.each([
    ["one paragraph", (index: number) => `word${index} `],
    ["a line each", (index: number) => `line ${index}\n`],
    ["the name in every line", (index: number) => (index % 2 ? "Ann: said\n" : "ann said: ")],
  ])("strips only the unsettled end of a long reply: %s", (_name, piece) => {
    const passes = vi.spyOn(NamePrefixes.prototype, "strip");
    const text = replyText("Ann");
    let shown = "";
    for (let index = 0; index < 5000; index++) shown = text.add(piece(index));
    expect(shown.length).toBeGreaterThan(20_000);
    expect(Math.max(...passes.mock.calls.map(([stripped]) => stripped.length))).toBeLessThan(40);
    passes.mockRestore();
  });
});

// Fragments that make and break prefixes: names in other cases, parts of them, colons, spaces and
// line breaks.
const fragment = (name: string) =>
  fc.oneof(
    fc.constantFrom(name, name.toUpperCase(), name.toLowerCase(), name.slice(0, 1), name.slice(1), ":", " :", ": "),
    fc.constantFrom(" ", "\n", "\n\n", "\t", "\u00a0", "x", "hello", "said:", "\r\n"),
    anyText(4),
  );

describe("a streamed reply without its speaker's name prefixes", () => {
  it("shows at each piece what a pass over the whole text would show", () => {
    fc.assert(
      fc.property(
        fc
          .constantFrom("Ann", "Dr. X", "Élodie", "a+b(c)", "ß", "[Bot]")
          .chain((name) => fc.tuple(fc.constant(name), fc.array(fragment(name), { maxLength: 40 }))),
        ([name, pieces]) => {
          const text = replyText(name);
          let whole = "";
          for (const piece of pieces) {
            whole = stripNamePrefixes(whole + piece, name);
            expect(text.add(piece)).toBe(whole.trim());
          }
        },
      ),
      runs(500),
    );
  });
});

describe("the changes of a streamed reply's text", () => {
  it("rebuild the text from the looks taken between pieces, each after the text kept", () => {
    fc.assert(
      fc.property(
        fc.constantFrom(undefined, "Ann", "Dr. X", "ß"),
        fc.array(fc.tuple(fragment("Ann"), fc.boolean()), { maxLength: 40 }),
        (speaker, steps) => {
          const text = replyText(speaker);
          let shown = "";
          let mirror = "";
          let looks = 0;
          for (const [piece, look] of steps) {
            shown = text.add(piece);
            if (!look) continue;
            const change = text.growth.look();
            expect(change.look).toBe(++looks);
            mirror = mirror.slice(0, change.from) + change.added;
            expect(mirror).toBe(shown);
          }
        },
      ),
      runs(500),
    );
  });

  it.each([
    ["without a speaker", undefined],
    ["without the speaker's prefixes", "Ann"],
  ])("hands over a long reply's new characters only: %s", (_name, speaker) => {
    const text = replyText(speaker);
    for (let index = 0; index < 5000; index++) {
      text.add(`word${index} `);
      const change = text.growth.look();
      expect(change.added.length).toBeLessThan(20);
    }
  });
});

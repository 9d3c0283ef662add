import { describe, expect, it } from "vitest";
import { stripNamePrefixes } from "./name-prefix";

describe("name-prefix stripping", () => {
  it.each([
    ["Alice", "Alice: Hello", "Hello"],
    ["Alice", "alice :Hello", "Hello"],
    ["Alice", "Hi\nAlice: Bye", "Hi\nBye"],
    ["Alice", "Alice:\n\nHello", "Hello"],
    ["Alice", "Alice:ALICE :Hello", "Hello"],
    ["Alice", "Alice: Alice : Hello", "Alice : Hello"],
    ["Alice", "Alice says: hi", "Alice says: hi"],
    ["Alice", "Bob: hi", "Bob: hi"],
    ["Alice", "Well, Alice: hi", "Well, Alice: hi"],
    ["Alice", "Alice: a\nAlice: b\n\nALICE:c", "a\nb\n\nc"],
    ["Dr. X", "Dr. X: ok", "ok"],
    ["Dr. X", "Dra X: ok", "Dra X: ok"],
    ["[Bot]", "[Bot]: ok", "ok"],
    ["[Bot]", "B: ok", "B: ok"],
    ["a+b(c)*", "A+B(C)*: ok", "ok"],
    ["$1\\d", "$1\\d: ok", "ok"],
    ["Élodie", "élodie: Salut", "Salut"],
  ])("for %j turns %j into %j", (name, text, expected) => {
    expect(stripNamePrefixes(text, name)).toBe(expected);
  });

  it("removes a prefix that arrived in pieces once it is complete", () => {
    let text = "";
    const seen: string[] = [];
    for (const piece of ["Ali", "ce", ": Hi"]) {
      text = stripNamePrefixes(text + piece, "Alice");
      seen.push(text);
    }
    expect(seen).toEqual(["Ali", "Alice", "Hi"]);
  });
});

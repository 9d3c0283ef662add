import { describe, expect, it } from "vitest";
import type { ChatMessage, MessageVariant } from "@/data/records";
import { clampActiveIndex, deleteDisplayed, showNext, showPrevious, startNewVersion } from "./swipes";

const v = (content: string): MessageVariant => ({ content, reasoning: `r${content}`, meta: { model: `m${content}` } });

/** A message showing version `shown` of `versions`. */
function message(versions: string[], shown: number): ChatMessage {
  const alternatives = versions.filter((_, index) => index !== shown).map(v);
  return {
    id: "m",
    characterId: "c",
    ...v(versions[shown]!),
    activeIndex: shown,
    alternatives,
    summary: "S",
    userInstruction: "I",
  };
}

/** The versions in order and the shown one, as the user sees them. */
function view(m: ChatMessage): { versions: string[]; shown: string; index: number } {
  const versions = m.alternatives.map((alternative) => alternative.content);
  versions.splice(m.activeIndex, 0, m.content);
  return { versions, shown: m.content, index: m.activeIndex };
}

describe("swipes", () => {
  it.each([
    [["A", "B", "C"], 1, true, { versions: ["A", "B", "C"], shown: "A", index: 0 }],
    [["A", "B", "C"], 2, true, { versions: ["A", "B", "C"], shown: "B", index: 1 }],
    [["A", "B", "C"], 0, false, { versions: ["A", "B", "C"], shown: "A", index: 0 }],
    [["A"], 0, false, { versions: ["A"], shown: "A", index: 0 }],
  ])("left from %j at %i", (versions, shown, changed, expected) => {
    const m = message(versions, shown);
    expect(showPrevious(m)).toBe(changed);
    expect(view(m)).toEqual(expected);
  });

  it.each([
    [["A", "B", "C"], 1, true, { versions: ["A", "B", "C"], shown: "C", index: 2 }],
    [["A", "B", "C"], 0, true, { versions: ["A", "B", "C"], shown: "B", index: 1 }],
    [["A", "B", "C"], 2, false, { versions: ["A", "B", "C"], shown: "C", index: 2 }],
  ])("right from %j at %i", (versions, shown, changed, expected) => {
    const m = message(versions, shown);
    expect(showNext(m)).toBe(changed);
    expect(view(m)).toEqual(expected);
  });

  it.each([
    [["A", "B", "C"], 1, { versions: ["A", "C"], shown: "A", index: 0 }],
    [["A", "B", "C"], 0, { versions: ["B", "C"], shown: "B", index: 0 }],
    [["A", "B", "C"], 2, { versions: ["A", "B"], shown: "B", index: 1 }],
    [["A", "B"], 0, { versions: ["B"], shown: "B", index: 0 }],
  ])("deleting the shown version of %j at %i", (versions, shown, expected) => {
    const m = message(versions, shown);
    deleteDisplayed(m);
    expect(view(m)).toEqual(expected);
  });

  it("refuses to delete the only version", () => {
    const m = message(["A"], 0);
    expect(() => deleteDisplayed(m)).toThrow("Cannot delete the only swipe");
    expect(view(m)).toEqual({ versions: ["A"], shown: "A", index: 0 });
  });

  it.each([
    [["A", "B", "C"], 1, ["A", "B", "C", ""], 3],
    [["A"], 0, ["A", ""], 1],
    [["A", "B"], 0, ["A", "B", ""], 2],
  ])("a new version of %j at %i is the empty last one", (versions, shown, after, index) => {
    const m = message(versions, shown);
    startNewVersion(m);
    expect(view(m)).toEqual({ versions: after, shown: "", index });
    expect([m.reasoning, m.meta, m.summary, m.userInstruction]).toEqual(["", undefined, "S", "I"]);
  });

  it("moves each version's reasoning and meta with it", () => {
    const m = message(["A", "B"], 1);
    showPrevious(m);
    expect([m.reasoning, m.meta]).toEqual(["rA", { model: "mA" }]);
    expect(m.alternatives).toEqual([v("B")]);
  });

  it.each([
    [-1, 0],
    [5, 2],
    [1, 1],
    [Number.NaN, 0],
  ])("clamps a stored activeIndex %d to %d", (stored, expected) => {
    const m = message(["A", "B", "C"], 0);
    m.activeIndex = stored;
    clampActiveIndex(m);
    expect(m.activeIndex).toBe(expected);
  });
});

import { describe, expect, it } from "vitest";
import type { SetupCounts } from "@/data/setup-counts";
import { isSetUp, rootTarget } from "./redirect";

interface Library {
  generation_presets: string[];
  characters: string[];
  chats: string[];
  instruct_chats: string[];
}

// Counts as the one set-up statement answers them for a library of these ids.
function countingReads(library: Library) {
  const asked: string[] = [];
  const readCounts = (presetId: string): Promise<SetupCounts> => {
    asked.push(presetId);
    return Promise.resolve({
      activePreset: library.generation_presets.includes(presetId) ? { id: presetId, name: "Preset" } : undefined,
      characters: library.characters.length,
      chats: library.chats.length,
      instructChats: library.instruct_chats.length,
    });
  };
  return { asked, readCounts };
}

const empty: Library = { generation_presets: [], characters: [], chats: [], instruct_chats: [] };

describe("the start-up redirect", () => {
  it.each([
    ["no preset", undefined],
    ["an empty preset", ""],
    ["a preset of the wrong type", 7],
  ])("runs no query with %s and goes to Getting Started", async (_name, preset) => {
    const reads = countingReads({ ...empty, generation_presets: ["p1"], characters: ["u", "c"] });
    expect(await rootTarget(preset, reads.readCounts)).toEqual({ name: "intro", replace: true });
    expect(reads.asked).toEqual([]);
  });

  it.each([
    ["a deleted preset", { ...empty, generation_presets: ["p2"], characters: ["u", "c"] }, false],
    ["only the default user character", { ...empty, generation_presets: ["p1"], characters: ["u"] }, false],
    ["two characters", { ...empty, generation_presets: ["p1"], characters: ["u", "c"] }, true],
    ["one instruct chat", { ...empty, generation_presets: ["p1"], characters: ["u"], instruct_chats: ["i"] }, true],
    ["one role-play chat", { ...empty, generation_presets: ["p1"], characters: ["u"], chats: ["c"] }, true],
  ])("with %s reads the counts once for the preset", async (_name, library, setUp) => {
    const reads = countingReads(library);
    expect(await isSetUp("p1", reads.readCounts)).toBe(setUp);
    expect(reads.asked).toEqual(["p1"]);
    expect(await rootTarget("p1", countingReads(library).readCounts)).toEqual({
      name: setUp ? "chats" : "intro",
      replace: true,
    });
  });
});

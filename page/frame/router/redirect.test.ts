import { describe, expect, it } from "vitest";
import { isSetUp, rootTarget, type SetupTable } from "./redirect";

type Library = Record<SetupTable, string[]>;

function countingQueries(library: Library) {
  const asked: SetupTable[] = [];
  const listIds = (table: SetupTable) => {
    asked.push(table);
    return Promise.resolve(library[table]);
  };
  return { asked, listIds };
}

const empty: Library = { generation_presets: [], characters: [], chats: [], instruct_chats: [] };

describe("the start-up redirect", () => {
  it.each([
    ["no preset", undefined],
    ["an empty preset", ""],
    ["a preset of the wrong type", 7],
  ])("runs no query with %s and goes to Getting Started", async (_name, preset) => {
    const queries = countingQueries({ ...empty, generation_presets: ["p1"], characters: ["u", "c"] });
    expect(await rootTarget(preset, queries.listIds)).toEqual({ name: "intro", replace: true });
    expect(queries.asked).toEqual([]);
  });

  it.each([
    ["a deleted preset", { ...empty, generation_presets: ["p2"], characters: ["u", "c"] }, false],
    ["only the default user character", { ...empty, generation_presets: ["p1"], characters: ["u"] }, false],
    ["two characters", { ...empty, generation_presets: ["p1"], characters: ["u", "c"] }, true],
    ["one instruct chat", { ...empty, generation_presets: ["p1"], characters: ["u"], instruct_chats: ["i"] }, true],
    ["one role-play chat", { ...empty, generation_presets: ["p1"], characters: ["u"], chats: ["c"] }, true],
  ])("with %s reads the four tables together", async (_name, library, setUp) => {
    const queries = countingQueries(library);
    expect(await isSetUp("p1", queries.listIds)).toBe(setUp);
    expect([...queries.asked].sort()).toEqual(["characters", "chats", "generation_presets", "instruct_chats"]);
    expect(await rootTarget("p1", countingQueries(library).listIds)).toEqual({
      name: setUp ? "chats" : "intro",
      replace: true,
    });
  });

  it("sends the four queries before any answers", async () => {
    const pending: ((ids: string[]) => void)[] = [];
    const decision = isSetUp("p1", () => new Promise((answer) => pending.push(answer)));
    await Promise.resolve();
    expect(pending).toHaveLength(4);
    pending.forEach((answer) => answer(["p1", "x"]));
    expect(await decision).toBe(true);
  });
});

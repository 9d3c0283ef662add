import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { useHarness } from "../testing/harness";
import { database, openDatabase } from "./database";
import { setupCounts } from "./lists";

const chatFields = "id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens";

async function seed(table: string, fields: string, rows: string[]): Promise<void> {
  for (const values of rows) await database.execute(`INSERT INTO ${table} (${fields}) VALUES (${values})`);
}

describe("list queries", () => {
  useHarness();
  beforeAll(async () => {
    await openDatabase();
  });
  beforeEach(async () => {
    for (const table of ["generation_presets", "characters", "chats", "instruct_chats"])
      await database.execute(`DELETE FROM ${table}`);
  });

  describe("setupCounts", () => {
    beforeEach(async () => {
      await seed("generation_presets", "id, last_update, name, generation_provider, generation_server, generation_model", [
        "'preset-1', 1, 'Local server', 'openai-compatible', 'http://127.0.0.1:1', 'm'",
      ]);
      await seed("characters", "id, last_update, name, definition, greetings, tagline", [
        "'user', 1, 'User', 'd', '[]', ''",
        "'ada', 1, 'Ada', 'd', '[]', ''",
      ]);
      await seed("chats", chatFields, ["'chat-1', 1, 'C', 'user', '[]', '[]', 1, '[]', 0, 0"]);
    });

    it.each([
      ["an existing preset", "preset-1", { id: "preset-1", name: "Local server" }],
      ["a deleted preset", "preset-2", undefined],
      ["no preset", undefined, undefined],
      ["an empty preset", "", undefined],
      ["a preset of the wrong type", 7, undefined],
    ])("counts the library and finds %s", async (_name, preset, activePreset) => {
      expect(await setupCounts(preset)).toEqual({ activePreset, characters: 2, chats: 1, instructChats: 0 });
    });

    it("reads everything in one statement", async () => {
      const sent: string[] = [];
      const select = database.select.bind(database);
      database.select = (query, values) => {
        sent.push(query);
        return select(query, values);
      };
      try {
        await setupCounts("preset-1");
      } finally {
        database.select = select;
      }
      expect(sent).toHaveLength(1);
    });
  });
});

import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { useHarness } from "../testing/harness";
import { database, openDatabase } from "./database";
import {
  characterCards,
  characterList,
  charactersByIds,
  charactersWithAvatars,
  chatList,
  instructChatList,
  loreBooksByIds,
  loreList,
  newestCharacterCards,
  unreadableChats,
} from "./lists";
import type { ChatMessage } from "./records";
import { charactersRepository, chatsRepository, instructChatsRepository, loreRepository } from "./repository";
import { setupCounts } from "./setup-counts";

const chatFields =
  "id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens";

async function seed(table: string, fields: string, rows: string[]): Promise<void> {
  for (const values of rows) await database.execute(`INSERT INTO ${table} (${fields}) VALUES (${values})`);
}

describe("list queries", () => {
  useHarness();
  beforeAll(async () => {
    await openDatabase();
  });
  beforeEach(async () => {
    for (const table of ["generation_presets", "characters", "chats", "instruct_chats", "lore"])
      await database.execute(`DELETE FROM ${table}`);
  });

  describe("setupCounts", () => {
    beforeEach(async () => {
      await seed(
        "generation_presets",
        "id, last_update, name, generation_provider, generation_server, generation_model",
        ["'preset-1', 1, 'Local server', 'openai-compatible', 'http://127.0.0.1:1', 'm'"],
      );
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

  const message = (id: string, alternatives = 0): ChatMessage => ({
    id,
    characterId: "ada-character",
    content: "Hello",
    reasoning: "",
    activeIndex: 0,
    alternatives: Array.from({ length: alternatives }, () => ({ content: "Other", reasoning: "" })),
  });

  // Ids against the alphabet, so the table's order differs from the key's.
  const makers = {
    characters: (id: string) =>
      charactersRepository.create({
        id,
        name: id,
        definition: "d",
        greetings: [],
        tagline: "",
        avatar: "data:image/png;base64,",
      }),
    lore: (id: string) => loreRepository.create({ id, name: id, entries: [] }),
    chats: (id: string) =>
      chatsRepository.create({
        id,
        name: id,
        userCharacter: "u",
        characters: [],
        lore: [],
        createDate: 1,
        messages: [],
      }),
    instructChats: (id: string) => instructChatsRepository.create({ id, name: id, createDate: 1, messages: [] }),
  };

  it.each([
    ["characterList", characterList, makers.characters],
    ["characterCards", characterCards, makers.characters],
    ["loreList", loreList, makers.lore],
    ["chatList", chatList, makers.chats],
    ["instructChatList", instructChatList, makers.instructChats],
  ])("%s keeps the table's order", async (_name, list, make) => {
    for (const id of ["zulu-record", "alpha-record", "mike-record"]) await make(id);
    expect((await list()).map((row) => row.id)).toEqual(["zulu-record", "alpha-record", "mike-record"]);
  });

  it.each([
    ["messages that are no JSON", "characters, lore, messages", `'[]', '[]', 'not json'`],
    ["characters that are no list", "characters, lore, messages", `'{}', '[]', '[]'`],
    ["lore cut short", "characters, lore, messages", `'[]', '[{"id":', '[]'`],
  ])("lists the chats it can read and names one with %s", async (_case, lists, values) => {
    const fields = "id, last_update, name, user_character, create_date, archived, total_tokens";
    await seed("chats", `${fields}, ${lists}`, [
      `'chat-good-1', 1, 'Good', 'u', 1, 0, 0, '[]', '[]', '[]'`,
      `'chat-bad-01', 1, 'Bad', 'u', 1, 0, 0, ${values}`,
      `'chat-good-2', 1, 'Also good', 'u', 1, 0, 0, '[]', '[]', '[]'`,
    ]);
    expect((await chatList()).map((row) => row.id)).toEqual(["chat-good-1", "chat-good-2"]);
    expect(await unreadableChats()).toEqual([{ id: "chat-bad-01", name: "Bad" }]);
  });

  it("lists characters without their avatars", async () => {
    await makers.characters("ada-character");
    const [listed] = await characterList();
    expect(listed).toEqual({
      id: "ada-character",
      lastUpdate: listed!.lastUpdate,
      name: "ada-character",
      definition: "d",
      greetings: [],
      tagline: "",
      creatorNotes: null,
    });
  });

  it("lists character cards with their tagline, or their definition without one", async () => {
    await seed("characters", "id, last_update, name, definition, greetings, tagline, creator_notes, avatar", [
      "'tagged', 5, 'Ada', 'Long definition', '[\"Hi\"]', 'Short tagline', 'notes', 'data:image/png;base64,'",
      "'untagged', 6, 'Émile', 'First line\nSecond line', '[]', '', NULL, NULL",
    ]);
    expect(await characterCards()).toEqual([
      { id: "tagged", name: "Ada", lastUpdate: 5, blurb: "Short tagline" },
      { id: "untagged", name: "Émile", lastUpdate: 6, blurb: "First line\nSecond line" },
    ]);
  });

  it.each([
    ["all, updated last first, ties in the table's order", 10, ["d", "b", "c", "a", "e"]],
    ["the first few", 3, ["d", "b", "c"]],
    ["none", 0, []],
  ])("reads the cards of the characters updated last: %s", async (_case, count, ids) => {
    await seed("characters", "id, last_update, name, definition, greetings, tagline", [
      "'a', 1, 'A', 'd', '[]', ''",
      "'b', 3, 'B', 'd', '[]', 'Tagline of B'",
      "'c', 3, 'C', 'd', '[]', ''",
      "'d', 4, 'D', 'd', '[]', ''",
      "'e', 0, 'E', 'd', '[]', ''",
    ]);
    const cards = await newestCharacterCards(count);
    expect(cards.map((card) => card.id)).toEqual(ids);
    // The same rows as the whole list's.
    const all = new Map((await characterCards()).map((card) => [card.id, card]));
    expect(cards).toEqual(ids.map((id) => all.get(id)));
  });

  it("lists lore books and instruct chats whole", async () => {
    await loreRepository.create({
      id: "lore-book-1",
      name: "World",
      entries: [{ id: "e1", name: "Sea", content: "Salt" }],
    });
    await instructChatsRepository.create({ id: "instruct-1", name: "Help", createDate: 5, messages: [] });
    expect(await loreList()).toEqual([await loreRepository.get("lore-book-1")]);
    expect(await instructChatList()).toEqual([await instructChatsRepository.get("instruct-1")]);
  });

  it("lists chats without their messages and counts messages, not versions", async () => {
    await chatsRepository.create({
      id: "chat-many",
      name: "Many",
      userCharacter: "u",
      characters: ["ada-character"],
      lore: [],
      createDate: 7,
      messages: [message("m1", 3), message("m2")],
      archived: true,
    });
    await makers.chats("chat-empty");
    const listed = await chatList();
    expect(listed.map(({ lastUpdate: _lastUpdate, ...row }) => row)).toEqual([
      {
        id: "chat-many",
        name: "Many",
        userCharacter: "u",
        characters: ["ada-character"],
        lore: [],
        instruction: null,
        createDate: 7,
        archived: true,
        totalTokens: 0,
        messageCount: 2,
      },
      {
        id: "chat-empty",
        name: "chat-empty",
        userCharacter: "u",
        characters: [],
        lore: [],
        instruction: null,
        createDate: 1,
        archived: false,
        totalTokens: 0,
        messageCount: 0,
      },
    ]);
  });

  it("reads a chat's characters and lore books by id in ascending order of id", async () => {
    for (const id of ["zulu-record", "alpha-record", "mike-record"]) {
      await makers.characters(id);
      await makers.lore(id);
    }
    const wanted = ["zulu-record", "alpha-record", "missing-record"];
    expect((await charactersByIds(wanted)).map((row) => [row.id, "avatar" in row])).toEqual([
      ["alpha-record", false],
      ["zulu-record", false],
    ]);
    expect((await loreBooksByIds(wanted)).map((row) => row.id)).toEqual(["alpha-record", "zulu-record"]);
    expect([await charactersByIds([]), await loreBooksByIds([])]).toEqual([[], []]);
  });

  it("reads only the characters that have an avatar for the thumbnail rebuild", async () => {
    await makers.characters("with-avatar");
    await charactersRepository.create({ id: "without-avatar", name: "N", definition: "d", greetings: [], tagline: "" });
    expect((await charactersWithAvatars()).map((row) => [row.id, row.avatar])).toEqual([
      ["with-avatar", "data:image/png;base64,"],
    ]);
  });
});

import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { database, openDatabase } from "@/data/database";
import { characterList, loreList } from "@/data/lists";
import { charactersRepository, chatsRepository, loreRepository } from "@/data/repository";
import { useHarness } from "@/testing/harness";
import { byName, clearSummaries, createChat, selectionOf, updateChat } from "./chat-setup";

describe("chat create and edit", () => {
  useHarness();
  let ids: Record<string, string>;
  let bookId: string;
  beforeAll(async () => {
    await openDatabase();
  });
  beforeEach(async () => {
    for (const table of ["chats", "characters", "lore"]) await database.execute(`DELETE FROM ${table}`);
    ids = {};
    for (const [name, greetings] of [
      ["zoe", ["Hi {{user}}, I am {{char}}.", "Hello again"]],
      ["Ada", []],
      ["me", ["unused"]],
    ] as const) {
      ids[name] = await charactersRepository.create({ name, definition: "d", greetings: [...greetings], tagline: "" });
    }
    bookId = await loreRepository.create({
      name: "World",
      entries: [
        { id: "e1", name: "a", content: "x" },
        { id: "e2", name: "b", content: "y" },
      ],
    });
  });

  it("creates a chat in picking order with its characters' greetings", async () => {
    const characters = byName(await characterList());
    const pick = (name: string) => characters.find((character) => character.name === name)!;
    const [book] = await loreList();
    const id = await createChat(
      { name: "", instruction: "", userCharacter: ids.me! },
      { characters: [pick("zoe"), pick("me"), pick("Ada")], books: [book!], disabled: { [bookId]: ["e2"] } },
    );
    const chat = await chatsRepository.get(id);
    expect(chat).toMatchObject({
      name: "",
      userCharacter: ids.me,
      characters: [ids.zoe, ids.me, ids.Ada],
      lore: [{ id: bookId, disabledEntries: ["e2"] }],
      instruction: "",
      archived: false,
      totalTokens: 0,
    });
    expect(chat.messages.map((message) => [message.characterId, message.content])).toEqual([
      [ids.zoe, "Hi me, I am zoe."],
      [ids.me, "unused"],
    ]);
    expect(chat.messages[0]!.alternatives.map((variant) => variant.content)).toEqual(["Hello again"]);
  });

  it("edits with the characters in name order, then the new picks, keeping the messages", async () => {
    const characters = byName(await characterList());
    const books = await loreList();
    const id = await createChat(
      { name: "n", instruction: "", userCharacter: ids.me! },
      {
        characters: [characters[2]!, characters[1]!, characters[0]!].filter((c) => c.name !== "Ada"),
        books: [],
        disabled: {},
      },
    );
    const chat = await chatsRepository.get(id);
    const selection = selectionOf(chat, characters, books);
    expect(selection.characters.map((character) => character.name)).toEqual(["me", "zoe"]);
    selection.characters.push(characters.find((character) => character.name === "Ada")!);
    selection.books = books;
    await updateChat(chat, selection);
    const updated = await chatsRepository.get(id);
    expect(updated.characters).toEqual([ids.me, ids.zoe, ids.Ada]);
    expect(updated.lore).toEqual([{ id: bookId, disabledEntries: [] }]);
    expect(updated.messages).toEqual(chat.messages);
  });

  it("clears every summary and writes the fields edited so far", async () => {
    const id = await createChat(
      { name: "n", instruction: "", userCharacter: ids.me! },
      { characters: byName(await characterList()), books: [], disabled: {} },
    );
    const chat = await chatsRepository.get(id);
    await chatsRepository.update(id, {
      ...chat,
      messages: chat.messages.map((message) => ({ ...message, summary: "sum" })),
    });
    const edited = { ...(await chatsRepository.get(id)), name: "renamed" };
    await clearSummaries(edited);
    const cleared = await chatsRepository.get(id);
    expect(cleared.name).toBe("renamed");
    expect(cleared.messages.every((message) => message.summary === undefined)).toBe(true);
    expect(cleared.messages).toHaveLength(chat.messages.length);
  });
});

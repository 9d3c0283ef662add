import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { database, openDatabase } from "@/data/database";
import { chatList } from "@/data/lists";
import type { ChatMessage, NewChat } from "@/data/records";
import { chatsRepository } from "@/data/repository";
import { useHarness } from "@/testing/harness";
import { duplicateChat, setChatArchived } from "./chat-actions";
import { chatTitle, searchChats, type CharacterLookup } from "./chat-library-search";
import { archivedAndSorted, type ChatSortKey } from "./list-order";

const lookup: CharacterLookup = new Map([
  ["ada", { name: "Ada Lovelace" }],
  ["bob", { name: "Bob" }],
  ["user", { name: "Me" }],
]);

describe("chat library search and titles", () => {
  const chats = [
    { id: "1", name: "Tea time", characters: ["ada", "user"] },
    { id: "2", name: "", characters: ["bob", "gone", "gone-too"] },
    { id: "3", name: "Quiet", characters: ["bob"] },
  ];

  it.each([
    ["   ", ["1", "2", "3"]],
    ["", ["1", "2", "3"]],
    [" TEA ", ["1"]],
    ["lovelace me", ["1"]],
    ["me", ["1"]],
    ["bob", ["2", "3"]],
    ["nobody", []],
  ])("a search for %j keeps %j", (search, ids) => {
    expect(searchChats(chats, search, lookup).map((chat) => chat.id)).toEqual(ids);
  });

  it("titles an unnamed chat by its characters, Unknown once per missing one", () => {
    expect(chatTitle(chats[1]!, lookup)).toBe("Bob Unknown Unknown");
    expect(chatTitle(chats[0]!, lookup)).toBe("Tea time");
  });

  const listed = [
    { id: "a", lastUpdate: 3, createDate: 1, archived: false, count: 2 },
    { id: "b", lastUpdate: 1, createDate: 3, archived: true, count: 5 },
    { id: "c", lastUpdate: 2, createDate: 2, archived: false, count: 2 },
    { id: "d", lastUpdate: 3, createDate: 0, archived: false, count: 1 },
  ];
  it.each<[ChatSortKey, boolean, string[]]>([
    ["newest-update", false, ["a", "d", "c"]],
    ["oldest-update", true, ["b", "c", "a", "d"]],
    ["newest-create", true, ["b", "c", "a", "d"]],
    ["oldest-create", false, ["d", "a", "c"]],
    ["most-messages", true, ["b", "a", "c", "d"]],
  ])("sorts by %s (archived shown: %s) keeping equal chats in table order", (key, showArchived, ids) => {
    const sorted = archivedAndSorted(listed, key, showArchived, (chat) => chat.count);
    expect(sorted.map((chat) => chat.id)).toEqual(ids);
  });
});

describe("chat library actions", () => {
  useHarness();
  beforeAll(async () => {
    await openDatabase();
  });
  beforeEach(async () => {
    await database.execute("DELETE FROM chats");
  });

  const message = (id: string, swipes: number): ChatMessage => ({
    id,
    characterId: "ada",
    content: "Hello",
    reasoning: "",
    activeIndex: 0,
    alternatives: Array.from({ length: swipes }, (_, index) => ({ content: `swipe ${index}`, reasoning: "" })),
  });

  const chat = (overrides: Partial<NewChat> = {}): NewChat => ({
    name: "Tea time",
    userCharacter: "user",
    characters: ["ada", "user"],
    lore: [{ id: "book", disabledEntries: ["entry"] }],
    instruction: "Be kind",
    createDate: 1000,
    messages: [message("m1", 3)],
    ...overrides,
  });

  it("counts one message with three swipes as one", async () => {
    const id = await chatsRepository.create(chat());
    expect((await chatList()).find((listed) => listed.id === id)?.messageCount).toBe(1);
  });

  it("duplicates name, archived flag, tokens and message ids under a new id, created now", async () => {
    const id = await chatsRepository.create(chat({ archived: true, totalTokens: 1234 }));
    const before = Date.now();
    const copyId = await duplicateChat(id);
    const [original, copy] = [await chatsRepository.get(id), await chatsRepository.get(copyId)];
    expect(copyId).not.toBe(id);
    const { id: _a, createDate: _b, lastUpdate: _c, ...kept } = original;
    expect(copy).toMatchObject(kept);
    expect(copy.archived).toBe(true);
    expect(copy.totalTokens).toBe(1234);
    expect(copy.messages.map((kept) => kept.id)).toEqual(["m1"]);
    expect(copy.createDate).toBeGreaterThanOrEqual(before);
    expect(copy.lastUpdate).toBeGreaterThanOrEqual(before);
  });

  it("archives and unarchives, moving the chat to the top of Recently Updated", async () => {
    const first = await chatsRepository.create(chat({ name: "first" }));
    await chatsRepository.create(chat({ name: "second" }));
    await database.execute("UPDATE chats SET last_update = 1 WHERE id = ?", [first]);
    await setChatArchived(first, true);
    const names = async (archived: boolean) =>
      archivedAndSorted(await chatList(), "newest-update", archived, (listed) => listed.messageCount).map(
        (listed) => listed.name,
      );
    expect(await names(false)).toEqual(["second"]);
    expect(await names(true)).toEqual(["first", "second"]);
    await setChatArchived(first, false);
    expect((await chatsRepository.get(first)).archived).toBe(false);
    expect(await names(false)).toEqual(["first", "second"]);
  });
});

import { inArray, sql } from "drizzle-orm";
import { beforeAll, describe, expect, it } from "vitest";
import { useHarness } from "../testing/harness";
import { database, openDatabase } from "./database";
import { db } from "./query-builder";
import type { NewChat } from "./records";
import {
  charactersRepository,
  chatsRepository,
  instructChatsRepository,
  loreRepository,
  templatesRepository,
} from "./repository";
import { chats } from "./schema";

const character = { name: "Ada", definition: "A guide.", greetings: ["Hello, {{user}}."], tagline: "" };
const chat: NewChat = {
  name: "Évening",
  userCharacter: "u",
  characters: ["u", "c"],
  lore: [{ id: "book", disabledEntries: ["e1"] }],
  createDate: 10,
  messages: [{ id: "m1", characterId: "c", content: "Hi — “there”", reasoning: "", activeIndex: 0, alternatives: [] }],
};

const failureOf = (work: Promise<unknown>): Promise<unknown> =>
  work.then(
    () => "resolved",
    (failure: unknown) => failure,
  );

describe("record stores", () => {
  useHarness();
  beforeAll(async () => {
    await openDatabase();
  });

  it("creates with a new id and the current time, and reads the record back", async () => {
    const before = Date.now();
    const id = await charactersRepository.create(character);
    expect(id).toMatch(/^[0-9A-Za-z]{11}$/);
    const stored = await charactersRepository.get(id);
    expect(stored).toEqual({ id, lastUpdate: stored.lastUpdate, ...character, creatorNotes: null, avatar: null });
    expect(stored.lastUpdate).toBeGreaterThanOrEqual(before);
  });

  it("keeps a given lastUpdate at creation and sets it to now on update", async () => {
    const id = await charactersRepository.create({ ...character, lastUpdate: 5 });
    expect((await charactersRepository.get(id)).lastUpdate).toBe(5);
    const before = Date.now();
    await charactersRepository.update(id, { ...character, name: "Bea", lastUpdate: 5 });
    const updated = await charactersRepository.get(id);
    expect(updated.name).toBe("Bea");
    expect(updated.lastUpdate).toBeGreaterThanOrEqual(before);
  });

  it("leaves the stored time alone when the updated record carries none", async () => {
    const id = await templatesRepository.create({ name: "T", systemPrompt: "s", template: "t", lastUpdate: 7 });
    await templatesRepository.update(id, { name: "T2", systemPrompt: "s", template: "t" });
    expect(await templatesRepository.get(id)).toEqual({
      id,
      lastUpdate: 7,
      name: "T2",
      systemPrompt: "s",
      template: "t",
    });
  });

  it("fills creation defaults and stores lists as compact JSON", async () => {
    const id = await chatsRepository.create({ ...chat, id: "chat-0001" });
    expect(id).toBe("chat-0001");
    const [row] = await database.select("SELECT * FROM chats WHERE id = ?", [id]);
    expect(row).toEqual({
      id,
      last_update: row?.last_update,
      name: "Évening",
      user_character: "u",
      characters: '["u","c"]',
      lore: '[{"id":"book","disabledEntries":["e1"]}]',
      instruction: null,
      create_date: 10,
      messages:
        '[{"id":"m1","characterId":"c","content":"Hi — “there”","reasoning":"","activeIndex":0,"alternatives":[]}]',
      archived: 0,
      total_tokens: 0,
    });
    expect(await chatsRepository.get(id)).toMatchObject({
      ...chat,
      archived: false,
      totalTokens: 0,
      instruction: null,
    });
    const instructId = await instructChatsRepository.create({ name: "", createDate: 1, messages: [] });
    expect(await instructChatsRepository.get(instructId)).toMatchObject({
      systemPrompt: "You are a helpful assistant.",
      archived: false,
      totalTokens: 0,
    });
  });

  it("drops unknown message keys when a chat is saved", async () => {
    const id = await chatsRepository.create(chat);
    const [message] = chat.messages;
    await chatsRepository.update(id, {
      ...chat,
      messages: [{ ...message!, timestamp: 1 } as NonNullable<typeof message>],
    });
    const stored = await database.select<{ messages: string }>("SELECT messages FROM chats WHERE id = ?", [id]);
    expect(stored[0]?.messages).not.toContain("timestamp");
  });

  it("reads archived as true only for 1", async () => {
    const id = await chatsRepository.create({ ...chat, archived: true });
    expect((await chatsRepository.get(id)).archived).toBe(true);
    await database.execute("UPDATE chats SET archived = 2 WHERE id = ?", [id]);
    expect((await chatsRepository.get(id)).archived).toBe(false);
    const listed = await db.query.chats.findMany({
      columns: { id: true, archived: true, lore: true },
      extras: { messageCount: sql<number>`json_array_length(${chats.messages})`.as("message_count") },
      where: inArray(chats.id, [id]),
    });
    expect(listed).toEqual([{ id, archived: false, lore: chat.lore, messageCount: 1 }]);
  });

  it.each([
    ["Character", charactersRepository],
    ["Lore", loreRepository],
    ["Chat", chatsRepository],
    ["Instruct chat", instructChatsRepository],
    ["Template", templatesRepository],
  ] as const)("names a missing %s and is silent updating or deleting one", async (itemName, repository) => {
    expect(await failureOf(repository.get("missing-id"))).toEqual(new Error(`${itemName} not found`));
    await repository.delete("missing-id");
    await expect(failureOf(repository.get("missing-id"))).resolves.toBeInstanceOf(Error);
  });

  it("updates nothing for an id that does not exist", async () => {
    await loreRepository.update("missing-id", { name: "World", entries: [] });
    await expect(loreRepository.get("missing-id")).rejects.toThrow("Lore not found");
  });

  it("refuses an existing id with the service's text and keeps the record", async () => {
    const id = await loreRepository.create({
      id: "lore-0001",
      name: "World",
      entries: [{ id: "e", name: "Town", content: "x" }],
    });
    expect(await failureOf(loreRepository.create({ id, name: "Other", entries: [] }))).toBe(
      "UNIQUE constraint failed: lore.id",
    );
    expect((await loreRepository.get(id)).name).toBe("World");
  });

  it("writes nothing for an invalid record and raises its problems", async () => {
    const failure = await failureOf(templatesRepository.create({ name: "", systemPrompt: "s", template: "t" }));
    expect(failure).toBeInstanceOf(Error);
    expect(JSON.parse((failure as Error).message)).toEqual([
      { origin: "string", code: "too_small", minimum: 1, inclusive: true, path: ["name"], message: "Name is required" },
    ]);
    expect(await database.select("SELECT id FROM templates WHERE name = ''")).toEqual([]);
  });

  it("fails with the lower-case item name when the insert returns no row", async () => {
    await database.execute(
      "CREATE TEMP TRIGGER skip_insert BEFORE INSERT ON instruct_chats BEGIN SELECT RAISE(IGNORE); END",
    );
    expect(await failureOf(instructChatsRepository.create({ name: "", createDate: 1, messages: [] }))).toEqual(
      new Error("Failed to create instruct chat"),
    );
    await database.execute("DROP TRIGGER skip_insert");
  });

  it("deletes a record", async () => {
    const id = await templatesRepository.create({ name: "Gone", systemPrompt: "s", template: "t" });
    await templatesRepository.delete(id);
    await expect(templatesRepository.get(id)).rejects.toThrow("Template not found");
  });

  it.each([
    [
      "chats",
      "Chat",
      () => chatsRepository.create(chat),
      (id: string) => chatsRepository.updateFields(id, { archived: true }),
    ],
    [
      "instruct_chats",
      "Instruct chat",
      () => instructChatsRepository.create({ name: "Notes", createDate: 1, messages: [] }),
      (id: string) => instructChatsRepository.updateFields(id, { archived: true }),
    ],
  ] as const)("writes one field of %s without reading the row", async (table, itemName, create, archive) => {
    const id = await create();
    // Messages a read could not parse: the field update must leave them as they are.
    await database.execute(`UPDATE ${table} SET messages = 'not json', last_update = 1 WHERE id = ?`, [id]);
    await archive(id);
    expect(
      await database.select(`SELECT archived, messages, last_update > 1 AS touched FROM ${table} WHERE id = ?`, [id]),
    ).toEqual([{ archived: 1, messages: "not json", touched: 1 }]);
    expect(await failureOf(archive("missing-id"))).toEqual(new Error(`${itemName} not found`));
  });

  it("refuses a field of the wrong kind and writes nothing", async () => {
    const id = await instructChatsRepository.create({ name: "Notes", createDate: 1, messages: [] });
    const failure = await failureOf(instructChatsRepository.updateFields(id, { name: 5 as unknown as string }));
    expect(JSON.parse((failure as Error).message)).toMatchObject([{ code: "invalid_type", path: ["name"] }]);
    expect((await instructChatsRepository.get(id)).name).toBe("Notes");
  });
});

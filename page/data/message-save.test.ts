import { readFileSync } from "node:fs";
import { beforeAll, describe, expect, it } from "vitest";
import { useHarness } from "../testing/harness";
import { database, openDatabase } from "./database";
import { appendChatMessages, appendInstructMessages, saveChatMessage, saveInstructMessage } from "./message-save";
import type { ChatMessage, InstructMessage, NewChat, NewInstructChat } from "./records";
import { chatsRepository, instructChatsRepository } from "./repository";

const message = (id: string, content: string): ChatMessage => ({
  id,
  characterId: "c",
  content,
  reasoning: "",
  activeIndex: 0,
  alternatives: [],
});

// Texts whose JSON form has escapes, non-ASCII and numbers SQLite must not rewrite.
const messages: ChatMessage[] = [
  message("m0", 'Hi — “there”\n\t"quoted" \\ back'),
  {
    ...message("m1", "line\u2028sep 😀 \u0001"),
    meta: { model: "m", timeTaken: 1.5e-7, createdAt: 1734000000000, custom: { deep: [1, 2.5] } },
    alternatives: [{ content: "older", reasoning: "why", meta: { tokens: 3 } }],
    activeIndex: 1,
  },
  message("m2", ""),
];

const chat: NewChat = {
  name: "Long",
  userCharacter: "u",
  characters: ["u", "c"],
  lore: [],
  createDate: 10,
  lastUpdate: 1,
  messages,
};

type Row = Record<string, unknown>;
const rowOf = async (table: string, id: string): Promise<Row> => {
  const [row] = await database.select(`SELECT * FROM ${table} WHERE id = ?`, [id]);
  return { ...row, id: undefined, last_update: undefined };
};
const lastUpdateOf = async (table: string, id: string): Promise<number> => {
  const [row] = await database.select<{ last_update: number }>(`SELECT last_update FROM ${table} WHERE id = ?`, [id]);
  return row!.last_update;
};

describe("saving one message of a stored chat", () => {
  useHarness();
  beforeAll(async () => {
    await openDatabase();
  });

  const changes: [string, number, (stored?: ChatMessage) => ChatMessage, number?][] = [
    ["new text with escapes", 0, (stored) => ({ ...stored!, content: 'Now "more" — “quoted”\n\\n 😀' })],
    [
      "meta, reasoning and tokens",
      1,
      (stored) => ({ ...stored!, reasoning: "r", meta: { ...stored!.meta, tokens: 4 } }),
      9,
    ],
    ["keys that are not stored", 2, (stored) => ({ ...stored!, content: "x", extra: 1 }) as ChatMessage],
    ["a new message at the end", 3, () => message("m3", "new"), 0],
  ];

  it.each(changes)("leaves the row as a whole save would: %s", async (_, position, change, totalTokens) => {
    const wholeId = await chatsRepository.create({ ...chat, totalTokens: 5 });
    const partId = await chatsRepository.create({ ...chat, totalTokens: 5 });
    const changed = [...messages];
    changed[position] = change(messages[position]);
    const before = Date.now();
    await chatsRepository.update(wholeId, { ...chat, messages: changed, totalTokens });
    expect(await saveChatMessage({ chatId: partId, position, message: changed[position]!, totalTokens })).toBe(true);
    expect(await rowOf("chats", partId)).toEqual(await rowOf("chats", wholeId));
    expect(await lastUpdateOf("chats", partId)).toBeGreaterThanOrEqual(before);
    expect((await chatsRepository.get(partId)).messages).toEqual((await chatsRepository.get(wholeId)).messages);
  });

  it.each([
    ["another message at the position", "c", 1, message("m0", "moved")],
    ["a position past the end", "c", 4, message("m4", "new")],
    ["a chat that does not exist", "missing-chat", 0, message("m0", "gone")],
  ])("writes nothing and answers false for %s", async (_, chatKey, position, changed) => {
    const id = await chatsRepository.create(chat);
    const before = await rowOf("chats", id);
    const stamp = await lastUpdateOf("chats", id);
    const chatId = chatKey === "c" ? id : chatKey;
    expect(await saveChatMessage({ chatId, position, message: changed, totalTokens: 7 })).toBe(false);
    expect(await rowOf("chats", id)).toEqual(before);
    expect(await lastUpdateOf("chats", id)).toBe(stamp);
  });

  it.each([
    ["a message", { ...messages[0]!, content: 5 } as unknown as ChatMessage, 1],
    ["a token count", messages[0]!, 0.5],
  ])("refuses %s that fails validation before sending anything", async (_, invalid, totalTokens) => {
    const id = await chatsRepository.create(chat);
    const before = await rowOf("chats", id);
    await expect(saveChatMessage({ chatId: id, position: 0, message: invalid, totalTokens })).rejects.toThrow();
    expect(await rowOf("chats", id)).toEqual(before);
  });

  it("writes a message of an instruct chat as a whole save would", async () => {
    const first: InstructMessage = { ...message("i0", "Q"), role: "user" };
    const second: InstructMessage = { ...message("i1", "A"), role: "assistant", meta: { model: "m" } };
    const instruct: NewInstructChat = { name: "I", createDate: 1, lastUpdate: 1, messages: [first, second] };
    const wholeId = await instructChatsRepository.create(instruct);
    const partId = await instructChatsRepository.create(instruct);
    const changed = { ...second, content: "A “longer” answer" };
    await instructChatsRepository.update(wholeId, { ...instruct, messages: [first, changed] });
    expect(await saveInstructMessage({ chatId: partId, position: 1, message: changed })).toBe(true);
    expect(await rowOf("instruct_chats", partId)).toEqual(await rowOf("instruct_chats", wholeId));
    expect(await saveInstructMessage({ chatId: partId, position: 0, message: changed })).toBe(false);
  });

  it.each([
    ["one message", [message("n0", "alone")], undefined],
    ["two messages", [message("n0", "Hi — “you”"), message("n1", "")], 12],
  ])("appends %s in one write as a whole save would", async (_, added, totalTokens) => {
    const wholeId = await chatsRepository.create({ ...chat, totalTokens: 5 });
    const partId = await chatsRepository.create({ ...chat, totalTokens: 5 });
    const before = Date.now();
    await chatsRepository.update(wholeId, {
      ...chat,
      messages: [...messages, ...added],
      totalTokens: totalTokens ?? 5,
    });
    expect(await appendChatMessages({ chatId: partId, position: messages.length, messages: added, totalTokens })).toBe(
      true,
    );
    expect(await rowOf("chats", partId)).toEqual(await rowOf("chats", wholeId));
    expect(await lastUpdateOf("chats", partId)).toBeGreaterThanOrEqual(before);
  });

  it.each([
    ["a position before the end", messages.length - 1],
    ["a position past the end", messages.length + 1],
  ])("appends nothing and answers false at %s", async (_, position) => {
    const id = await chatsRepository.create(chat);
    const before = await rowOf("chats", id);
    const added = [message("n0", "a"), message("n1", "b")];
    expect(await appendChatMessages({ chatId: id, position, messages: added })).toBe(false);
    expect(await rowOf("chats", id)).toEqual(before);
  });

  it("appends to an instruct chat as a whole save would", async () => {
    const first: InstructMessage = { ...message("i0", "Q"), role: "user" };
    const added: InstructMessage[] = [
      { ...message("i1", "Again?"), role: "user" },
      { ...message("i2", ""), role: "assistant" },
    ];
    const instruct: NewInstructChat = { name: "I", createDate: 1, lastUpdate: 1, messages: [first] };
    const wholeId = await instructChatsRepository.create(instruct);
    const partId = await instructChatsRepository.create(instruct);
    await instructChatsRepository.update(wholeId, { ...instruct, messages: [first, ...added] });
    expect(await appendInstructMessages({ chatId: partId, position: 1, messages: added })).toBe(true);
    expect(await rowOf("instruct_chats", partId)).toEqual(await rowOf("instruct_chats", wholeId));
  });
});

describe("saving one message of a long chat", () => {
  const harness = useHarness();
  beforeAll(async () => {
    await openDatabase();
  });

  /** Bytes the harness has handed to write(2) so far. */
  const bytesWritten = (): number =>
    Number(/^wchar: (\d+)$/m.exec(readFileSync(`/proc/${harness.pid}/io`, "utf8"))![1]);

  // Every save rewrites the whole row; the old copy's pages must not be written again as zeros,
  // nor copied into the journal first.
  it("writes about the row's size once per save", async () => {
    const filler = "The tide came in over the stones and the gulls went quiet. ".repeat(17);
    const long = Array.from({ length: 2000 }, (_, n) => message(`m${n}`, `${n}: ${filler}`));
    const chatId = await chatsRepository.create({ ...chat, messages: long });
    const [{ size }] = (await database.select<{ size: number }>(
      "SELECT length(CAST(messages AS BLOB)) AS size FROM chats WHERE id = ?",
      [chatId],
    )) as [{ size: number }];
    const last = long.at(-1)!;
    const ratios = [];
    for (const added of ["a", "ab", "abc", "abcd"]) {
      const before = bytesWritten();
      expect(await saveChatMessage({ chatId, position: long.length - 1, message: { ...last, content: added } })).toBe(
        true,
      );
      ratios.push((bytesWritten() - before) / size);
    }
    // The first saves may still grow the file; from then on the freed pages take the new copy.
    expect(Math.max(...ratios.slice(2))).toBeLessThan(1.5);
  });
});

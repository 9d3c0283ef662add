import { beforeAll, describe, expect, it } from "vitest";
import { useHarness } from "../testing/harness";
import { chatWithNewest, olderMessages } from "./chat-reads";
import { openDatabase } from "./database";
import type { ChatMessage } from "./records";
import { chatsRepository } from "./repository";

// Texts whose JSON form has escapes and non-ASCII, and numbers that must read back the same.
const messages: ChatMessage[] = Array.from({ length: 7 }, (_, n) => ({
  id: `m${n}`,
  characterId: "c",
  content: `${n}: “quoted” "plain" \\ back\n😀 \u2028`,
  reasoning: "",
  meta: { createdAt: 1734000000000 + n, timeTaken: 1.5e-7, custom: { deep: [1, 2.5] } },
  activeIndex: 0,
  alternatives: n === 2 ? [{ content: "older", reasoning: "why", meta: { tokens: 3 } }] : [],
}));

describe("reading a chat in two steps", () => {
  useHarness();
  let chatId = "";
  beforeAll(async () => {
    await openDatabase();
    chatId = await chatsRepository.create({
      name: "Two steps",
      userCharacter: "u",
      characters: ["u", "c"],
      lore: [],
      createDate: 10,
      messages,
      archived: true,
      totalTokens: 12,
    });
  });

  it.each([0, 1, 3, 7, 9])("reads the record with its newest %i messages as the store holds them", async (newest) => {
    const whole = await chatsRepository.get(chatId);
    const kept = Math.min(newest, messages.length);
    expect(await chatWithNewest(chatId, newest)).toEqual({
      chat: { ...whole, messages: messages.slice(messages.length - kept) },
      more: kept < messages.length,
    });
  });

  it.each([0, 1, 4, 7, 9])("reads the messages before the newest %i", async (newest) => {
    expect(await olderMessages(chatId, newest)).toEqual(messages.slice(0, Math.max(0, messages.length - newest)));
  });

  it("fails for a chat that does not exist", async () => {
    await expect(chatWithNewest("missing-chat", 3)).rejects.toThrow("Chat not found");
    await expect(olderMessages("missing-chat", 3)).rejects.toThrow("Chat not found");
  });
});

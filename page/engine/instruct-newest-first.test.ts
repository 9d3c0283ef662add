// An instruct chat opened with only its newest messages: every operation works on the whole chat.
import { describe, expect, it } from "vitest";
import { randomId } from "@/data/random-id";
import type { InstructMessage } from "@/data/records";
import { generationPresetsRepository, instructChatsRepository } from "@/data/repository";
import { contentChunk } from "../../tools/fake-openai/server";
import { createInstructChatSession, type InstructChatSession } from "./instruct-session";
import { useSessionFixture } from "./testing/fixture";

const { server, requestBody } = useSessionFixture();

const count = 20;
const lines = (from: number, to: number) => Array.from({ length: to - from }, (_, n) => `line ${from + n}`);

async function openNewest(newest: number) {
  const inserted: number[] = [];
  const chatId = await instructChatsRepository.create({
    name: "Long instruct chat",
    createDate: Date.now(),
    systemPrompt: "Be brief.",
    messages: lines(0, count).map((content, n): InstructMessage => ({
      id: randomId(),
      role: n % 2 ? "assistant" : "user",
      content,
      reasoning: "",
      activeIndex: 0,
      alternatives: [],
    })),
  });
  const presetId = await generationPresetsRepository.create({
    name: "Fake",
    generationProvider: "openai-compatible",
    generationServer: server.url,
    generationModel: "fake-model",
  });
  const session = await createInstructChatSession(chatId, presetId, {
    newest,
    olderInserted: (added) => inserted.push(added),
  });
  return { session, inserted, chatId, presetId };
}

const contents = (session: InstructChatSession) => session.chat.messages.map((message) => message.content);
const stored = (chatId: string) => instructChatsRepository.get(chatId);

describe("an instruct chat opened with its newest messages", () => {
  it.each([
    [3, 17],
    [20, 0],
    [50, 0],
    [0, 20],
  ])("holds the newest %i, then the older %i in front of them", async (newest, older) => {
    const { session, inserted } = await openNewest(newest);
    expect(contents(session)).toEqual(lines(older, count));
    await session.loadOlder();
    expect(contents(session)).toEqual(lines(0, count));
    expect(inserted).toEqual(older === 0 ? [] : [older]);
    await session.loadOlder();
    expect(inserted).toEqual(older === 0 ? [] : [older]);
  });

  it.each([
    ["a missing chat", "no-such-chat", undefined, "Instruct chat not found"],
    ["a missing preset", undefined, "no-such-preset", "Generation preset not found"],
  ])("fails for %s as a whole read does", async (_name, chatId, presetId, text) => {
    const existing = await openNewest(3);
    await expect(
      createInstructChatSession(chatId ?? existing.chatId, presetId ?? existing.presetId, { newest: 3 }),
    ).rejects.toThrow(new RegExp(`^${text}$`));
  });

  it("sends before the older messages are read with the whole chat in the request, and stores it in order", async () => {
    const { session, chatId } = await openNewest(3);
    const before = server.requests.length;
    server.enqueue({ kind: "stream", events: [contentChunk("Hi"), "[DONE]"] });
    await session.processMessage("Hello");
    const sent = requestBody(before).messages.map((message) => message.content);
    expect(sent).toEqual(["Be brief.", ...lines(0, count), "Hello"]);
    expect((await stored(chatId)).messages.map((message) => message.content)).toEqual([
      ...lines(0, count),
      "Hello",
      "Hi",
    ]);
    expect(contents(session)).toEqual([...lines(0, count), "Hello", "Hi"]);
  });

  it.each([
    ["edits", (session: InstructChatSession, id: string) => session.editMessage(id, "changed"), "changed"],
    ["deletes", (session: InstructChatSession, id: string) => session.deleteMessage(id), undefined],
    [
      "keeps the messages when the system prompt changes",
      (session: InstructChatSession) => session.updateSystemPrompt("New."),
      "line 18",
    ],
  ])("%s at its place in the whole chat", async (_, change, text) => {
    const { session, chatId } = await openNewest(3);
    const id = session.chat.messages[1]!.id;
    await change(session, id);
    const expected = lines(0, count);
    if (text === undefined) expected.splice(18, 1);
    else expected[18] = text;
    expect((await stored(chatId)).messages.map((message) => message.content)).toEqual(expected);
  });
});

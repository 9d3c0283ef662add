// A chat opened with only its newest messages: every operation works on the whole chat.
import { describe, expect, it } from "vitest";
import { chatsRepository } from "@/data/repository";
import { contentChunk } from "../../tools/fake-openai/server";
import { createChatSession, type ChatSession } from "./chat-session";
import { useSessionFixture } from "./testing/fixture";
import { chatMessage, makeChat } from "./testing/session-fixtures";

const { server, settings, requestBody } = useSessionFixture();

const count = 20;

async function openNewest(newest: number) {
  const inserted: number[] = [];
  const fixture = await makeChat({
    characters: ["Bob"],
    serverUrl: server.url,
    messages: (ids) => Array.from({ length: count }, (_, n) => chatMessage(n % 2 ? ids.Bob! : ids.Uma!, `line ${n}`)),
  });
  const session = await createChatSession(fixture.chatId, fixture.presetId, settings, {
    newest,
    olderInserted: (added) => inserted.push(added),
  });
  return { session, inserted, ...fixture };
}

const contents = (session: ChatSession) => session.chat.messages.map((message) => message.content);
const storedContents = async (chatId: string) =>
  (await chatsRepository.get(chatId)).messages.map((message) => message.content);
const lines = (from: number, to: number) => Array.from({ length: to - from }, (_, n) => `line ${from + n}`);

describe("a chat opened with its newest messages", () => {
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
    ["before the older messages are read", false],
    ["after they are read and the chat log was made", true],
  ])("sends %s with the whole chat in the prompt and stores it in order", async (_, readFirst) => {
    const { session, chatId } = await openNewest(3);
    if (readFirst) {
      await session.loadOlder();
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    const before = server.requests.length;
    server.enqueue({ kind: "stream", events: [contentChunk("Hi"), "[DONE]"] });
    await session.processMessage("Hello");
    const prompt = requestBody(before).messages.at(-1)!.content as string;
    expect(prompt).toContain(": line 0\n");
    expect(prompt).toContain(": line 19\n");
    expect(await storedContents(chatId)).toEqual([...lines(0, count), "Hello", "Hi"]);
    expect(contents(session)).toEqual([...lines(0, count), "Hello", "Hi"]);
  });

  it.each([
    ["edits", (session: ChatSession, id: string) => session.editMessage(id, "changed"), "changed"],
    ["deletes", (session: ChatSession, id: string) => session.deleteMessage(id), undefined],
  ])("%s a message by its id at its place in the whole chat", async (_, change, text) => {
    const { session, chatId } = await openNewest(3);
    const id = session.chat.messages[1]!.id;
    await change(session, id);
    const expected = lines(0, count);
    if (text === undefined) expected.splice(18, 1);
    else expected[18] = text;
    expect(await storedContents(chatId)).toEqual(expected);
  });
});

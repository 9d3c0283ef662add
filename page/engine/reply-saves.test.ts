import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { database } from "@/data/database";
import { chatsRepository, instructChatsRepository } from "@/data/repository";
import { contentChunk } from "../../tools/fake-openai/server";
import { createInstructChatSession } from "./instruct-session";
import { useSessionFixture } from "./testing/fixture";
import { chatMessage } from "./testing/session-fixtures";

const { server, openChat: open } = useSessionFixture();

// Every write of a chat's messages as the row holds them after it, logged by the store itself.
beforeEach(async () => {
  await database.execute("CREATE TEMP TABLE IF NOT EXISTS written (chat_id TEXT, count INTEGER, last TEXT)");
  await database.execute("DELETE FROM written");
  for (const table of ["chats", "instruct_chats"]) {
    await database.execute(
      `CREATE TEMP TRIGGER log_${table} AFTER UPDATE OF messages ON ${table} BEGIN ` +
        "INSERT INTO written VALUES (NEW.id, json_array_length(NEW.messages), json_extract(NEW.messages, '$[#-1].content')); END",
    );
  }
});
afterEach(async () => {
  for (const trigger of ["log_chats", "log_instruct_chats", "refuse_write"])
    await database.execute(`DROP TRIGGER IF EXISTS ${trigger}`);
});

const writes = (chatId: string) =>
  database.select<{ count: number; last: string }>("SELECT count, last FROM written WHERE chat_id = ? ORDER BY rowid", [
    chatId,
  ]);

/** Holds every statement back, as a long transaction of another task does, until let go. */
function holdStore(): () => Promise<void> {
  let letGo = (): void => undefined;
  const released = new Promise<void>((resolve) => (letGo = resolve));
  const held = database.transaction(() => released);
  return async () => {
    letGo();
    await held;
  };
}

const filler = "The rain kept falling on the old harbour while the lanterns swung in the wind. ".repeat(12);

describe("a send", () => {
  it("writes the user's message and the empty reply in one write, and posts the request before it ends", async () => {
    const { session, chatId } = await open({ characters: ["Bob"] });
    const before = server.requests.length;
    server.enqueue({ kind: "stream", events: [contentChunk("Hi there")] });
    const letGo = holdStore();
    const reply = session.processMessage("Hello");
    await server.waitForRequests(before + 1);
    expect(session.chat.messages.map((message) => message.content)).toEqual(["Hello", ""]);
    await letGo();
    await reply;
    const logged = await writes(chatId);
    expect(logged[0]).toEqual({ count: 2, last: "" });
    expect(logged.slice(1).every((write) => write.count === 2)).toBe(true);
    expect(logged.at(-1)).toEqual({ count: 2, last: "Hi there" });
    expect((await chatsRepository.get(chatId)).messages.map((message) => message.content)).toEqual([
      "Hello",
      "Hi there",
    ]);
  });

  it("writes both messages of an instruct chat in one write beside the request", async () => {
    const { presetId } = await open({ characters: ["Bob"] });
    const chatId = await instructChatsRepository.create({ name: "I", createDate: 1, messages: [] });
    const session = await createInstructChatSession(chatId, presetId);
    const before = server.requests.length;
    server.enqueue({ kind: "stream", events: [contentChunk("Answer")] });
    const letGo = holdStore();
    const reply = session.processMessage("Question");
    await server.waitForRequests(before + 1);
    await letGo();
    await reply;
    const logged = await writes(chatId);
    expect(logged[0]).toEqual({ count: 2, last: "" });
    expect(logged.at(-1)).toEqual({ count: 2, last: "Answer" });
  });

  it("ends the reply with the error of a write the store refuses, keeping the text shown", async () => {
    const { session, chatId } = await open({ characters: ["Bob"] });
    const before = server.requests.length;
    await database.execute(
      `CREATE TEMP TRIGGER refuse_write BEFORE UPDATE ON chats WHEN NEW.id = '${chatId}' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END`,
    );
    server.enqueue({ kind: "stream", events: [contentChunk("Partial "), contentChunk("text")], hold: true });
    const letGo = holdStore();
    const reply = session.processMessage("Hello");
    reply.catch(() => undefined);
    await vi.waitFor(() => expect(session.chat.messages[1]?.content).toBe("Partial text"), { timeout: 10000 });
    await letGo();
    await expect(reply).rejects.toThrow(/database or disk is full/);
    await server.requests[before]!.closedByClient;
    expect(session.pendingMessage).toBe(false);
    expect(session.chat.messages.map((message) => message.content)).toEqual(["Hello", "Partial text"]);
    expect((await chatsRepository.get(chatId)).messages).toEqual([]);
  });
});

describe("saves while a reply streams", () => {
  it("writes every event of a short chat", async () => {
    const { session, chatId } = await open({ characters: ["Bob"] });
    const events = Array.from({ length: 4 }, (_, n) => contentChunk(`w${n} `));
    server.enqueue({ kind: "stream", events, intervalMs: 600 });
    await session.processMessage("Go");
    const replies = (await writes(chatId))
      .slice(1)
      .map((write) => write.last)
      .filter((text) => text !== "");
    // Events that came while a loaded machine still wrote the send are one state; every later one is written.
    expect([...new Set(replies)].slice(-3)).toEqual(["w0 w1", "w0 w1 w2", "w0 w1 w2 w3"]);
  });

  // Saves of this chat take long enough that events arrive faster than they may start.
  const longChat = (ids: Record<string, string>) =>
    Array.from({ length: 3000 }, (_, n) => chatMessage(n % 2 ? ids.Bob! : ids.Uma!, `${n}: ${filler}`));

  it("writes fewer states than events in a long chat, each a step further, and the last one", async () => {
    const { session, chatId } = await open({ characters: ["Bob"], messages: longChat });
    const events = Array.from({ length: 40 }, (_, n) => contentChunk(`w${n} `));
    server.enqueue({ kind: "stream", events, intervalMs: 10 });
    await session.processMessage("Go");
    const logged = await writes(chatId);
    expect(logged[0]).toEqual({ count: 3002, last: "" });
    const replies = logged.slice(1).map((write) => write.last);
    expect(replies.length).toBeLessThan(events.length / 2);
    expect(replies.at(-1)).toBe(session.chat.messages.at(-1)!.content);
    expect(replies.at(-1)).toMatch(/w39$/);
    for (const [index, text] of replies.slice(1).entries()) expect(text.startsWith(replies[index]!)).toBe(true);
  });

  it("stores what is shown when stopped, without waiting out the pause after a slow save", async () => {
    const { session, chatId } = await open({ characters: ["Bob"], messages: longChat });
    const before = server.requests.length;
    const events = Array.from({ length: 3 }, (_, n) => contentChunk(`w${n} `));
    server.enqueue({ kind: "stream", events, intervalMs: 400, hold: true });
    const reply = session.processMessage("Go");
    // The first event is saved at once; the others arrive in the pause after that slow save.
    await vi.waitFor(() => expect(session.chat.messages.at(-1)?.content).toBe("w0 w1 w2"), { timeout: 20000 });
    session.stopGeneration();
    await reply;
    await server.requests[before]!.closedByClient;
    expect((await chatsRepository.get(chatId)).messages.at(-1)!.content).toBe("w0 w1 w2");
  });
});

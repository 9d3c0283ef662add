import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { chatsRepository } from "@/data/repository";
import {
  choiceStream,
  contentChunk,
  errorChunk,
  reasoningChunk,
  textStream,
  usageChunk,
} from "../../tools/fake-openai/server";
import { createChatSession, type ChatSession } from "./chat-session";
import { SYSTEM_NOTE } from "./system-note";
import { useSessionFixture } from "./testing/fixture";
import { describeMessageBeingGenerated } from "./testing/generating-cases";
import { chatMessage } from "./testing/session-fixtures";

const { harness, server, settings, openChat: open, requestBody } = useSessionFixture();
afterEach(() => {
  vi.useRealTimers();
});

async function stored(session: ChatSession) {
  return chatsRepository.get(session.chat.id);
}

const lines = (ids: Record<string, string>, names: string[], user = "Uma") =>
  [...names, user].map((name) => `${name}: ${name} is ${name}, talking to ${user}.`).join("\n") +
  "\n\nUse the following background information as lore.\n\n\n\nChat Log:\n";

describe("the reply flow", () => {
  it("answers a message with one character: text, reasoning, meta and tokens, all saved", async () => {
    const { session, ids } = await open({
      characters: ["Bob"],
      preset: {
        temperature: 0.5,
        topP: 0.9,
        topK: 40,
        minP: 0.1,
        maxTokens: 200,
        seed: 3,
        frequencyPenalty: 0.1,
        presencePenalty: 0.2,
        reasoning: "low",
        providerOptions: '{"top_k":5}',
      },
    });
    const before = server.requests.length;
    server.enqueue({
      kind: "stream",
      events: [
        reasoningChunk(" Hmm. "),
        contentChunk("Bob: Hi"),
        contentChunk(" Uma!\nbob : How are you?"),
        usageChunk(30, 7),
        "[DONE]",
      ],
    });
    const started = Date.now();
    await session.processMessage("Hello Bob");
    expect(server.requests.length).toBe(before + 1);
    const body = requestBody(before);
    expect(body.messages).toEqual([
      { role: "system", content: "You are an expert roleplay writer." },
      { role: "user", content: `${lines(ids, ["Bob"])}Uma: Hello Bob\nRespond to the chat as Bob.\n` },
    ]);
    expect(body).toMatchObject({
      model: "fake-model",
      max_tokens: 200,
      temperature: 0.5,
      top_p: 0.9,
      seed: 3,
      top_k: 5,
      reasoning_effort: "low",
    });
    expect(body).not.toHaveProperty("min_p");
    expect(body).not.toHaveProperty("response_format");
    const [userMessage, reply] = session.chat.messages;
    expect(userMessage).toMatchObject({ characterId: ids.Uma, content: "Hello Bob" });
    expect(reply).toMatchObject({
      characterId: ids.Bob,
      content: "Hi Uma!\nHow are you?",
      reasoning: "Hmm.",
      activeIndex: 0,
      alternatives: [],
    });
    expect(reply!.meta).toMatchObject({ model: "Fake / fake-model", tokens: 7 });
    expect(reply!.meta!.createdAt).toBeGreaterThanOrEqual(started);
    expect(reply!.meta!.timeTaken).toBeGreaterThan(0);
    expect(reply!.meta!.reasoningTimeTaken).toBeGreaterThan(0);
    expect(session.chat.totalTokens).toBe(37);
    expect(session.pendingMessage).toBe(false);
    const saved = await stored(session);
    expect(saved.messages).toEqual(JSON.parse(JSON.stringify(session.chat.messages)));
    expect(saved.totalTokens).toBe(37);
  });

  it("asks for a reply without adding a message for the empty text, and stores no tokens without usage", async () => {
    const { session, ids } = await open({
      characters: ["Bob"],
      messages: (ids) => [chatMessage(ids.Bob!, "Earlier.")],
    });
    server.enqueue(textStream(["Again."]));
    await session.processMessage("");
    expect(session.chat.messages.map((message) => [message.characterId, message.content])).toEqual([
      [ids.Bob, "Earlier."],
      [ids.Bob, "Again."],
    ]);
    expect(session.chat.messages[1]!.meta).not.toHaveProperty("tokens");
    expect(session.chat.totalTokens).toBe(0);
  });

  it("chooses the speaker by structured output without sampling values, then replies with them", async () => {
    const { session, ids } = await open({ characters: ["Bob", "Cara"], preset: { temperature: 0.7, seed: 1 } });
    const before = server.requests.length;
    server.enqueue(choiceStream("Cara"), textStream(["Hi from Cara"]));
    await session.processMessage("Anyone?");
    const choice = requestBody(before);
    expect(choice.messages[1]!.content).toBe(
      `${lines(ids, ["Bob", "Cara"])}Uma: Anyone?\n` +
        "Based on the chat history and context, pick which character should respond next in the chat.\n" +
        "The options are: Bob, Cara.",
    );
    expect(Object.keys(choice)).toEqual(["model", "response_format", "messages", "stream", "stream_options"]);
    expect(requestBody(before + 1)).toMatchObject({ temperature: 0.7, seed: 1 });
    expect(session.chat.messages.at(-1)).toMatchObject({ characterId: ids.Cara, content: "Hi from Cara" });
    expect(session.pendingPick).toBe(false);
  });

  it.each([
    ["prose", () => textStream(["Cara, surely."]), "No object generated: could not parse the response."],
    [
      "an error status",
      () => ({ kind: "status" as const, status: 400, body: '{"error":{"message":"nope"}}' }),
      "No output generated. Check the stream for errors.",
    ],
  ])("lets the first candidate speak when the choice gets %s", async (_name, answer, logged) => {
    const { session, ids } = await open({ characters: ["Bob", "Cara"] });
    server.enqueue(answer(), textStream(["Bob here"]));
    await session.processMessage("Hi");
    expect(session.chat.messages.at(-1)).toMatchObject({ characterId: ids.Bob, content: "Bob here" });
    const logFile = join(harness.dataRoot, "data/com.lumivox.Lumivox/logs/Lumivox.log");
    await vi.waitFor(() => expect(readFileSync(logFile, "utf8")).toContain(logged));
    expect(readFileSync(logFile, "utf8")).toContain("Error picking respondent:");
  });

  it("ends the choice at Stop: the user's message stays and no reply is asked for", async () => {
    const { session, ids } = await open({ characters: ["Bob", "Cara"] });
    const before = server.requests.length;
    server.enqueue({ kind: "silent" });
    const reply = session.processMessage("Hello?");
    await server.waitForRequests(before + 1);
    expect(session.pendingPick).toBe(true);
    session.stopGeneration();
    await reply;
    await server.requests[before]!.closedByClient;
    expect(session.pendingPick).toBe(false);
    expect(server.requests.length).toBe(before + 1);
    expect(session.chat.messages.map((message) => [message.characterId, message.content])).toEqual([
      [ids.Uma, "Hello?"],
    ]);
    expect((await stored(session)).messages).toHaveLength(1);
    server.enqueue(textStream(["Bob again"]));
    await session.processMessage("/reply-as Bob");
    expect(session.chat.messages.at(-1)).toMatchObject({ characterId: ids.Bob, content: "Bob again" });
  });

  it("refuses a second send that arrives before the first has saved anything", async () => {
    const { session } = await open({ characters: ["Bob"] });
    server.enqueue(textStream(["One reply"]));
    const first = session.processMessage("one");
    await expect(session.processMessage("two")).rejects.toThrow("Message already in progress");
    await first;
    expect(session.chat.messages.map((message) => message.content)).toEqual(["one", "One reply"]);
  });

  it("keeps the partial text when stopped, without tokens or an error", async () => {
    const { session } = await open({ characters: ["Bob"] });
    const before = server.requests.length;
    server.enqueue({ kind: "stream", events: [contentChunk("Partial"), usageChunk(1, 1)], hold: true });
    const reply = session.processMessage("Go");
    await vi.waitFor(async () => expect((await stored(session)).messages[1]?.content).toBe("Partial"));
    expect(session.pendingMessage).toBe(true);
    session.stopGeneration();
    await reply;
    await server.requests[before]!.closedByClient;
    expect(session.pendingMessage).toBe(false);
    expect(session.chat.messages[1]).toMatchObject({ content: "Partial", meta: { tokens: 0 } });
    expect(session.chat.totalTokens).toBe(0);
    expect((await stored(session)).messages[1]!.content).toBe("Partial");
  });

  it("fails with an error chunk's text and keeps what came before", async () => {
    const { session } = await open({ characters: ["Bob"] });
    server.enqueue({
      kind: "stream",
      events: [contentChunk("So far"), errorChunk("overloaded"), contentChunk(" never")],
    });
    await expect(session.processMessage("Go")).rejects.toThrow(/^overloaded$/);
    expect(session.chat.messages[1]!.content).toBe("So far");
    expect(session.pendingMessage).toBe(false);
    expect((await stored(session)).messages[1]!.content).toBe("So far");
  });

  it("stores the streamed message with the whole chat when the stored chat holds another at its place", async () => {
    const { session } = await open({ characters: ["Bob"] });
    server.enqueue({ kind: "stream", events: [contentChunk("A"), contentChunk(" B")], intervalMs: 300, hold: true });
    const reply = session.processMessage("Go");
    // Saves keep a pause after each that grows with their duration, which a loaded machine lengthens.
    const saved = { timeout: 10000 };
    await vi.waitFor(async () => expect((await stored(session)).messages[1]?.content).toBe("A"), saved);
    session.chat.messages.splice(0, 1);
    await vi.waitFor(
      async () => expect((await stored(session)).messages.map((message) => message.content)).toEqual(["A B"]),
      saved,
    );
    expect(session.pendingMessage).toBe(true);
    server.release();
    await reply;
    expect((await stored(session)).messages).toEqual(session.chat.messages);
  });

  it("ends the request and reports a save that fails mid-stream", async () => {
    const { session } = await open({ characters: ["Bob"] });
    const before = server.requests.length;
    server.enqueue({
      kind: "stream",
      events: Array.from({ length: 50 }, (_, n) => contentChunk(`w${n} `)),
      intervalMs: 40,
    });
    const reply = session.processMessage("Go");
    await vi.waitFor(() => expect(session.chat.messages[1]?.content).toMatch(/^w0/));
    (session.chat.messages[1] as { activeIndex: unknown }).activeIndex = "not a number";
    await expect(reply).rejects.toThrow();
    await server.requests[before]!.closedByClient;
    expect(session.pendingMessage).toBe(false);
  });

  it("fails with the template's text when the active template is gone, keeping the user's message", async () => {
    const { session } = await open({ characters: ["Bob"] });
    settings.template = "gone-template";
    const before = server.requests.length;
    await expect(session.processMessage("Hi")).rejects.toThrow(/^Template not found$/);
    expect(server.requests.length).toBe(before);
    expect((await stored(session)).messages.map((message) => message.content)).toEqual(["Hi", ""]);
  });
});

describe("a prompt whose templates render too long", () => {
  // Half a minute of rendering in all, as 60 entries of half a second each would take, but in
  // short entries: on a busy machine a long one could meet liquidjs's own limit for one render.
  const slowLore = [
    {
      name: "Slow",
      entries: Array.from({ length: 240 }, (_, n) => ({
        id: `slow-${n}`,
        name: `Entry ${n}`,
        content: "{% for i in (1..50000) %}{% cycle 'a','b' %}{% endfor %}",
      })),
    },
  ];

  it("fails the reply with the budget's text in seconds, not the half minute that all its entries would take", async () => {
    const { session } = await open({ characters: ["Bob"], lore: slowLore });
    const before = server.requests.length;
    const started = performance.now();
    await expect(session.processMessage("Hi")).rejects.toThrow(
      /^The prompt's templates took longer than 5 seconds to render$/,
    );
    expect(performance.now() - started).toBeLessThan(20_000);
    expect([session.pendingMessage, session.pendingPick, session.generatingId]).toEqual([false, false, undefined]);
    expect(server.requests.length).toBe(before);
    expect((await stored(session)).messages.map((message) => message.content)).toEqual(["Hi", ""]);
  }, 60_000);

  it.each([
    ["while a reply's prompt renders", ["Bob"], "pendingMessage" as const],
    ["while the speaker's choice renders its prompt", ["Bob", "Cara"], "pendingPick" as const],
  ])("ends quietly at Stop %s", async (_name, characters, flag) => {
    const { session } = await open({ characters, lore: slowLore });
    const before = server.requests.length;
    const reply = session.processMessage("Hi");
    await vi.waitFor(() => expect(session[flag]).toBe(true));
    session.stopGeneration();
    await reply;
    expect([session.pendingMessage, session.pendingPick]).toEqual([false, false]);
    expect(server.requests.length).toBe(before);
    expect((await stored(session)).messages[0]!.content).toBe("Hi");
  });
});

describe("one session per chat", () => {
  it("hands a screen that reopens a busy chat the running session, and a fresh one once idle", async () => {
    const { session, chatId, presetId } = await open({ characters: ["Bob"] });
    server.enqueue({ kind: "stream", events: [contentChunk("Still going")], hold: true });
    const reply = session.processMessage("Go");
    await vi.waitFor(() => expect(session.chat.messages[1]?.content).toBe("Still going"));
    expect(session.pendingMessage).toBe(true);
    expect(await createChatSession(chatId, presetId, settings)).toBe(session);
    server.release();
    await reply;
    const fresh = await createChatSession(chatId, presetId, settings);
    expect(fresh).not.toBe(session);
    expect(fresh.chat.messages.map((message) => message.content)).toEqual(["Go", "Still going"]);
  });

  it("brings a stored activeIndex outside its list back inside on opening", async () => {
    const { session } = await open({
      characters: ["Bob"],
      messages: (ids) => [
        chatMessage(ids.Bob!, "A", { activeIndex: 7, alternatives: [{ content: "B", reasoning: "" }] }),
        chatMessage(ids.Bob!, "C", { activeIndex: -2 }),
      ],
    });
    expect(session.chat.messages.map((message) => message.activeIndex)).toEqual([1, 0]);
  });

  it("fails to open a chat that does not exist", async () => {
    await expect(createChatSession("no-such-chat", "no-such-preset", settings)).rejects.toThrow(/^Chat not found$/);
  });
});

describe("messages and swipes", () => {
  it("regenerates a message as a new last version, reusing its stored instruction", async () => {
    const { session, ids } = await open({
      characters: ["Bob"],
      messages: (ids) => [
        chatMessage(ids.Bob!, "B", {
          activeIndex: 1,
          userInstruction: "Be short",
          alternatives: [
            { content: "A", reasoning: "" },
            { content: "C", reasoning: "" },
          ],
        }),
      ],
    });
    const before = server.requests.length;
    server.enqueue(textStream(["D"]));
    const id = session.chat.messages[0]!.id;
    await session.newSwipe(id);
    const message = session.chat.messages[0]!;
    expect([message.content, message.activeIndex, message.alternatives.map((v) => v.content)]).toEqual([
      "D",
      3,
      ["A", "B", "C"],
    ]);
    expect(requestBody(before).messages[1]!.content).toBe(
      `${lines(ids, ["Bob"])}Respond to the chat as Bob.\nUse the following instruction as a direction for your response: Be short`,
    );
  });

  it("writes nothing when a swipe cannot move", async () => {
    const { session } = await open({
      characters: ["Bob"],
      messages: (ids) => [chatMessage(ids.Bob!, "Only", { alternatives: [{ content: "Next", reasoning: "" }] })],
    });
    const id = session.chat.messages[0]!.id;
    const before = (await stored(session)).lastUpdate;
    await session.swipeLeft(id);
    await session.swipeRight("no-such-message");
    expect((await stored(session)).lastUpdate).toBe(before);
    await session.swipeRight(id);
    expect((await stored(session)).messages[0]).toMatchObject({ content: "Next", activeIndex: 1 });
    await session.deleteSwipe(id);
    await expect(session.deleteSwipe(id)).rejects.toThrow("Cannot delete the only swipe");
    expect((await stored(session)).messages[0]).toMatchObject({ content: "Only", activeIndex: 0, alternatives: [] });
  });

  it("edits and deletes messages by id", async () => {
    const { session } = await open({
      characters: ["Bob"],
      messages: (ids) => [chatMessage(ids.Bob!, "one"), chatMessage(ids.Bob!, "two")],
    });
    const [first, second] = session.chat.messages.map((message) => message.id);
    await session.editMessage(first!, "uno");
    await session.deleteMessage(second!);
    await expect(session.editMessage("missing", "x")).rejects.toThrow("Message not found");
    await expect(session.deleteMessage("missing")).rejects.toThrow("Message not found");
    expect((await stored(session)).messages.map((message) => message.content)).toEqual(["uno"]);
  });
});

describeMessageBeingGenerated({
  server,
  openAnswered: async () =>
    (await open({ characters: ["Bob"], messages: (ids) => [chatMessage(ids.Bob!, "A")] })).session,
  openEmpty: async () => (await open({ characters: ["Bob"] })).session,
  storedMessages: async (session) => (await stored(session)).messages,
});

describe("slash commands", () => {
  it.each([
    ["/send", "Cannot send an empty message"],
    ["/note", "Note content cannot be empty"],
    ["/regen", "No message to regenerate"],
    ["/SEND hi", "Unknown command: /SEND"],
    ["/", "Unknown command: /"],
    ["/send\nhi", "Unknown command: /send\nhi"],
    ["/send-as Zed hi", "Character not found"],
    ["/send-as Al ", "Cannot send an empty message"],
    ["/reply-as Nobody", "Character not found"],
  ])("%j fails with %j and changes nothing", async (text, message) => {
    const { session } = await open({ characters: ["Al", "Alice"] });
    await expect(session.processMessage(text)).rejects.toThrow(message);
    expect((await stored(session)).messages).toEqual([]);
  });

  it.each([
    ["/send  two", "Uma", " two"],
    ["/send-as Alice hi", "Al", "ice hi"],
    ["/send-as Uma hello", "Uma", "hello"],
    ["/note Storm.", SYSTEM_NOTE, "Storm."],
  ])("%j posts as %s without a reply", async (text, speaker, content) => {
    const { session, ids } = await open({ characters: ["Al", "Alice"] });
    const before = server.requests.length;
    await session.processMessage(text);
    expect(server.requests.length).toBe(before);
    expect(session.chat.messages.map((message) => [message.characterId, message.content])).toEqual([
      [ids[speaker] ?? speaker, content],
    ]);
  });

  it.each([
    ["/impersonate Be bold", "Uma", "Be bold"],
    ["/reply-as Alice  Whisper ", "Al", "ice  Whisper"],
    ["/reply-as Uma", "Uma", undefined],
  ])("%j generates a message of %s", async (text, speaker, instruction) => {
    const { session, ids } = await open({ characters: ["Al", "Alice"] });
    const before = server.requests.length;
    server.enqueue(textStream(["Generated"]));
    await session.processMessage(text);
    expect(session.chat.messages).toHaveLength(1);
    expect(session.chat.messages[0]).toMatchObject({ characterId: ids[speaker], content: "Generated" });
    expect(session.chat.messages[0]!.userInstruction).toBe(instruction);
    const prompt = requestBody(before).messages[1]!.content;
    expect(
      prompt.endsWith(
        `Respond to the chat as ${speaker}.\n${instruction ? `Use the following instruction as a direction for your response: ${instruction}` : ""}`,
      ),
    ).toBe(true);
  });

  it("/reply asks for a speaker without a user message; /regen regenerates the last message", async () => {
    const { session, ids } = await open({ characters: ["Bob", "Cara"] });
    const before = server.requests.length;
    server.enqueue(choiceStream("Cara"), textStream(["First"]), textStream(["Second"]));
    await session.processMessage("/reply Be quick");
    expect(
      session.chat.messages.map((message) => [message.characterId, message.content, message.userInstruction]),
    ).toEqual([[ids.Cara, "First", "Be quick"]]);
    await session.processMessage("/regen");
    expect(server.requests.length).toBe(before + 3);
    const message = session.chat.messages[0]!;
    expect([message.content, message.activeIndex, message.alternatives.map((v) => v.content)]).toEqual([
      "Second",
      1,
      ["First"],
    ]);
  });
});

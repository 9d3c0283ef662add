import { describe, expect, it, vi } from "vitest";
import { randomId } from "@/data/random-id";
import type { InstructMessage, NewGenerationPreset } from "@/data/records";
import { generationPresetsRepository, instructChatsRepository } from "@/data/repository";
import { contentChunk, errorChunk, reasoningChunk, textStream, usageChunk } from "../../tools/fake-openai/server";
import { createInstructChatSession, type InstructChatSession } from "./instruct-session";
import { useSessionFixture } from "./testing/fixture";
import { describeMessageBeingGenerated } from "./testing/generating-cases";

const { server, requestBody } = useSessionFixture();

function message(
  role: InstructMessage["role"],
  content: string,
  extra: Partial<InstructMessage> = {},
): InstructMessage {
  return { id: randomId(), role, content, reasoning: "", activeIndex: 0, alternatives: [], ...extra };
}

interface Spec {
  systemPrompt?: string;
  messages?: InstructMessage[];
  preset?: Partial<NewGenerationPreset>;
}

async function open(spec: Spec = {}) {
  const chatId = await instructChatsRepository.create({
    name: "Instruct test",
    createDate: Date.now(),
    messages: spec.messages ?? [],
    ...(spec.systemPrompt === undefined ? {} : { systemPrompt: spec.systemPrompt }),
  });
  const presetId = await generationPresetsRepository.create({
    name: "Fake",
    generationProvider: "openai-compatible",
    generationServer: server.url,
    generationModel: "fake-model",
    ...spec.preset,
  });
  return { chatId, presetId, session: await createInstructChatSession(chatId, presetId) };
}

const stored = (session: InstructChatSession) => instructChatsRepository.get(session.chat.id);
const heldStream = (text: string) => ({ kind: "stream" as const, events: [contentChunk(text)], hold: true });

describe("opening", () => {
  it.each([
    ["a missing chat", "no-such-chat", undefined, "Instruct chat not found"],
    ["a missing preset", undefined, "no-such-preset", "Generation preset not found"],
  ])("fails for %s", async (_name, chatId, presetId, text) => {
    const existing = await open();
    await expect(createInstructChatSession(chatId ?? existing.chatId, presetId ?? existing.presetId)).rejects.toThrow(
      new RegExp(`^${text}$`),
    );
  });

  it("starts idle with the chat and the preset, writing nothing", async () => {
    const { session } = await open();
    const before = (await stored(session)).lastUpdate;
    expect([session.pendingMessage, session.generationPreset.generationModel, session.chat.systemPrompt]).toEqual([
      false,
      "fake-model",
      "You are a helpful assistant.",
    ]);
    expect((await stored(session)).lastUpdate).toBe(before);
  });
});

describe("sending", () => {
  it("sends the system prompt and trimmed history, and streams the reply as written", async () => {
    const { session } = await open({
      systemPrompt: "Answer as {{ char }}.",
      messages: [message("user", "Earlier question"), message("assistant", ""), message("assistant", "Earlier answer")],
      preset: { name: "Named", temperature: 0.3, maxTokens: 50, reasoning: "high", providerOptions: '{"top_k":2}' },
    });
    const before = server.requests.length;
    server.enqueue({
      kind: "stream",
      events: [
        reasoningChunk(" Think. "),
        contentChunk("Assistant: Hi"),
        contentChunk(" there\n"),
        usageChunk(20, 4),
        "[DONE]",
      ],
    });
    const started = Date.now();
    await session.processMessage("  \n Hello?\t ");
    const body = requestBody(before);
    expect(body.messages).toEqual([
      { role: "system", content: "Answer as {{ char }}." },
      { role: "user", content: "Earlier question" },
      { role: "assistant", content: "Earlier answer" },
      { role: "user", content: "Hello?" },
    ]);
    expect(body).toMatchObject({
      model: "fake-model",
      max_tokens: 50,
      temperature: 0.3,
      top_k: 2,
      reasoning_effort: "high",
      stream: true,
    });
    const [user, reply] = session.chat.messages.slice(-2);
    expect(user).toMatchObject({ role: "user", content: "Hello?" });
    expect(reply).toMatchObject({
      role: "assistant",
      content: "Assistant: Hi there",
      reasoning: "Think.",
      activeIndex: 0,
      alternatives: [],
    });
    expect(Object.keys(reply!.meta!).sort()).toEqual(["createdAt", "model", "reasoningTimeTaken", "timeTaken"]);
    expect(reply!.meta).toMatchObject({ model: "fake-model" });
    expect(reply!.meta!.createdAt).toBeGreaterThanOrEqual(started);
    expect(reply!.meta!.timeTaken).toBeGreaterThan(0);
    expect(session.chat.totalTokens).toBe(24);
    expect(session.pendingMessage).toBe(false);
    const saved = await stored(session);
    expect(saved.messages).toEqual(JSON.parse(JSON.stringify(session.chat.messages)));
    expect(saved.totalTokens).toBe(24);
  });

  it.each([[""], ["   "], [" \n\t\n "]])("refuses the blank text %j and adds nothing", async (text) => {
    const { session } = await open();
    const before = server.requests.length;
    await expect(session.processMessage(text)).rejects.toThrow(/^Cannot send an empty message$/);
    expect(server.requests.length).toBe(before);
    expect((await stored(session)).messages).toEqual([]);
    expect(session.pendingMessage).toBe(false);
  });

  it("sends an empty system prompt as an empty system message", async () => {
    const { session } = await open({ systemPrompt: "" });
    const before = server.requests.length;
    server.enqueue(textStream(["Ok"]));
    await session.processMessage("Hi");
    expect(requestBody(before).messages[0]).toEqual({ role: "system", content: "" });
  });

  it("sends an imported chat that does not alternate in its stored order and roles", async () => {
    const { session } = await open({
      messages: [message("assistant", "A1"), message("assistant", "A2"), message("user", "U1"), message("user", "U2")],
    });
    const before = server.requests.length;
    server.enqueue(textStream(["Ok"]));
    await session.processMessage("U3");
    expect(
      requestBody(before)
        .messages.slice(1)
        .map((m) => `${m.role}:${m.content}`),
    ).toEqual(["assistant:A1", "assistant:A2", "user:U1", "user:U2", "user:U3"]);
  });

  it("refuses a send and a regeneration while a reply streams, but not an edit", async () => {
    const { session } = await open({ messages: [message("user", "Q"), message("assistant", "A")] });
    server.enqueue(heldStream("Streaming"));
    const reply = session.processMessage("Next");
    await expect(session.processMessage("Another")).rejects.toThrow(/^Message already in progress$/);
    await expect(session.newSwipe(session.chat.messages[1]!.id)).rejects.toThrow(/^Message already in progress$/);
    await vi.waitFor(() => expect(session.chat.messages.at(-1)?.content).toBe("Streaming"));
    await session.editMessage(session.chat.messages[0]!.id, "Q edited");
    server.release();
    await reply;
    expect((await stored(session)).messages.map((m) => m.content)).toEqual(["Q edited", "A", "Next", "Streaming"]);
  });

  it("fails with an error chunk's text and keeps what came before", async () => {
    const { session } = await open();
    server.enqueue({
      kind: "stream",
      events: [contentChunk("So far"), errorChunk("overloaded"), contentChunk(" never")],
    });
    await expect(session.processMessage("Go")).rejects.toThrow(/^overloaded$/);
    expect(session.pendingMessage).toBe(false);
    expect((await stored(session)).messages.map((m) => m.content)).toEqual(["Go", "So far"]);
  });

  it("keeps an empty assistant message whose request failed", async () => {
    const { session } = await open();
    server.enqueue({ kind: "status", status: 401, body: '{"error":{"message":"Invalid API key"}}' });
    await expect(session.processMessage("Go")).rejects.toThrow(/^Invalid API key$/);
    const saved = await stored(session);
    expect(saved.messages.map((m) => [m.role, m.content])).toEqual([
      ["user", "Go"],
      ["assistant", ""],
    ]);
    expect(saved.messages[1]!.meta).toMatchObject({ model: "fake-model", timeTaken: 0 });
  });
});

describe("stopping", () => {
  it("clears the flag at once, keeps the partial text and lets a send right after keep its own flag", async () => {
    const { session } = await open();
    const before = server.requests.length;
    server.enqueue(heldStream("Partial"), heldStream("Second"));
    const first = session.processMessage("One");
    await vi.waitFor(async () => expect((await stored(session)).messages[1]?.content).toBe("Partial"));
    session.stopGeneration();
    expect(session.pendingMessage).toBe(false);
    const second = session.processMessage("Two");
    expect(session.pendingMessage).toBe(true);
    await first;
    await server.requests[before]!.closedByClient;
    await server.waitForRequests(before + 2);
    expect(session.pendingMessage).toBe(true);
    await expect(session.processMessage("Three")).rejects.toThrow(/^Message already in progress$/);
    server.release();
    await second;
    expect(session.pendingMessage).toBe(false);
    expect(session.chat.messages.map((m) => m.content)).toEqual(["One", "Partial", "Two", "Second"]);
    expect(
      requestBody(before + 1)
        .messages.slice(1)
        .map((m) => m.content),
    ).toEqual(["One", "Partial", "Two"]);
  });

  it("stops a flow that is still saving its messages before its request starts", async () => {
    const { session } = await open();
    const before = server.requests.length;
    const sent = session.processMessage("Go");
    session.stopGeneration();
    await sent;
    expect(server.requests.length).toBe(before);
    expect(session.pendingMessage).toBe(false);
    expect(session.chat.messages.map((m) => m.content)).toEqual(["Go", ""]);
  });
});

describe("versions and edits", () => {
  it("regenerates as a new last version, sending the messages after it too", async () => {
    const { session } = await open({
      messages: [
        message("user", "Q"),
        message("assistant", "B", {
          activeIndex: 1,
          alternatives: [
            { content: "A", reasoning: "" },
            { content: "C", reasoning: "" },
          ],
        }),
        message("user", "Later"),
      ],
    });
    const before = server.requests.length;
    server.enqueue(textStream(["D"]));
    const id = session.chat.messages[1]!.id;
    await session.newSwipe(id);
    const regenerated = session.chat.messages[1]!;
    expect([regenerated.content, regenerated.activeIndex, regenerated.alternatives.map((v) => v.content)]).toEqual([
      "D",
      3,
      ["A", "B", "C"],
    ]);
    expect(
      requestBody(before)
        .messages.slice(1)
        .map((m) => m.content),
    ).toEqual(["Q", "Later"]);
    await session.swipeLeft(id);
    await session.deleteSwipe(id);
    const saved = (await stored(session)).messages[1]!;
    expect([saved.content, saved.activeIndex, saved.alternatives.map((v) => v.content)]).toEqual(["B", 1, ["A", "D"]]);
  });

  it("fails a regeneration with the client's text when the history is empty", async () => {
    const { session } = await open({ messages: [message("user", ""), message("assistant", "Only")] });
    const before = server.requests.length;
    await expect(session.newSwipe(session.chat.messages[1]!.id)).rejects.toThrow(
      /^Invalid prompt: messages must not be empty$/,
    );
    expect(server.requests.length).toBe(before);
    expect(session.pendingMessage).toBe(false);
    expect(session.chat.messages[1]).toMatchObject({
      content: "",
      activeIndex: 1,
      alternatives: [{ content: "Only" }],
    });
  });

  it.each([
    ["editMessage", (s: InstructChatSession) => s.editMessage("missing", "x")],
    ["deleteMessage", (s: InstructChatSession) => s.deleteMessage("missing")],
    ["deleteSwipe", (s: InstructChatSession) => s.deleteSwipe("missing")],
    ["newSwipe", (s: InstructChatSession) => s.newSwipe("missing")],
  ])("%s of an unknown id fails with Message not found", async (_name, call) => {
    const { session } = await open();
    await expect(call(session)).rejects.toThrow(/^Message not found$/);
    expect(session.pendingMessage).toBe(false);
  });

  it("edits, deletes and updates the system prompt as given", async () => {
    const { session } = await open({ messages: [message("user", "one"), message("assistant", "two")] });
    const [first, second] = session.chat.messages.map((m) => m.id);
    await session.editMessage(first!, "uno");
    await session.deleteMessage(second!);
    await session.updateSystemPrompt("  Be terse. \n");
    const saved = await stored(session);
    expect([saved.messages.map((m) => m.content), saved.systemPrompt]).toEqual([["uno"], "  Be terse. \n"]);
    await expect(session.deleteSwipe(first!)).rejects.toThrow(/^Cannot delete the only swipe$/);
  });
});

describeMessageBeingGenerated({
  server,
  openAnswered: async () => (await open({ messages: [message("user", "Q"), message("assistant", "A")] })).session,
  openEmpty: async () => (await open()).session,
  storedMessages: async (session) => (await stored(session)).messages,
});

describe("one session per chat", () => {
  it.each([
    ["a send", (session: InstructChatSession) => session.processMessage("Go")],
    ["a regeneration", (session: InstructChatSession) => session.newSwipe(session.chat.messages[1]!.id)],
  ])(
    "hands a screen that reopens the chat during %s the running session, and a fresh one once idle",
    async (_name, start) => {
      const { session, chatId, presetId } = await open({ messages: [message("user", "Q"), message("assistant", "A")] });
      server.enqueue(heldStream("Still going"));
      const reply = start(session);
      await vi.waitFor(() => expect(session.chat.messages.map((m) => m.content)).toContain("Still going"));
      expect(await createInstructChatSession(chatId, presetId)).toBe(session);
      server.release();
      await reply;
      const fresh = await createInstructChatSession(chatId, presetId);
      expect(fresh).not.toBe(session);
      expect(fresh.chat.messages.map((m) => m.content)).toEqual(session.chat.messages.map((m) => m.content));
    },
  );

  it("keeps no session of a chat whose reply failed", async () => {
    const { session, chatId, presetId } = await open();
    server.enqueue({ kind: "stream", events: [errorChunk("overloaded")] });
    await expect(session.processMessage("Go")).rejects.toThrow(/^overloaded$/);
    expect(await createInstructChatSession(chatId, presetId)).not.toBe(session);
  });
});

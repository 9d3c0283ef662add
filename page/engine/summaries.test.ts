import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it, vi } from "vitest";
import type { ChatMessage } from "@/data/records";
import { chatsRepository, generationPresetsRepository } from "@/data/repository";
import { contentChunk, textStream, type Answer } from "../../tools/fake-openai/server";
import { createChatSession, type ChatSession } from "./chat-session";
import { defaultSummaryPrompt } from "@/data/summary-options";
import { unsummarizedMessages } from "./summaries";
import { SYSTEM_NOTE } from "./system-note";
import { useSessionFixture } from "./testing/fixture";
import { chatMessage, type ChatSpec } from "./testing/session-fixtures";

const { harness, server, settings, openChat: open, requestBody } = useSessionFixture();

function summaryAnswer(text: string, completionTokens?: number): Answer {
  const usage =
    completionTokens === undefined ? {} : { usage: { prompt_tokens: 50, completion_tokens: completionTokens } };
  return { kind: "json", body: { id: "s1", choices: [{ message: { role: "assistant", content: text } }], ...usage } };
}

// A retryable answer that makes the client wait before asking again.
const slowAnswer = (ms: number): Answer => ({
  kind: "status",
  status: 503,
  headers: { "retry-after-ms": String(ms) },
  body: "",
});

const stored = (session: ChatSession) => chatsRepository.get(session.chat.id);
const contents = (messages: ChatMessage[]) => messages.map((message) => message.content);

const bios = "Character biographies:\nBob: Bob is Bob, talking to Uma.\nUma: Uma is Uma, talking to Uma.\n\n";

describe("unsummarizedMessages", () => {
  const plain = (count: number) => Array.from({ length: count }, (_, n) => chatMessage("c", `m${n}`));

  it.each([
    ["ten messages keeping eight", plain(10), 8, ["m0", "m1"]],
    ["eight messages keeping eight", plain(8), 8, []],
    ["fewer messages than kept", plain(3), 8, []],
    ["an emptied setting", plain(3), "", ["m0", "m1", "m2"]],
    ["an unset setting", plain(2), undefined, ["m0", "m1"]],
    ["a fractional setting", plain(5), 2.5, ["m0", "m1"]],
    [
      "empty, summarized and note messages",
      [
        chatMessage("c", ""),
        chatMessage("c", "done", { summary: "Done." }),
        chatMessage("c", "blank summary", { summary: "" }),
        chatMessage(SYSTEM_NOTE, "note"),
        chatMessage("c", ""),
        chatMessage("c", "kept"),
      ],
      2,
      ["blank summary", "note"],
    ],
  ])("offers the right messages for %s", (_name, messages, keep, expected) => {
    expect(contents(unsummarizedMessages(messages, keep))).toEqual(expected);
  });

  it("follows the chat and the settings as they change", async () => {
    const { session } = await open({
      characters: ["Bob"],
      messages: (ids) => Array.from({ length: 10 }, (_, n) => chatMessage(ids.Bob!, `m${n}`)),
    });
    expect(contents(session.unsummarizedMessages)).toEqual(["m0", "m1"]);
    settings.summarization.recentMessagesToKeep = 7;
    expect(contents(session.unsummarizedMessages)).toEqual(["m0", "m1", "m2"]);
    session.chat.messages[0]!.summary = "S";
    await session.editMessage(session.chat.messages[1]!.id, "");
    expect(contents(session.unsummarizedMessages)).toEqual(["m2"]);
  });
});

describe("summarizeMessage", () => {
  it("sends the biographies, the context without empty messages and the target; stores summary, tokens and time", async () => {
    const { session } = await open({
      characters: ["Bob"],
      preset: {
        temperature: 0.4,
        topP: 0.8,
        maxTokens: 90,
        seed: 5,
        reasoning: "none",
        providerOptions: '{"top_k":3}',
      },
      messages: (ids) => [
        chatMessage(ids.Uma!, "Too far back"),
        chatMessage(ids.Bob!, "Two back", { meta: { model: "Old / m", tokens: 4 } }),
        chatMessage(ids.Uma!, ""),
        chatMessage(ids.Bob!, "The target", { meta: { model: "Old / m", tokens: 9 } }),
        chatMessage(ids.Uma!, "After"),
      ],
    });
    const before = server.requests.length;
    server.enqueue(summaryAnswer("  Bob states the target.\n", 6));
    const target = session.chat.messages[3]!;
    await session.summarizeMessage(target.id);

    const body = requestBody(before);
    expect(body.messages).toEqual([
      { role: "system", content: defaultSummaryPrompt },
      {
        role: "user",
        content: `${bios}Previous messages (context only):\nBob: Two back\n\nMessage to summarize:\nBob: The target`,
      },
    ]);
    expect(body).toMatchObject({
      model: "fake-model",
      max_tokens: 90,
      temperature: 0.4,
      top_p: 0.8,
      seed: 5,
      top_k: 3,
      reasoning_effort: "none",
    });
    expect(body).not.toHaveProperty("stream");
    expect(target.summary).toBe("Bob states the target.");
    expect(target.meta).toMatchObject({ model: "Old / m", tokens: 9, summaryTokens: 6 });
    expect(target.meta!.summaryTimeTaken).toBeGreaterThan(0);
    expect(session.pendingSummary).toBe(false);
    expect((await stored(session)).messages[3]).toEqual(JSON.parse(JSON.stringify(target)));

    const logFile = join(harness.dataRoot, "data/com.lumivox.Lumivox/logs/Lumivox.log");
    await vi.waitFor(() =>
      expect(readFileSync(logFile, "utf8")).toMatch(/Summary Tokens: 6, Summary Time: \d+\.\d\ds/),
    );
  });

  it.each([
    ["no context messages", 0, 1],
    ["the first message", 2, 0],
    ["an emptied context setting", "", 1],
  ])("reads [None] as context for %s", async (_name, contextMessages, position) => {
    const { session } = await open({
      characters: ["Bob"],
      messages: (ids) => [chatMessage(ids.Uma!, "Hello"), chatMessage(ids.Bob!, "Hi")],
    });
    settings.summarization.contextMessages = contextMessages as number;
    const before = server.requests.length;
    server.enqueue(summaryAnswer("Short."));
    const target = session.chat.messages[position]!;
    await session.summarizeMessage(target.id);
    const speaker = position === 0 ? "Uma: Hello" : "Bob: Hi";
    expect(requestBody(before).messages[1]!.content).toBe(
      `${bios}Previous messages (context only):\n[None]\n\nMessage to summarize:\n${speaker}`,
    );
  });

  it("gives a message without meta one holding only the summary figures, none without usage", async () => {
    const { session } = await open({ characters: ["Bob"], messages: (ids) => [chatMessage(ids.Uma!, "Plain")] });
    settings.summarization.systemPrompt = "";
    const before = server.requests.length;
    server.enqueue(summaryAnswer("Said plainly."));
    const target = session.chat.messages[0]!;
    await session.summarizeMessage(target.id);
    expect(requestBody(before).messages[0]).toEqual({ role: "system", content: "" });
    expect(Object.keys(target.meta!)).toEqual(["summaryTimeTaken"]);
  });

  it.each([
    ["an unknown id", "missing", "Message not found"],
    ["an empty message", 0, "Cannot summarize an empty message"],
  ])("refuses %s without a request", async (_name, which, message) => {
    const { session } = await open({ characters: ["Bob"], messages: (ids) => [chatMessage(ids.Bob!, "")] });
    const before = server.requests.length;
    const id = typeof which === "number" ? session.chat.messages[which]!.id : which;
    await expect(session.summarizeMessage(id)).rejects.toThrow(new RegExp(`^${message}$`));
    expect(server.requests.length).toBe(before);
  });

  it("uses the summary preset when one is set, and fails while it no longer exists", async () => {
    const { session } = await open({ characters: ["Bob"], messages: (ids) => [chatMessage(ids.Bob!, "Text")] });
    const otherId = await generationPresetsRepository.create({
      name: "Summaries",
      generationProvider: "openai-compatible",
      generationServer: server.url,
      generationModel: "summary-model",
    });
    settings.summarization.generationPreset = otherId;
    const before = server.requests.length;
    server.enqueue(summaryAnswer("Text, shortly."));
    const target = session.chat.messages[0]!;
    await session.summarizeMessage(target.id);
    expect(requestBody(before).model).toBe("summary-model");

    await generationPresetsRepository.delete(otherId);
    target.summary = undefined;
    await expect(session.summarizeMessage(target.id)).rejects.toThrow(/^Generation preset not found$/);
    expect(server.requests.length).toBe(before + 1);
  });
});

describe("summarizeChat", () => {
  const tenMessages: ChatSpec["messages"] = (ids) =>
    Array.from({ length: 10 }, (_, n) => chatMessage(n % 2 ? ids.Bob! : ids.Uma!, `m${n}`));

  it("summarizes the older messages one request at a time, counting progress, and refuses a second batch", async () => {
    const { session } = await open({ characters: ["Bob"], messages: tenMessages });
    const before = server.requests.length;
    server.enqueue(slowAnswer(400), summaryAnswer("First.", 2), summaryAnswer("Second.", 3));
    const batch = session.summarizeChat();
    expect(session.pendingSummary).toBe(true);
    await server.waitForRequests(before + 1);
    expect(session.summaryProgress).toEqual({ current: 1, total: 2 });
    await expect(session.summarizeChat()).rejects.toThrow(/^Message summarization already in progress$/);
    expect(server.requests.length).toBe(before + 1);
    await batch;
    expect(server.requests.length).toBe(before + 3);
    expect(requestBody(before + 2).messages[1]!.content).toContain("Message to summarize:\nBob: m1");
    expect(session.chat.messages.map((message) => message.summary ?? null).slice(0, 3)).toEqual([
      "First.",
      "Second.",
      null,
    ]);
    expect([session.pendingSummary, session.summaryProgress]).toEqual([false, { current: 0, total: 0 }]);
    expect(contents(session.unsummarizedMessages)).toEqual([]);
    expect((await stored(session)).messages.map((message) => message.summary ?? null).slice(0, 2)).toEqual([
      "First.",
      "Second.",
    ]);
  });

  it("keeps the summaries made before a failure and raises it", async () => {
    const { session } = await open({ characters: ["Bob"], messages: tenMessages });
    server.enqueue(summaryAnswer("First."), {
      kind: "status",
      status: 401,
      body: '{"error":{"message":"Invalid API key"}}',
    });
    await expect(session.summarizeChat()).rejects.toThrow(/^Invalid API key$/);
    const [first, second] = session.chat.messages;
    expect(first!.summary).toBe("First.");
    expect([second!.summary, second!.meta]).toEqual([undefined, { summaryTokens: 0, summaryTimeTaken: 0 }]);
    expect([session.pendingSummary, session.summaryProgress]).toEqual([false, { current: 0, total: 0 }]);
    expect((await stored(session)).messages[0]!.summary).toBe("First.");
  });

  it("completes an empty batch at once", async () => {
    const { session } = await open({ characters: ["Bob"], messages: (ids) => [chatMessage(ids.Bob!, "Recent")] });
    const before = server.requests.length;
    await session.summarizeChat();
    expect(server.requests.length).toBe(before);
    expect([session.pendingSummary, session.summaryProgress]).toEqual([false, { current: 0, total: 0 }]);
  });

  it("never summarizes a message again, also after its text was edited or another version shown", async () => {
    const { session } = await open({
      characters: ["Bob"],
      messages: (ids) => [
        chatMessage(ids.Bob!, "Old", { summary: "Old, shortly.", alternatives: [{ content: "Other", reasoning: "" }] }),
        ...Array.from({ length: 8 }, (_, n) => chatMessage(ids.Bob!, `r${n}`)),
      ],
    });
    const id = session.chat.messages[0]!.id;
    await session.editMessage(id, "Edited");
    await session.swipeRight(id);
    const before = server.requests.length;
    await session.summarizeChat();
    expect(server.requests.length).toBe(before);
    expect(session.chat.messages[0]).toMatchObject({ content: "Other", summary: "Old, shortly." });
  });

  it("keeps the chat's one session while a batch runs, so a reopened screen cannot write an older list", async () => {
    const { session, chatId, presetId } = await open({ characters: ["Bob"], messages: tenMessages });
    const before = server.requests.length;
    server.enqueue(slowAnswer(300), summaryAnswer("First."), summaryAnswer("Second."));
    const batch = session.summarizeChat();
    await server.waitForRequests(before + 1);
    expect(await createChatSession(chatId, presetId, settings)).toBe(session);
    await batch;
    const fresh = await createChatSession(chatId, presetId, settings);
    expect(fresh).not.toBe(session);
    expect(fresh.chat.messages.slice(0, 2).map((message) => message.summary)).toEqual(["First.", "Second."]);
  });

  it("runs beside a reply without either losing the other's changes", async () => {
    const { session } = await open({ characters: ["Bob"], messages: tenMessages });
    const before = server.requests.length;
    server.enqueue({ kind: "stream", events: [contentChunk("Reply")], hold: true });
    const reply = session.processMessage("Go on");
    await server.waitForRequests(before + 1);
    // The user's message and the reply make twelve, so four are old enough.
    server.enqueue(...["S0", "S1", "S2", "S3"].map((text) => summaryAnswer(text)));
    await session.summarizeChat();
    expect(session.pendingMessage).toBe(true);
    server.release();
    await reply;
    const saved = await stored(session);
    expect(saved.messages.map((message) => message.summary ?? null).slice(0, 5)).toEqual([
      "S0",
      "S1",
      "S2",
      "S3",
      null,
    ]);
    expect(contents(saved.messages).slice(-2)).toEqual(["Go on", "Reply"]);
  });
});

describe("summaries in prompts", () => {
  it.each([
    [true, "Uma: Hi, shortly.\nBob: Hello there\n"],
    [false, "Uma: Hi there, Bob, how are you?\nBob: Hello there\n"],
  ])("with summarization enabled %s the reply's chat log reads the right texts", async (enabled, log) => {
    const { session } = await open({
      characters: ["Bob"],
      messages: (ids) => [
        chatMessage(ids.Uma!, "Hi there, Bob, how are you?", { summary: "Hi, shortly." }),
        chatMessage(ids.Bob!, "Hello there"),
      ],
    });
    settings.summarization.enabled = enabled;
    const before = server.requests.length;
    server.enqueue(textStream(["Fine."]));
    await session.processMessage("");
    expect(requestBody(before).messages[1]!.content).toContain(`Chat Log:\n${log}Respond to the chat as Bob.\n`);
  });
});

import { describe, expect, it } from "vitest";
import {
  contentChunk,
  errorChunk,
  reasoningChunk,
  textStream,
  usageChunk,
  type Answer,
} from "../../../tools/fake-openai/server";
import { useFakeOpenAI } from "../testing/fixture";
import { generateChatCompletion, requestChoice, streamChatCompletion } from "./client";
import { OversizedEventError } from "./errors";
import { EVENT_LIMIT_CHARS } from "./stream";
import { collect, modelOn, settings } from "./test-support";
import type { ChatStreamEvent } from "./types";

const server = useFakeOpenAI();

async function eventsFor(answer: Answer): Promise<ChatStreamEvent[]> {
  server.enqueue(answer);
  return collect(streamChatCompletion(modelOn(server.url), settings()));
}

const noUsage = { inputTokens: undefined, outputTokens: undefined, totalTokens: undefined };

describe("streamed answers", () => {
  it("delivers reasoning, then text, then the last usage", async () => {
    const events = await eventsFor({
      kind: "stream",
      events: [
        JSON.stringify({ choices: [{ delta: { role: "assistant", content: "" } }] }),
        reasoningChunk("Think"),
        reasoningChunk("ing."),
        JSON.stringify({ choices: [{ delta: { reasoning_content: "Done", content: "Hel" } }] }),
        contentChunk("lo"),
        usageChunk(1, 1),
        ": a comment",
        usageChunk(12, 3, 99),
        "[DONE]",
      ],
    });
    expect(events).toEqual([
      { type: "start" },
      { type: "start-step" },
      { type: "reasoning-start" },
      { type: "reasoning-delta", text: "Think" },
      { type: "reasoning-delta", text: "ing." },
      { type: "reasoning-delta", text: "Done" },
      { type: "reasoning-end" },
      { type: "text-start" },
      { type: "text-delta", text: "Hel" },
      { type: "text-delta", text: "lo" },
      { type: "error", error: expect.any(Error) },
      { type: "text-end" },
      { type: "finish-step" },
      { type: "finish", totalUsage: { inputTokens: 12, outputTokens: 3, totalTokens: 15 } },
    ]);
  });

  it.each([
    ["reasoning only", [reasoningChunk("R1", "reasoning")], "R1"],
    ["both fields", [JSON.stringify({ choices: [{ delta: { reasoning_content: "A", reasoning: "B" } }] })], "A"],
    [
      "null reasoning_content",
      [JSON.stringify({ choices: [{ delta: { reasoning_content: null, reasoning: "B" } }] })],
      "B",
    ],
  ])("reads reasoning from %s", async (_name, chunks, expected) => {
    const events = await eventsFor({ kind: "stream", events: chunks });
    expect(events.filter((event) => event.type === "reasoning-delta")).toEqual([
      { type: "reasoning-delta", text: expected },
    ]);
  });

  it.each([
    ["no usage chunk", textStream(["a"]), noUsage],
    [
      "usage without counts",
      { kind: "stream", events: [JSON.stringify({ choices: [], usage: {} })] } as Answer,
      { inputTokens: 0, outputTokens: 0, totalTokens: 0 },
    ],
    [
      "a plain JSON body",
      { kind: "stream", events: [], raw: JSON.stringify({ choices: [{ message: { content: "x" } }] }) } as Answer,
      noUsage,
    ],
  ])("finishes after %s", async (_name, answer, usage) => {
    const events = await eventsFor(answer);
    expect(events.at(-1)).toEqual({ type: "finish", totalUsage: usage });
    if (_name === "a plain JSON body") expect(events.some((event) => event.type === "text-delta")).toBe(false);
  });

  it.each([
    ["an error chunk", errorChunk("overloaded"), "overloaded"],
    ["text that is not JSON", "{oops", /^JSON parsing failed: Text: \{oops\.\nError message: .+/],
    [
      "JSON of another shape",
      JSON.stringify({ choices: 3 }),
      /^Type validation failed: Value: \{"choices":3\}\.\nError message: .+/,
    ],
  ])("gives an error event for %s and reads on", async (_name, data, expected) => {
    const events = await eventsFor({ kind: "stream", events: [data, contentChunk("after")] });
    const failure = events.find((event) => event.type === "error") as { error: unknown };
    const text = failure.error instanceof Error ? failure.error.message : failure.error;
    if (typeof expected === "string") expect(text).toBe(expected);
    else expect(text).toMatch(expected);
    expect(events.filter((event) => event.type === "text-delta")).toEqual([{ type: "text-delta", text: "after" }]);
  });

  const huge = "x".repeat(EVENT_LIMIT_CHARS + 1);
  it.each([
    ["one event", `data: ${contentChunk(huge)}\n\n`],
    ["one line without an end", `data: ${huge}`],
    [
      "an event of many lines",
      `data: ${huge.slice(0, EVENT_LIMIT_CHARS / 2)}\ndata: ${huge.slice(EVENT_LIMIT_CHARS / 2)}\n`,
    ],
  ])("ends with an error at %s past the size limit, after the text before it", async (_name, tail) => {
    const events = await eventsFor({ kind: "stream", events: [], raw: `data: ${contentChunk("before")}\n\n${tail}` });
    expect(events.slice(-2)).toEqual([
      { type: "text-delta", text: "before" },
      {
        type: "error",
        error: new OversizedEventError(EVENT_LIMIT_CHARS),
      },
    ]);
    expect((events.at(-1) as { error: Error }).error.message).toBe(
      "The server sent a streamed event larger than 8 MiB; the reply was ended there",
    );
  });

  it("joins several data lines of one event", async () => {
    const events = await eventsFor({
      kind: "stream",
      events: [],
      raw: 'data: {"choices":[{"delta":\ndata: {"content":"x"}}]}\n\n',
    });
    expect(events.filter((event) => event.type === "text-delta")).toEqual([{ type: "text-delta", text: "x" }]);
  });
});

describe("stopping", () => {
  it("drops the events already received when the stop comes between them", async () => {
    server.enqueue({
      kind: "stream",
      events: [],
      raw: ["a", "b", "c"].map((text) => `data: ${contentChunk(text)}\n\n`).join(""),
    });
    const stop = new AbortController();
    const seen: ChatStreamEvent[] = [];
    for await (const event of streamChatCompletion(modelOn(server.url), settings({ abortSignal: stop.signal }))) {
      seen.push(event);
      if (event.type === "text-delta") stop.abort();
    }
    expect(seen.filter((event) => event.type === "text-delta" || event.type === "abort")).toEqual([
      { type: "text-delta", text: "a" },
      { type: "abort" },
    ]);
  });

  it("hands the thread back within a large read, so a stop from a timer ends it there", async () => {
    const count = 20_000;
    server.enqueue({
      kind: "stream",
      events: [],
      raw: Array.from({ length: count }, (_, index) => `data: ${contentChunk(`w${index} `)}\n\n`).join(""),
    });
    const stop = new AbortController();
    const seen: ChatStreamEvent[] = [];
    for await (const event of streamChatCompletion(modelOn(server.url), settings({ abortSignal: stop.signal }))) {
      seen.push(event);
      if (event.type !== "text-delta") continue;
      if (seen.length === 4) setTimeout(() => stop.abort(), 0);
      // A consumer with a millisecond of work per event, as a busy page has.
      const until = performance.now() + 1;
      while (performance.now() < until);
    }
    const deltas = seen.filter((event) => event.type === "text-delta").length;
    expect(seen.at(-1)).toEqual({ type: "abort" });
    // A read holds hundreds of these events; the timer waited for all of them.
    expect(deltas).toBeLessThan(100);
  });

  it("ends a held stream with abort, keeps what came and closes the connection", async () => {
    server.enqueue({ kind: "stream", events: [contentChunk("partial")], hold: true });
    const stop = new AbortController();
    const seen: ChatStreamEvent[] = [];
    for await (const event of streamChatCompletion(modelOn(server.url), settings({ abortSignal: stop.signal }))) {
      seen.push(event);
      if (event.type === "text-delta") stop.abort();
    }
    expect(seen.map((event) => event.type)).toEqual(["start", "start-step", "text-start", "text-delta", "abort"]);
    await server.requests.at(-1)!.closedByClient;
  });

  it("ends a request that has no answer yet with abort", async () => {
    server.enqueue({ kind: "silent" });
    const stop = new AbortController();
    const events = collect(streamChatCompletion(modelOn(server.url), settings({ abortSignal: stop.signal })));
    await server.waitForRequests(server.requests.length + 1);
    stop.abort();
    expect((await events).map((event) => event.type)).toEqual(["start", "abort"]);
  });
});

describe("answers read whole", () => {
  it("reads text and usage of a completion", async () => {
    server.enqueue({
      kind: "json",
      body: {
        id: "x",
        choices: [{ message: { role: "assistant", content: "Sum" }, finish_reason: "stop" }],
        usage: { prompt_tokens: 4, completion_tokens: 2, total_tokens: 100 },
      },
    });
    expect(await generateChatCompletion(modelOn(server.url), settings())).toEqual({
      text: "Sum",
      totalUsage: { inputTokens: 4, outputTokens: 2, totalTokens: 6 },
    });
  });

  it.each([
    ["not JSON", { kind: "stream", events: [], raw: "hello" } as Answer],
    ["another shape", { kind: "json", body: { choices: [{ text: "x" }] } } as Answer],
  ])("fails on an answer that is %s", async (_name, answer) => {
    server.enqueue(answer);
    await expect(generateChatCompletion(modelOn(server.url), settings())).rejects.toThrow(/^Invalid JSON response$/);
  });
});

describe("structured choice", () => {
  it.each([
    ["prose", ["I think Bob should answer."], "No object generated: could not parse the response."],
    ["another name", ['{"result":"Eve"}'], "No object generated: response did not match schema."],
    ["another shape", ['{"name":"Bob"}'], "No object generated: response did not match schema."],
  ])("fails on %s", async (_name, texts, message) => {
    server.enqueue(textStream(texts));
    await expect(requestChoice(modelOn(server.url), settings(), ["Bob", "Al"], "d")).rejects.toThrow(message);
  });

  it("fails when the request fails", async () => {
    server.enqueue({ kind: "status", status: 400, body: JSON.stringify({ error: { message: "bad" } }) });
    await expect(requestChoice(modelOn(server.url), settings(), ["Bob"], "d")).rejects.toThrow(
      "No output generated. Check the stream for errors.",
    );
  });
});

// Properties of the streamed-reply reader: the events do not depend on how the bytes are cut into
// pieces, any bytes end in events (never a throw), and what a server streams comes back whole.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { anyText, propertyTimeout, runs } from "@/testing/property";
import { contentChunk, errorChunk, finishChunk, reasoningChunk, usageChunk } from "../../../tools/fake-openai/server";
import { useFakeOpenAI } from "../testing/fixture";
import { streamChatCompletion } from "./client";
import { answerEvents } from "./stream";
import { collect, modelOn, settings } from "./test-support";
import type { ChatStreamEvent } from "./types";

const encoder = new TextEncoder();

/** A response whose body arrives in the given pieces. */
function responseOf(pieces: Uint8Array[]): Response {
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const piece of pieces) controller.enqueue(piece);
      controller.close();
    },
  });
  return new Response(body, { headers: { "Content-Type": "text/event-stream" } });
}

/** The bytes cut at the given places. */
function cut(bytes: Uint8Array, places: number[]): Uint8Array[] {
  const at = [...new Set(places.map((place) => place % (bytes.length + 1)))].sort((a, b) => a - b);
  return [0, ...at].map((start, index) => bytes.subarray(start, at[index] ?? bytes.length));
}

type Delta = { kind: "text" | "reasoning_content" | "reasoning"; text: string };

const text = anyText().filter((value) => value !== "");
const delta: fc.Arbitrary<Delta> = fc.record({
  kind: fc.constantFrom("text" as const, "reasoning_content" as const, "reasoning" as const),
  text,
});
const usage = fc.option(fc.tuple(fc.nat(1_000_000), fc.nat(1_000_000)), { nil: undefined });

const deltaChunk = ({ kind, text: value }: Delta) =>
  kind === "text" ? contentChunk(value) : reasoningChunk(value, kind);

// What a server may send as one event's data: chunks of every kind, and data that is none.
const eventData = fc.oneof(
  { arbitrary: delta.map(deltaChunk), weight: 4 },
  fc.tuple(fc.nat(99), fc.nat(99)).map(([prompt, completion]) => usageChunk(prompt, completion)),
  anyText().map(errorChunk),
  fc.constant(finishChunk()),
  fc.constant("[DONE]"),
  fc.jsonValue({ maxDepth: 3 }).map((value) => JSON.stringify(value)),
  anyText(),
);
// The lines a stream is made of, with either line ending and the odd comment or field.
const streamText = fc
  .array(
    fc.tuple(
      eventData,
      fc.constantFrom("\n", "\r\n", "\r"),
      fc.constantFrom("", ": keep-alive\n", "event: message\n", "id: 7\n", "retry: 10\n"),
    ),
    { maxLength: 8 },
  )
  .map((events) =>
    events.map(([data, end, extra]) => `${extra}data: ${data.replace(/[\r\n]/g, " ")}${end}${end}`).join(""),
  );
const places = fc.array(fc.nat(), { maxLength: 12 });

function isEventOfTheClient(event: ChatStreamEvent): boolean {
  if (event.type !== "error") return true;
  return (event.error instanceof Error && event.error.message !== "") || typeof event.error === "string";
}

describe("the streamed-reply reader", () => {
  it(
    "gives the same events however the bytes are cut into pieces",
    async () => {
      await fc.assert(
        fc.asyncProperty(streamText, places, async (stream, at) => {
          const bytes = encoder.encode(stream);
          const whole = await collect(answerEvents(responseOf([bytes]), undefined));
          const pieces = await collect(answerEvents(responseOf(cut(bytes, at)), undefined));
          expect(pieces).toEqual(whole);
        }),
        runs(300),
      );
    },
    propertyTimeout(20_000),
  );

  it(
    "ends any bytes with its finish, its own error events on the way",
    async () => {
      const noise = fc.oneof(
        fc.uint8Array({ maxLength: 200 }),
        streamText.map((stream) => encoder.encode(stream)),
        fc
          .tuple(streamText, fc.array(fc.tuple(fc.nat(), fc.nat(255)), { minLength: 1, maxLength: 6 }))
          .map(([stream, changes]) => {
            const bytes = encoder.encode(stream);
            for (const [at, value] of changes) if (bytes.length > 0) bytes[at % bytes.length] = value;
            return bytes;
          }),
      );
      await fc.assert(
        fc.asyncProperty(noise, places, async (bytes, at) => {
          const events = await collect(answerEvents(responseOf(cut(bytes, at)), undefined));
          expect(events.at(-1)?.type).toBe("finish");
          expect(events.every(isEventOfTheClient)).toBe(true);
        }),
        runs(300),
      );
    },
    propertyTimeout(20_000),
  );
});

/** The events the client makes of these deltas and usage, as the streaming rules say. */
function expectedEvents(deltas: Delta[], counts: [number, number] | undefined): ChatStreamEvent[] {
  const events: ChatStreamEvent[] = [{ type: "start" }, { type: "start-step" }];
  let reasoningOpen = false;
  let textStarted = false;
  for (const { kind, text: value } of deltas) {
    if (kind !== "text") {
      if (!reasoningOpen) events.push({ type: "reasoning-start" });
      reasoningOpen = true;
      events.push({ type: "reasoning-delta", text: value });
      continue;
    }
    if (reasoningOpen) events.push({ type: "reasoning-end" });
    reasoningOpen = false;
    if (!textStarted) events.push({ type: "text-start" });
    textStarted = true;
    events.push({ type: "text-delta", text: value });
  }
  if (reasoningOpen) events.push({ type: "reasoning-end" });
  if (textStarted) events.push({ type: "text-end" });
  const [inputTokens, outputTokens] = counts ?? [undefined, undefined];
  const totalTokens = counts ? counts[0] + counts[1] : undefined;
  events.push({ type: "finish-step" }, { type: "finish", totalUsage: { inputTokens, outputTokens, totalTokens } });
  return events;
}

describe("a reply streamed by a server", () => {
  const server = useFakeOpenAI();

  it(
    "gives back every delta and the usage the server sent, in order",
    async () => {
      await fc.assert(
        fc.asyncProperty(fc.array(delta, { maxLength: 8 }), usage, async (deltas, counts) => {
          const events = deltas.map(deltaChunk);
          events.push(finishChunk());
          if (counts) events.push(usageChunk(...counts));
          events.push("[DONE]");
          server.enqueue({ kind: "stream", events });
          const received = await collect(streamChatCompletion(modelOn(server.url), settings()));
          expect(received).toEqual(expectedEvents(deltas, counts));
        }),
        runs(60),
      );
    },
    propertyTimeout(20_000),
  );
});

// Reads a streamed answer (Server-Sent Events) into the client's own event kinds.
import { createParser } from "eventsource-parser";
import {
  commonChunk,
  completionChunkSchema,
  errorChunkSchema,
  noUsage,
  shapeProblem,
  tokenUsage,
  type ServerUsage,
} from "./chunks";
import { InvalidResponseError, JsonParseError, OversizedEventError, TypeValidationError, isAbortError } from "./errors";
import type { ChatStreamEvent } from "./types";

/**
 * No real chunk comes near this (one token's JSON is well under a kilobyte); a server that sends
 * more in one event or one line would otherwise be buffered and scanned whole.
 */
export const EVENT_LIMIT_CHARS = 8 * 1024 * 1024;

interface StreamState {
  usage: ServerUsage;
  reasoningOpen: boolean;
  textStarted: boolean;
}

function* chunkEvents(data: string, state: StreamState): Generator<ChatStreamEvent> {
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch (error) {
    yield { type: "error", error: new JsonParseError(data, error instanceof Error ? error.message : String(error)) };
    return;
  }
  // A failed match costs several times a successful one: most chunks are not looked at as errors.
  const failure = typeof value === "object" && value !== null && "error" in value && errorChunkSchema.safeParse(value);
  if (failure && failure.success) {
    yield { type: "error", error: failure.data.error.message };
    return;
  }
  let chunk = commonChunk(value);
  if (chunk === undefined) {
    const parsed = completionChunkSchema.safeParse(value);
    if (!parsed.success) {
      yield { type: "error", error: new TypeValidationError(value, shapeProblem(parsed.error)) };
      return;
    }
    chunk = parsed.data;
  }
  if (chunk.usage !== undefined && chunk.usage !== null) state.usage = chunk.usage;
  const delta = chunk.choices[0]?.delta;
  if (!delta) return;
  const reasoning = delta.reasoning_content ?? delta.reasoning;
  if (reasoning) {
    if (!state.reasoningOpen) {
      state.reasoningOpen = true;
      yield { type: "reasoning-start" };
    }
    yield { type: "reasoning-delta", text: reasoning };
  }
  if (delta.content) {
    if (state.reasoningOpen) {
      state.reasoningOpen = false;
      yield { type: "reasoning-end" };
    }
    if (!state.textStarted) {
      state.textStarted = true;
      yield { type: "text-start" };
    }
    yield { type: "text-delta", text: delta.content };
  }
}

/**
 * A page that fell behind is handed everything that came meanwhile in one read, a megabyte or more,
 * and reads of queued data resolve without leaving the task: the reader hands the main thread back
 * after this much work, so frames, input and Stop are not held behind thousands of events.
 */
const sliceMs = 8;
/** Fed to the parser at most this much at once, so one read's parsing is sliced too. */
const feedChars = 64 * 1024;

// A timer rather than a posted message: the web view paints between timers.
const nextTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * The events of one streamed answer, ending with "finish", "abort" (the signal fired) or, when
 * the connection breaks, "error". Leaving the loop early cancels the body.
 */
export async function* answerEvents(
  response: Response,
  signal: AbortSignal | undefined,
): AsyncGenerator<ChatStreamEvent> {
  if (response.body === null) {
    yield { type: "error", error: new InvalidResponseError("Empty response body") };
    return;
  }
  const state: StreamState = { usage: undefined, reasoningOpen: false, textStarted: false };
  const received: string[] = [];
  let oversized = false;
  const parser = createParser({
    onEvent: (event) => {
      if (event.data.length > EVENT_LIMIT_CHARS) oversized = true;
      if (!oversized && event.data !== "[DONE]") received.push(event.data);
    },
    onError: (error) => {
      if (error.type === "max-buffer-size-exceeded") oversized = true;
    },
    maxBufferSize: EVENT_LIMIT_CHARS,
  });
  const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
  let finished = false;
  let sliceStarted = performance.now();
  const sliceUsed = () => performance.now() - sliceStarted >= sliceMs;
  const handBack = async () => {
    await nextTask();
    sliceStarted = performance.now();
  };
  try {
    for (;;) {
      let read: ReadableStreamReadResult<string>;
      const asked = performance.now();
      try {
        read = await reader.read();
      } catch (error) {
        finished = true;
        yield signal?.aborted || isAbortError(error) ? { type: "abort" } : { type: "error", error };
        return;
      }
      // A read that kept the reader waiting let the page have its turn meanwhile.
      if (performance.now() - asked >= 1) sliceStarted = performance.now();
      if (signal?.aborted) {
        yield { type: "abort" };
        return;
      }
      if (read.done) break;
      // Events parsed before a stop are dropped: the stop answers at once, not after them.
      for (let at = 0; at < read.value.length && !oversized; at += feedChars) {
        if (sliceUsed()) await handBack();
        if (signal?.aborted) {
          yield { type: "abort" };
          return;
        }
        parser.feed(read.value.slice(at, at + feedChars));
        for (const data of received.splice(0)) {
          if (sliceUsed()) await handBack();
          if (signal?.aborted) {
            yield { type: "abort" };
            return;
          }
          yield* chunkEvents(data, state);
        }
      }
      if (oversized) {
        yield { type: "error", error: new OversizedEventError(EVENT_LIMIT_CHARS) };
        return;
      }
    }
    finished = true;
    if (state.reasoningOpen) yield { type: "reasoning-end" };
    if (state.textStarted) yield { type: "text-end" };
    yield { type: "finish-step" };
    yield { type: "finish", totalUsage: state.usage === undefined ? noUsage : tokenUsage(state.usage) };
  } finally {
    if (!finished) await reader.cancel().catch(() => undefined);
    reader.releaseLock();
  }
}

// A fake OpenAI-compatible server for tests: loopback only, records every request and plays
// the answers queued by the test, in order.
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export interface RecordedRequest {
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  /** The body as sent, and its key order, which a parsed object would keep too. */
  body: string;
  json: unknown;
  /** Settles when the client closes the connection before the answer ended. */
  closedByClient: Promise<void>;
  receivedAt: number;
  /** `performance.now()` at which each streamed event was written. */
  eventTimes: number[];
}

/** An answer streamed as Server-Sent Events, each entry one event's data. */
export interface StreamAnswer {
  kind: "stream";
  events: string[];
  /**
   * Steady pace: event n is sent `n + 1` intervals after the answer began, in milliseconds; events
   * due together (a pace faster than the timers) share one write.
   */
  intervalMs?: number;
  /** Keep the connection open after the events until `release()` or the client leaves. */
  hold?: boolean;
  /** Raw text sent as the body instead of events (for bodies that are not SSE). */
  raw?: string;
}

export interface StatusAnswer {
  kind: "status";
  status: number;
  headers?: Record<string, string>;
  body?: string;
}

export interface JsonAnswer {
  kind: "json";
  body: unknown;
}

/** Accepts the request and never answers until released or left. */
export interface SilentAnswer {
  kind: "silent";
}

export type Answer = StreamAnswer | StatusAnswer | JsonAnswer | SilentAnswer;

export interface FakeOpenAI {
  /** Base URL of the OpenAI-compatible API, e.g. http://127.0.0.1:PORT/v1 */
  url: string;
  requests: RecordedRequest[];
  enqueue(...answers: Answer[]): void;
  /** Answer used when the queue is empty. */
  setFallback(answer: Answer): void;
  /** Answers every `GET .../models` with `answer`, leaving the queue to the other requests. */
  serveModels(answer: Answer): void;
  /** Ends every held or silent answer. */
  release(): void;
  /** Resolves once `count` requests have arrived. */
  waitForRequests(count: number): Promise<void>;
  stop(): Promise<void>;
}

// Builders of the chunks servers send.
export function contentChunk(content: string): string {
  return JSON.stringify({ id: "c1", object: "chat.completion.chunk", choices: [{ index: 0, delta: { content } }] });
}

export function reasoningChunk(text: string, field: "reasoning" | "reasoning_content" = "reasoning_content"): string {
  return JSON.stringify({ id: "c1", choices: [{ index: 0, delta: { [field]: text } }] });
}

export function usageChunk(promptTokens: number, completionTokens: number, totalTokens?: number): string {
  return JSON.stringify({
    id: "c1",
    choices: [],
    usage: {
      prompt_tokens: promptTokens,
      completion_tokens: completionTokens,
      total_tokens: totalTokens ?? promptTokens + completionTokens,
    },
  });
}

export function errorChunk(message: string): string {
  return JSON.stringify({ error: { message, type: "server_error" } });
}

export function finishChunk(): string {
  return JSON.stringify({ id: "c1", choices: [{ index: 0, delta: {}, finish_reason: "stop" }] });
}

/** A streamed reply: each text as its own chunk, then a finish chunk, optional usage and [DONE]. */
export function textStream(texts: string[], usage?: { prompt: number; completion: number }): StreamAnswer {
  const events = texts.map(contentChunk);
  events.push(finishChunk());
  if (usage) events.push(usageChunk(usage.prompt, usage.completion));
  events.push("[DONE]");
  return { kind: "stream", events };
}

/** A model list as servers send it; an entry's `name` is sent only when given. */
export function modelList(entries: { id: string; name?: string }[]): JsonAnswer {
  return {
    kind: "json",
    body: {
      object: "list",
      data: entries.map((entry) => ({ object: "model", created: 0, owned_by: "fake", ...entry })),
    },
  };
}

/** A structured-output answer naming `result`, streamed in two pieces. */
export function choiceStream(result: string): StreamAnswer {
  const text = JSON.stringify({ result });
  const half = Math.floor(text.length / 2);
  return textStream([text.slice(0, half), text.slice(half)], { prompt: 10, completion: 5 });
}

// Tests may fake the global timers; the server keeps real time.
const setTimeoutReal = globalThis.setTimeout.bind(globalThis);

function pause(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeoutReal(resolve, Math.max(0, ms)));
}

export async function startFakeOpenAI(): Promise<FakeOpenAI> {
  const requests: RecordedRequest[] = [];
  const queue: Answer[] = [];
  let fallback: Answer = textStream(["ok"]);
  let modelsAnswer: Answer | undefined;
  const releases = new Set<() => void>();
  const waiters: { count: number; resolve: () => void }[] = [];

  const play = async (answer: Answer, response: ServerResponse, closed: Promise<void>, eventTimes: number[]) => {
    if (answer.kind === "status") {
      response.writeHead(answer.status, { "Content-Type": "application/json", ...answer.headers });
      response.end(answer.body ?? "");
      return;
    }
    if (answer.kind === "json") {
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(JSON.stringify(answer.body));
      return;
    }
    const held = new Promise<void>((resolve) => {
      releases.add(resolve);
      void closed.then(resolve);
    });
    if (answer.kind === "silent") {
      await held;
      response.destroy();
      return;
    }
    response.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
    response.flushHeaders();
    if (answer.raw !== undefined) {
      response.end(answer.raw);
      return;
    }
    const began = performance.now();
    const { events, intervalMs } = answer;
    for (let index = 0; index < events.length;) {
      if (intervalMs) await pause(began + (index + 1) * intervalMs - performance.now());
      if (response.destroyed) return;
      // Every event whose time has come goes in one write: a timer fires at most once a millisecond.
      const due = intervalMs ? Math.floor((performance.now() - began) / intervalMs) : 0;
      const end = Math.min(events.length, Math.max(index + 1, due));
      response.write(
        events
          .slice(index, end)
          .map((data) => `data: ${data}\n\n`)
          .join(""),
      );
      const written = performance.now();
      for (; index < end; index++) eventTimes.push(written);
    }
    if (answer.hold) await held;
    if (!response.destroyed) response.end();
  };

  const handle = (request: IncomingMessage, response: ServerResponse) => {
    const parts: Buffer[] = [];
    request.on("data", (part: Buffer) => parts.push(part));
    request.on("end", () => {
      const body = Buffer.concat(parts).toString("utf8");
      let json: unknown;
      try {
        json = body === "" ? undefined : JSON.parse(body);
      } catch {
        json = undefined;
      }
      const closedByClient = new Promise<void>((resolve) => {
        response.on("close", () => {
          if (!response.writableFinished) resolve();
        });
      });
      const eventTimes: number[] = [];
      requests.push({
        eventTimes,
        method: request.method ?? "",
        path: request.url ?? "",
        headers: request.headers,
        body,
        json,
        closedByClient,
        receivedAt: Date.now(),
      });
      for (const waiter of waiters.filter((w) => requests.length >= w.count)) {
        waiters.splice(waiters.indexOf(waiter), 1);
        waiter.resolve();
      }
      const listsModels = request.method === "GET" && (request.url ?? "").split("?")[0]!.endsWith("/models");
      const answer = (listsModels ? modelsAnswer : undefined) ?? queue.shift() ?? fallback;
      play(answer, response, closedByClient, eventTimes).catch(() => response.destroy());
    });
  };

  const server = createServer(handle);
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/v1`,
    requests,
    enqueue: (...answers) => queue.push(...answers),
    setFallback: (answer) => {
      fallback = answer;
    },
    serveModels: (answer) => {
      modelsAnswer = answer;
    },
    release: () => {
      for (const release of releases) release();
      releases.clear();
    },
    waitForRequests: (count) =>
      requests.length >= count ? Promise.resolve() : new Promise((resolve) => waiters.push({ count, resolve })),
    stop: async () => {
      for (const release of releases) release();
      server.closeAllConnections();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}

import { afterEach, describe, expect, it, vi } from "vitest";
import { startFakeOpenAI, textStream, type Answer } from "../../../tools/fake-openai/server";
import { generateChatCompletion, streamChatCompletion } from "./client";
import { ApiCallError, RetryExhaustedError } from "./errors";
import { postChatCompletion } from "./post";
import { requestedWaitMs, withRetries } from "./retry";
import { collect, modelOn, settings } from "./test-support";
import { useFakeOpenAI } from "../testing/fixture";

const server = useFakeOpenAI();
afterEach(() => vi.useRealTimers());

const realImmediate = () => new Promise<void>((resolve) => setImmediate(resolve));

function unavailable(headers: Record<string, string> = {}): Answer {
  return { kind: "status", status: 503, headers, body: JSON.stringify({ error: { message: "busy" } }) };
}

/**
 * Runs `attempt` through the retries with fake timers and returns the waits between attempts,
 * each found exactly: the next attempt has not started 1 ms before the wait ends and has at
 * its end.
 */
async function measureWaits(answers: Answer[], signal?: AbortSignal): Promise<{ waits: number[]; outcome: unknown }> {
  server.enqueue(...answers);
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  const model = modelOn(server.url);
  let started = 0;
  let settled = 0;
  const attempt = async () => {
    started += 1;
    try {
      return await postChatCompletion(model, { model: "m", messages: [] }, signal);
    } finally {
      settled += 1;
    }
  };
  let done = false;
  let outcome: unknown;
  const run = withRetries(attempt, signal).then(
    (value) => (outcome = value),
    (error: unknown) => (outcome = error),
  );
  void run.finally(() => (done = true));
  const waits: number[] = [];
  while (!done) {
    while (settled < started) await realImmediate();
    await vi.advanceTimersByTimeAsync(0);
    if (done) break;
    const before = started;
    let waited = 0;
    while (started === before && !done) {
      waited += 1;
      await vi.advanceTimersByTimeAsync(1);
      if (waited > 70000) throw new Error("no retry came");
    }
    waits.push(waited);
  }
  await run;
  return { waits, outcome };
}

describe("retries", () => {
  it("waits 2 s and 4 s and gives up after three attempts", async () => {
    const { waits, outcome } = await measureWaits([unavailable(), unavailable(), unavailable()]);
    expect(waits).toEqual([2000, 4000]);
    expect(outcome).toBeInstanceOf(RetryExhaustedError);
    expect((outcome as Error).message).toBe("Failed after 3 attempts. Last error: ApiCallError: busy");
    expect((outcome as RetryExhaustedError).errors).toHaveLength(3);
  });

  it.each([
    ["retry-after 1", { "retry-after": "1" }, 1000],
    ["retry-after 120", { "retry-after": "120" }, 2000],
    ["retry-after-ms 500", { "retry-after-ms": "500" }, 500],
    ["retry-after-ms before retry-after", { "retry-after-ms": "250", "retry-after": "3" }, 250],
    ["retry-after-ms too long", { "retry-after-ms": "60000" }, 2000],
    ["retry-after 0.5", { "retry-after": "0.5" }, 500],
  ])("honours %s", async (_name, headers, wait) => {
    const { waits, outcome } = await measureWaits([unavailable(headers), { kind: "json", body: {} }]);
    expect(waits).toEqual([wait]);
    expect(outcome).toBeInstanceOf(Response);
  });

  it.each([408, 409, 429, 500, 502])("retries status %i", async (status) => {
    const { waits } = await measureWaits([
      { kind: "status", status },
      { kind: "json", body: {} },
    ]);
    expect(waits).toEqual([2000]);
  });

  it("takes the distance of an HTTP date", () => {
    const now = Date.parse("2026-01-01T00:00:00Z");
    expect(requestedWaitMs({ "Retry-After": "Thu, 01 Jan 2026 00:00:03 GMT" }, now)).toBe(3000);
    expect(requestedWaitMs({ "retry-after": "Thu, 01 Jan 2026 00:02:00 GMT" }, now)).toBeUndefined();
    expect(requestedWaitMs({ "retry-after": "-1" }, now)).toBeUndefined();
  });

  it("fails at once on 401 with the server's message", async () => {
    const { waits, outcome } = await measureWaits([
      { kind: "status", status: 401, body: JSON.stringify({ error: { message: "Invalid API key" } }) },
    ]);
    expect(waits).toEqual([]);
    expect(outcome).toBeInstanceOf(ApiCallError);
    expect(outcome).toMatchObject({ message: "Invalid API key", statusCode: 401, isRetryable: false });
  });

  it("names a later failure that is not retried", async () => {
    const { waits, outcome } = await measureWaits([
      unavailable(),
      { kind: "status", status: 400, headers: { "x-a": "b" }, body: "plain text" },
    ]);
    expect(waits).toEqual([2000]);
    expect((outcome as Error).message).toBe(
      "Failed after 2 attempts with non-retryable error: 'ApiCallError: Bad Request'",
    );
  });

  it("ends the wait at a stop without another attempt", async () => {
    server.enqueue(unavailable());
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const stop = new AbortController();
    const before = server.requests.length;
    const events = collect(streamChatCompletion(modelOn(server.url), settings({ abortSignal: stop.signal })));
    await vi.waitFor(() => expect(server.requests.length).toBe(before + 1));
    await vi.advanceTimersByTimeAsync(1000);
    stop.abort();
    expect((await events).map((event) => event.type)).toEqual(["start", "abort"]);
    await vi.advanceTimersByTimeAsync(10000);
    expect(server.requests.length).toBe(before + 1);
  });
});

describe("error answers", () => {
  it.each([
    ["an empty body", "", "Service Unavailable"],
    ["an error object", JSON.stringify({ error: { message: "Slow down", code: 1 } }), "Slow down"],
    ["other JSON", JSON.stringify({ detail: "x" }), "Service Unavailable"],
    ["plain text", "oops", "Service Unavailable"],
  ])("take their message from %s", async (_name, body, message) => {
    server.enqueue({ kind: "status", status: 503, body, headers: { "retry-after-ms": "0" } });
    server.enqueue({ kind: "status", status: 400, body, headers: { "retry-after-ms": "0" } });
    const events = await collect(streamChatCompletion(modelOn(server.url), settings()));
    expect(events.map((event) => event.type)).toEqual(["start", "error"]);
    const failure = (events[1] as { error: Error }).error;
    expect(failure.message).toBe(
      `Failed after 2 attempts with non-retryable error: 'ApiCallError: ${message === "Service Unavailable" ? "Bad Request" : message}'`,
    );
  });

  it("fails at once with the transport's text when nothing answers", async () => {
    const gone = await startFakeOpenAI();
    await gone.stop();
    await expect(generateChatCompletion(modelOn(gone.url), settings())).rejects.toThrow(/^fetch failed$/);
  });

  it("streams after a retry", async () => {
    server.enqueue({ kind: "status", status: 429, headers: { "retry-after-ms": "1" } }, textStream(["hi"]));
    const events = await collect(streamChatCompletion(modelOn(server.url), settings()));
    expect(events.filter((event) => event.type === "text-delta")).toEqual([{ type: "text-delta", text: "hi" }]);
  });
});

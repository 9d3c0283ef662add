import { describe, expect, it } from "vitest";
import { choiceStream, textStream } from "../../../tools/fake-openai/server";
import { useFakeOpenAI } from "../testing/fixture";
import { collect, lastBody, modelOn, settings } from "./test-support";
import { generateChatCompletion, requestChoice, streamChatCompletion } from "./client";
import type { CallSettings, JsonObject, ReasoningLevel } from "./types";

const server = useFakeOpenAI();

async function sentBody(extra: Partial<CallSettings>, reasoning?: ReasoningLevel): Promise<Record<string, unknown>> {
  server.enqueue(textStream(["ok"]));
  const events = await collect(streamChatCompletion(modelOn(server.url, { reasoning }), settings(extra)));
  expect(events.at(-1)?.type).toBe("finish");
  return lastBody(server);
}

describe("request body", () => {
  it.each<[string, Partial<CallSettings>, ReasoningLevel | undefined, string[]]>([
    ["no settings", {}, undefined, ["model", "messages", "stream", "stream_options"]],
    [
      "every setting",
      {
        maxOutputTokens: 300,
        temperature: 0.7,
        topP: 0.9,
        topK: 40,
        frequencyPenalty: 0.1,
        presencePenalty: 0.2,
        seed: 7,
        reasoning: "high",
      },
      "high",
      [
        "model",
        "max_tokens",
        "temperature",
        "top_p",
        "frequency_penalty",
        "presence_penalty",
        "seed",
        "reasoning_effort",
        "messages",
        "stream",
        "stream_options",
      ],
    ],
    [
      "provider options",
      {
        temperature: 0.5,
        providerOptions: {
          top_k: 20,
          user: "u1",
          temperature: 1.5,
          min_p: 0.05,
          textVerbosity: "low",
          strictJsonSchema: true,
          reasoning_effort: "high",
          messages: [],
          tools: [],
          tool_choice: "auto",
          stream: false,
          stream_options: null,
        },
      },
      undefined,
      ["model", "user", "temperature", "top_k", "min_p", "verbosity", "messages", "stream", "stream_options"],
    ],
    ["reasoning none", {}, "none", ["model", "reasoning_effort", "messages", "stream", "stream_options"]],
  ])("sends the members in their order (%s)", async (_name, extra, level, keys) => {
    const body = await sentBody(extra, level);
    expect(Object.keys(body)).toEqual(keys);
  });

  it("fills every member with its value", async () => {
    const body = await sentBody(
      {
        maxOutputTokens: 300,
        temperature: 0.5,
        topK: 40,
        seed: 0,
        messages: [
          { role: "user", content: "a" },
          { role: "assistant", content: "b" },
        ],
        providerOptions: { temperature: 1.5, user: "u1", textVerbosity: "high", custom: { deep: [1, null] } },
      },
      undefined,
    );
    expect(JSON.stringify(body)).toBe(
      JSON.stringify({
        model: "test-model",
        user: "u1",
        max_tokens: 300,
        temperature: 1.5,
        seed: 0,
        custom: { deep: [1, null] },
        verbosity: "high",
        messages: [
          { role: "system", content: "Be brief." },
          { role: "user", content: "a" },
          { role: "assistant", content: "b" },
        ],
        stream: true,
        stream_options: { include_usage: true },
      }),
    );
  });

  it("sends the empty system text and no stream options without usage reporting", async () => {
    server.enqueue(textStream(["ok"]));
    await collect(streamChatCompletion(modelOn(server.url, { includeUsage: false }), settings({ system: "" })));
    expect(lastBody(server)).toEqual({
      model: "test-model",
      messages: [
        { role: "system", content: "" },
        { role: "user", content: "Hi" },
      ],
      stream: true,
    });
  });

  it.each<[ReasoningLevel | undefined, JsonObject, string | undefined]>([
    [undefined, {}, undefined],
    ["provider-default", {}, undefined],
    ["none", {}, "none"],
    ["minimal", {}, "minimal"],
    ["low", {}, "low"],
    ["medium", {}, "medium"],
    ["high", {}, "high"],
    ["xhigh", {}, "xhigh"],
    ["high", { reasoningEffort: "low" }, "low"],
    ["none", { reasoningEffort: "medium" }, "medium"],
    [undefined, { reasoningEffort: "low" }, "low"],
    ["high", { reasoning_effort: "max" }, "high"],
  ])("reasoning %s with provider options %j sends reasoning_effort %s", async (level, providerOptions, sent) => {
    const body = await sentBody({ reasoning: level, providerOptions }, level);
    expect(body.reasoning_effort).toBe(sent);
    expect("reasoning_effort" in body).toBe(sent !== undefined);
  });

  it("never sends top-k given as a setting", async () => {
    const body = await sentBody({ topK: 12 });
    expect(JSON.stringify(body)).not.toContain("top_k");
  });

  it("copies stream members of the provider options into calls that do not stream", async () => {
    server.enqueue({ kind: "json", body: { choices: [{ message: { content: "x" } }] } });
    await generateChatCompletion(modelOn(server.url), settings({ providerOptions: { stream: false, tools: [1] } }));
    expect(Object.keys(lastBody(server))).toEqual(["model", "stream", "messages"]);
  });

  it.each([
    [{}, true],
    [{ strictJsonSchema: false }, false],
    [{ strictJsonSchema: true }, true],
  ])("asks for a structured choice with provider options %j", async (providerOptions, strict) => {
    server.enqueue(choiceStream("Bob"));
    const chosen = await requestChoice(
      modelOn(server.url),
      settings({ temperature: 0.3, seed: 2, providerOptions }),
      ["Bob", "Al"],
      "Pick one.",
    );
    expect(chosen).toBe("Bob");
    const body = lastBody(server);
    expect(Object.keys(body)).toEqual([
      "model",
      "temperature",
      "response_format",
      "seed",
      "messages",
      "stream",
      "stream_options",
    ]);
    expect(JSON.stringify(body.response_format)).toBe(
      JSON.stringify({
        type: "json_schema",
        json_schema: {
          schema: {
            $schema: "http://json-schema.org/draft-07/schema#",
            type: "object",
            properties: { result: { type: "string", enum: ["Bob", "Al"] } },
            required: ["result"],
            additionalProperties: false,
          },
          strict,
          name: "response",
          description: "Pick one.",
        },
      }),
    );
  });
});

describe("address and key", () => {
  it.each([
    ["", "/v1/chat/completions"],
    ["/", "/v1/chat/completions"],
    ["//", "/v1//chat/completions"],
  ])("posts to the base URL with %j appended", async (suffix, path) => {
    server.enqueue(textStream(["ok"]));
    await collect(streamChatCompletion(modelOn(server.url + suffix), settings()));
    expect(server.requests.at(-1)).toMatchObject({ method: "POST", path });
    expect(server.requests.at(-1)!.headers["content-type"]).toBe("application/json");
  });

  it.each([
    ["sk-test", "Bearer sk-test"],
    ["", undefined],
    [undefined, undefined],
  ])("sends the key %j as %j", async (apiKey, header) => {
    server.enqueue(textStream(["ok"]));
    await collect(streamChatCompletion(modelOn(server.url, { apiKey }), settings()));
    expect(server.requests.at(-1)!.headers.authorization).toBe(header);
  });
});

describe("checks before sending", () => {
  it.each<[string, Partial<CallSettings>, string]>([
    ["limit 0", { maxOutputTokens: 0 }, "Invalid argument for parameter maxOutputTokens: maxOutputTokens must be >= 1"],
    [
      "limit 1.5",
      { maxOutputTokens: 1.5 },
      "Invalid argument for parameter maxOutputTokens: maxOutputTokens must be an integer",
    ],
    ["seed 2.5", { seed: 2.5 }, "Invalid argument for parameter seed: seed must be an integer"],
    [
      "temperature text",
      { temperature: "hot" as unknown as number },
      "Invalid argument for parameter temperature: temperature must be a number",
    ],
    ["top-k text", { topK: "many" as unknown as number }, "Invalid argument for parameter topK: topK must be a number"],
    ["no messages", { messages: [] }, "Invalid prompt: messages must not be empty"],
    ["user number", { providerOptions: { user: 5 } }, "invalid openaiCompatible provider options"],
    ["strict text", { providerOptions: { strictJsonSchema: "yes" } }, "invalid openaiCompatible provider options"],
    ["effort number", { providerOptions: { reasoningEffort: 1 } }, "invalid openaiCompatible provider options"],
  ])("%s fails without a request", async (_name, extra, message) => {
    const before = server.requests.length;
    const events = await collect(streamChatCompletion(modelOn(server.url), settings(extra)));
    expect(events.map((event) => event.type)).toEqual(["start", "error"]);
    const failure = events[1] as { error: Error };
    expect(failure.error.message).toBe(message);
    await expect(generateChatCompletion(modelOn(server.url), settings(extra))).rejects.toThrow(message);
    expect(server.requests.length).toBe(before);
  });
});

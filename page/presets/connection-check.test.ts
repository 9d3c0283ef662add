// The connection test against the fake OpenAI-compatible server: what is sent, and the three
// texts the user can read.
import { describe, expect, it, vi } from "vitest";
import type { Answer } from "../../tools/fake-openai/server";
import { useFakeOpenAI } from "@/engine/testing/fixture";
import type { TestedPreset } from "@/engine/connection-test";
import { provideHostedEndpoint } from "@/engine/endpoint";
import { hubEndpoint } from "@/service/hub";
import { checkConnection } from "./connection-check";

const server = useFakeOpenAI();
provideHostedEndpoint(hubEndpoint);

function preset(extra: Partial<TestedPreset> = {}): TestedPreset {
  return {
    generationProvider: "openai-compatible",
    generationServer: `${server.url}/`,
    generationKey: "sk-test",
    generationModel: "tiny-model",
    reasoning: null,
    providerOptions: "",
    ...extra,
  };
}

const completion: Answer = {
  kind: "json",
  body: { id: "c1", choices: [{ message: { role: "assistant", content: "42" }, finish_reason: "length" }] },
};
const unauthorized: Answer = {
  kind: "status",
  status: 401,
  body: JSON.stringify({ error: { message: "Invalid API key", type: "invalid_request_error" } }),
};
const serverError: Answer = { kind: "status", status: 500, headers: { "retry-after-ms": "0" }, body: "" };

describe("connection test", () => {
  it.each<[string, Partial<TestedPreset>, string]>([
    [
      "no reasoning and no options",
      {},
      '{"model":"tiny-model","max_tokens":8,"messages":[{"role":"user","content":"What is the meaning of life?"}]}',
    ],
    [
      "a chosen effort and provider options",
      { reasoning: "low", providerOptions: '{"top_k": 5, "temperature": 0.3}' },
      '{"model":"tiny-model","max_tokens":8,"temperature":0.3,"top_k":5,"reasoning_effort":"low","messages":[{"role":"user","content":"What is the meaning of life?"}]}',
    ],
    [
      "the effort none and options that are no object",
      { reasoning: "none", providerOptions: "123" },
      '{"model":"tiny-model","max_tokens":8,"reasoning_effort":"none","messages":[{"role":"user","content":"What is the meaning of life?"}]}',
    ],
  ])("sends exactly one question with %s", async (_name, extra, body) => {
    server.enqueue(completion);
    const before = server.requests.length;
    expect(await checkConnection(preset(extra))).toEqual({ success: true, text: "Connection to server successful" });
    expect(server.requests.length).toBe(before + 1);
    const request = server.requests.at(-1)!;
    expect([request.method, request.path, request.headers.authorization]).toEqual([
      "POST",
      "/v1/chat/completions",
      "Bearer sk-test",
    ]);
    expect(request.body).toBe(body);
  });

  it("leaves the preset's sampling values and output limit out", async () => {
    server.enqueue(completion);
    const sampled = {
      ...preset(),
      temperature: 1.2,
      seed: 3,
      topP: 0.5,
      maxTokens: 900,
      presencePenalty: 1,
    } as TestedPreset;
    await checkConnection(sampled);
    expect(Object.keys(server.requests.at(-1)!.json as object)).toEqual(["model", "max_tokens", "messages"]);
    expect((server.requests.at(-1)!.json as { max_tokens: number }).max_tokens).toBe(8);
  });

  it("sends no Authorization header without a key", async () => {
    server.enqueue(completion);
    await checkConnection(preset({ generationKey: "" }));
    expect(server.requests.at(-1)!.headers.authorization).toBeUndefined();
  });

  it("words an error answer with the server's message and writes it to the console", async () => {
    const console = vi.spyOn(globalThis.console, "error").mockImplementation(() => undefined);
    server.enqueue(unauthorized);
    const before = server.requests.length;
    expect(await checkConnection(preset())).toEqual({
      success: false,
      text: "Error connecting to server: Invalid API key",
    });
    expect(server.requests.length).toBe(before + 1);
    expect(console).toHaveBeenCalledWith("Invalid API key");
    console.mockRestore();
  });

  it("gives the general text once retries are spent", async () => {
    server.enqueue(serverError, serverError, serverError);
    const before = server.requests.length;
    expect(await checkConnection(preset())).toEqual({ success: false, text: "Unknown error connecting to server" });
    expect(server.requests.length).toBe(before + 3);
  });

  it.each<[string, Partial<TestedPreset>]>([
    ["unparsable provider options", { providerOptions: "abc" }],
    ["a provider option of the wrong kind", { providerOptions: '{"user": 7}' }],
    ["an unreachable server", { generationServer: "http://127.0.0.1:9/v1" }],
    ["a hosted preset while signed out", { generationProvider: "hub" }],
  ])("gives the general text for %s, sending nothing to the server", async (_name, extra) => {
    const before = server.requests.length;
    expect(await checkConnection(preset(extra))).toEqual({
      success: false,
      text: "Unknown error connecting to server",
    });
    expect(server.requests.length).toBe(before);
  });
});

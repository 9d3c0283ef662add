// Shared by the client's tests: a model on the fake server and helpers to read what it got.
import type { FakeOpenAI } from "../../../tools/fake-openai/server";
import { createChatModel } from "./client";
import { reasoningTransform } from "./reasoning";
import type { CallSettings, ChatModel, ChatStreamEvent, ReasoningLevel } from "./types";

export function modelOn(
  baseURL: string,
  options: { apiKey?: string; reasoning?: ReasoningLevel; includeUsage?: boolean } = {},
): ChatModel {
  return createChatModel({
    providerName: "openaiCompatible",
    baseURL,
    apiKey: options.apiKey,
    includeUsage: options.includeUsage ?? true,
    supportsStructuredOutputs: true,
    transformRequestBody: reasoningTransform(options.reasoning),
  })("test-model");
}

export function settings(extra: Partial<CallSettings> = {}): CallSettings {
  return { system: "Be brief.", messages: [{ role: "user", content: "Hi" }], ...extra };
}

export async function collect(events: AsyncIterable<ChatStreamEvent>): Promise<ChatStreamEvent[]> {
  const seen: ChatStreamEvent[] = [];
  for await (const event of events) seen.push(event);
  return seen;
}

export function lastBody(server: FakeOpenAI): Record<string, unknown> {
  return server.requests.at(-1)!.json as Record<string, unknown>;
}

// The OpenAI-compatible chat-completions client: one model description and three calls.
import { completionSchema, shapeProblem, tokenUsage } from "./chunks";
import { InvalidResponseError, NoObjectGeneratedError, isAbortError } from "./errors";
import { postChatCompletion } from "./post";
import { buildRequestBody, type ChoiceFormat } from "./request-body";
import { withRetries } from "./retry";
import { answerEvents } from "./stream";
import type { CallSettings, ChatCompletion, ChatModel, ChatModelOptions, ChatStreamEvent } from "./types";

export function createChatModel(options: ChatModelOptions): (modelId: string) => ChatModel {
  const baseURL = options.baseURL.endsWith("/") ? options.baseURL.slice(0, -1) : options.baseURL;
  return (modelId) => ({ ...options, baseURL, modelId });
}

async function* streamWith(
  model: ChatModel,
  settings: CallSettings,
  choice: ChoiceFormat | undefined,
): AsyncGenerator<ChatStreamEvent> {
  yield { type: "start" };
  const signal = settings.abortSignal;
  let response: Response;
  try {
    const body = buildRequestBody(model, settings, { stream: true, choice });
    response = await withRetries(() => postChatCompletion(model, body, signal), signal);
  } catch (error) {
    yield signal?.aborted || isAbortError(error) ? { type: "abort" } : { type: "error", error };
    return;
  }
  yield { type: "start-step" };
  yield* answerEvents(response, signal);
}

/** A streamed completion; the events are read in order by the caller. */
export function streamChatCompletion(model: ChatModel, settings: CallSettings): AsyncGenerator<ChatStreamEvent> {
  return streamWith(model, settings, undefined);
}

/** A streamed completion whose whole text must name one of `options` as {"result": ...}. */
export async function requestChoice(
  model: ChatModel,
  settings: CallSettings,
  options: string[],
  description: string,
): Promise<string> {
  let text = "";
  for await (const event of streamWith(model, settings, { options, description })) {
    if (event.type === "text-delta") text += event.text;
    if (event.type === "abort")
      throw (
        settings.abortSignal?.reason ?? new NoObjectGeneratedError("No output generated. Check the stream for errors.")
      );
    if (event.type === "error") throw new NoObjectGeneratedError("No output generated. Check the stream for errors.");
  }
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new NoObjectGeneratedError("No object generated: could not parse the response.");
  }
  const result = typeof value === "object" && value !== null ? (value as { result?: unknown }).result : undefined;
  if (typeof result !== "string" || !options.includes(result)) {
    throw new NoObjectGeneratedError("No object generated: response did not match schema.");
  }
  return result;
}

/** A completion read as one JSON answer. */
export async function generateChatCompletion(model: ChatModel, settings: CallSettings): Promise<ChatCompletion> {
  const body = buildRequestBody(model, settings, { stream: false });
  const signal = settings.abortSignal;
  const response = await withRetries(() => postChatCompletion(model, body, signal), signal);
  let value: unknown;
  try {
    value = await response.json();
  } catch (error) {
    if (isAbortError(error)) throw error;
    throw new InvalidResponseError("Invalid JSON response");
  }
  const parsed = completionSchema.safeParse(value);
  if (!parsed.success) throw new InvalidResponseError("Invalid JSON response", { cause: shapeProblem(parsed.error) });
  return {
    text: parsed.data.choices[0]?.message.content ?? "",
    totalUsage: tokenUsage(parsed.data.usage),
  };
}

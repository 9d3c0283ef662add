// What servers send back, as far as the client reads it.
import { z } from "zod";
import type { TokenUsage } from "./types";

const optionalText = z.string().nullish();

const usageSchema = z
  .object({
    prompt_tokens: z.number().nullish(),
    completion_tokens: z.number().nullish(),
    total_tokens: z.number().nullish(),
  })
  .nullish();

export const errorChunkSchema = z.object({
  error: z.object({
    message: z.string(),
    type: z.string().nullish(),
    param: z.unknown().optional(),
    code: z.union([z.string(), z.number()]).nullish(),
  }),
});

export const completionChunkSchema = z.object({
  id: optionalText,
  created: z.number().nullish(),
  model: optionalText,
  choices: z.array(
    z.object({
      delta: z
        .object({
          role: z.enum(["assistant", ""]).nullish(),
          content: optionalText,
          reasoning_content: optionalText,
          reasoning: optionalText,
          tool_calls: z.array(z.unknown()).nullish(),
        })
        .nullish(),
      finish_reason: optionalText,
    }),
  ),
  usage: usageSchema,
});

export const completionSchema = z.object({
  id: optionalText,
  created: z.number().nullish(),
  model: optionalText,
  choices: z.array(
    z.object({
      message: z.object({
        role: z.literal("assistant").nullish(),
        content: optionalText,
        reasoning_content: optionalText,
        reasoning: optionalText,
        tool_calls: z.array(z.unknown()).nullish(),
      }),
      finish_reason: optionalText,
    }),
  ),
  usage: usageSchema,
});

export type CompletionChunk = z.infer<typeof completionChunkSchema>;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const isText = (value: unknown) => value === undefined || value === null || typeof value === "string";

/**
 * The chunk nearly every event is, one choice with a delta of text, checked by hand: the schema
 * costs tens of microseconds a chunk in the page, whose policy keeps it from compiling its checks,
 * and a fast model sends thousands a second. Anything else (usage, tool calls, several choices)
 * is left to the schema: undefined.
 */
export function commonChunk(value: unknown): CompletionChunk | undefined {
  if (!isRecord(value) || !isText(value.id) || !isText(value.model)) return undefined;
  if (!(value.created === undefined || value.created === null || typeof value.created === "number")) return undefined;
  if (value.usage !== undefined && value.usage !== null) return undefined;
  const { choices } = value;
  if (!Array.isArray(choices) || choices.length !== 1) return undefined;
  const [choice] = choices as unknown[];
  if (!isRecord(choice) || !isText(choice.finish_reason)) return undefined;
  const { delta } = choice;
  if (delta !== undefined && delta !== null) {
    if (
      !isRecord(delta) ||
      !(delta.role === undefined || delta.role === null || delta.role === "assistant" || delta.role === "")
    )
      return undefined;
    if (!isText(delta.content) || !isText(delta.reasoning_content) || !isText(delta.reasoning)) return undefined;
    if (delta.tool_calls !== undefined && delta.tool_calls !== null) return undefined;
  }
  return value as CompletionChunk;
}
export type ServerUsage = z.infer<typeof usageSchema>;

export const noUsage: TokenUsage = { inputTokens: undefined, outputTokens: undefined, totalTokens: undefined };

/** The server's own total is not trusted: some count cached or reasoning tokens differently. */
export function tokenUsage(usage: ServerUsage): TokenUsage {
  if (usage === undefined || usage === null) return noUsage;
  const inputTokens = usage.prompt_tokens ?? 0;
  const outputTokens = usage.completion_tokens ?? 0;
  return { inputTokens, outputTokens, totalTokens: inputTokens + outputTokens };
}

/** One readable line for a value that has the wrong shape. */
export function shapeProblem(error: z.ZodError): string {
  return error.issues
    .map((issue) => (issue.path.length ? `${issue.path.join(".")}: ${issue.message}` : issue.message))
    .join("; ");
}

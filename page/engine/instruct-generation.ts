// Fills one assistant message of an instruct chat with a reply streamed from the server: the
// chat's system prompt and its whole history go out as they are stored.
import type { InstructChat, GenerationPreset } from "@/data/records";
import { CoalescedSaves } from "./coalesced-saves";
import { streamChatCompletion } from "./openai/client";
import { isAbortError } from "./openai/errors";
import type { PromptMessage } from "./openai/types";
import { presetChatModel, presetProviderOptions, presetSampling } from "./preset-call";

export interface InstructGenerationContext {
  chat: InstructChat;
  preset: GenerationPreset;
  /** The stop handle of the flow that asked for this generation. */
  stop: AbortSignal;
  saveChat(): Promise<void>;
}

function eventFailure(error: unknown): Error {
  if (error instanceof Error) return error;
  if (typeof error === "string") return new Error(error);
  return new Error("Generation failed");
}

/** Every other message with text, in chat order and stored roles; later messages included. */
export function instructHistory(chat: InstructChat, messageId: string): PromptMessage[] {
  return chat.messages
    .filter((message) => message.id !== messageId && message.content !== "")
    .map((message) => ({ role: message.role, content: message.content }));
}

const seconds = (since: number) => (Date.now() - since) / 1000;

export async function generateInstructMessage(context: InstructGenerationContext, messageId: string): Promise<void> {
  const { chat, preset } = context;
  const message = chat.messages.find((candidate) => candidate.id === messageId);
  if (!message) throw new Error("Message not found");
  const history = instructHistory(chat, messageId);
  message.meta ??= { createdAt: Date.now(), model: preset.generationModel, timeTaken: 0 };
  const meta = message.meta;
  const started = Date.now();
  // The request stops at the user's stop and at a save that fails.
  const request = new AbortController();
  const onStop = () => request.abort();
  context.stop.addEventListener("abort", onStop, { once: true });
  if (context.stop.aborted) request.abort();
  const saves = new CoalescedSaves(context.saveChat, () => request.abort());
  try {
    const model = await presetChatModel(preset);
    const events = streamChatCompletion(model, {
      system: chat.systemPrompt,
      messages: history,
      ...presetSampling(preset),
      abortSignal: request.signal,
      providerOptions: presetProviderOptions(preset),
    });
    let reasoning = "";
    let text = "";
    for await (const event of events) {
      switch (event.type) {
        case "reasoning-delta":
          reasoning += event.text;
          message.reasoning = reasoning.trim();
          meta.reasoningTimeTaken = seconds(started);
          break;
        case "text-delta":
          text += event.text;
          message.content = text.trim();
          meta.timeTaken = seconds(started);
          break;
        case "finish":
          chat.totalTokens = event.totalUsage.totalTokens ?? 0;
          break;
        case "error":
          await saves.flush().catch(() => undefined);
          throw eventFailure(event.error);
      }
      saves.request();
    }
    await saves.flush();
  } catch (error) {
    if (!isAbortError(error)) throw error;
  } finally {
    context.stop.removeEventListener("abort", onStop);
  }
}

// Fills one assistant message of an instruct chat with a reply streamed from the server: the
// chat's system prompt and its whole history go out as they are stored.
import { toRaw } from "vue";
import type { InstructChat, GenerationPreset } from "@/data/records";
import type { PromptMessage } from "./openai/types";
import { storedSize } from "./stored-size";
import { streamReply } from "./stream-reply";

export interface InstructGenerationContext {
  chat: InstructChat;
  preset: GenerationPreset;
  /** The stop handle of the flow that asked for this generation. */
  stop: AbortSignal;
  /** Writes one message, with the chat's token count. */
  saveMessage(id: string): Promise<void>;
  /** The write that stores the message, when it runs beside the request. */
  written?: Promise<void>;
}

/** Every other message with text, in chat order and stored roles; later messages included. */
export function instructHistory(chat: InstructChat, messageId: string): PromptMessage[] {
  return chat.messages
    .filter((message) => message.id !== messageId && message.content !== "")
    .map((message) => ({ role: message.role, content: message.content }));
}

export async function generateInstructMessage(context: InstructGenerationContext, messageId: string): Promise<void> {
  const { chat, preset } = context;
  const message = chat.messages.find((candidate) => candidate.id === messageId);
  if (!message) throw new Error("Message not found");
  const history = instructHistory(chat, messageId);
  message.meta ??= { createdAt: Date.now(), model: preset.generationModel, timeTaken: 0 };
  await streamReply({
    preset,
    system: chat.systemPrompt,
    messages: history,
    stop: context.stop,
    saveReply: () => context.saveMessage(messageId),
    written: context.written,
    rowBytes: storedSize(toRaw(chat.messages)),
    message,
    meta: message.meta,
    finish: (usage) => {
      chat.totalTokens = usage.totalTokens ?? 0;
    },
  });
}

// The instruct-chat file: one whole chat as JSON, written by Export and read by Import.
import { z } from "zod";
import { JSON_DEPTH_LIMIT, nestsTooDeeply } from "@/data/json-depth";
import { randomId } from "@/data/random-id";
import type { InstructChat, NewInstructChat } from "@/data/records";
import { fileNamePart } from "./file-names";

export const defaultSystemPrompt = "You are a helpful assistant.";

/** The file's text: the record's members in a fixed order, indented by two blanks. */
export function instructChatFileText(chat: InstructChat): string {
  const file = {
    id: chat.id,
    lastUpdate: chat.lastUpdate,
    name: chat.name,
    systemPrompt: chat.systemPrompt,
    createDate: chat.createDate,
    archived: chat.archived ?? false,
    totalTokens: chat.totalTokens,
    messages: chat.messages,
  };
  return JSON.stringify(file, null, 2);
}

/** "instruct_chat_<name>_<ISO time>.json"; the time keeps its colons. */
export function instructChatFileName(name: string, now: Date = new Date()): string {
  return `instruct_chat_${fileNamePart(name)}_${now.toISOString()}.json`;
}

const messageVersions = z.object({ activeIndex: z.number(), alternatives: z.array(z.unknown()) });

// The shown version sits at activeIndex among the alternatives, so it runs from 0 to their count;
// messages of another shape are left to the store, which names what is wrong with them.
const versionsInRange = z.array(z.unknown()).superRefine((messages, context) => {
  messages.forEach((message, at) => {
    const versions = messageVersions.safeParse(message);
    if (!versions.success) return;
    const { activeIndex, alternatives } = versions.data;
    if (Number.isInteger(activeIndex) && activeIndex >= 0 && activeIndex <= alternatives.length) return;
    context.addIssue({
      code: "custom",
      path: [at, "activeIndex"],
      input: activeIndex,
      message: `activeIndex must be a whole number from 0 to ${alternatives.length}`,
    });
  });
});

/**
 * The record an imported file makes: a new id, not archived, and only the five members that an
 * instruct chat is made of; everything else in the file is ignored. The store validates it.
 */
export function instructChatFromFile(text: string, now: number = Date.now()): NewInstructChat {
  const file: unknown = JSON.parse(text);
  if (nestsTooDeeply(file)) throw new Error(`The file nests its values more than ${JSON_DEPTH_LIMIT} levels deep`);
  const member = (key: string): unknown =>
    typeof file === "object" && file !== null && !Array.isArray(file)
      ? (file as Record<string, unknown>)[key]
      : undefined;
  const systemPrompt = member("systemPrompt");
  const createDate = member("createDate");
  const messages = member("messages");
  if (Array.isArray(messages)) versionsInRange.parse(messages);
  return {
    id: randomId(),
    name: member("name") as string,
    systemPrompt: systemPrompt !== undefined && systemPrompt !== "" ? (systemPrompt as string) : defaultSystemPrompt,
    createDate: createDate !== undefined && createDate !== 0 ? (createDate as number) : now,
    archived: false,
    messages: messages as NewInstructChat["messages"],
    totalTokens: member("totalTokens") as number | undefined,
  };
}

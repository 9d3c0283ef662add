// The instruct-chat file: one whole chat as JSON, written by Export and read by Import.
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

/**
 * The record an imported file makes: a new id, not archived, and only the five members that an
 * instruct chat is made of; everything else in the file is ignored. The store validates it.
 */
export function instructChatFromFile(text: string, now: number = Date.now()): NewInstructChat {
  const file: unknown = JSON.parse(text);
  const member = (key: string): unknown =>
    typeof file === "object" && file !== null && !Array.isArray(file)
      ? (file as Record<string, unknown>)[key]
      : undefined;
  const systemPrompt = member("systemPrompt");
  const createDate = member("createDate");
  return {
    id: randomId(),
    name: member("name") as string,
    systemPrompt: systemPrompt !== undefined && systemPrompt !== "" ? (systemPrompt as string) : defaultSystemPrompt,
    createDate: createDate !== undefined && createDate !== 0 ? (createDate as number) : now,
    archived: false,
    messages: member("messages") as NewInstructChat["messages"],
    totalTokens: member("totalTokens") as number | undefined,
  };
}

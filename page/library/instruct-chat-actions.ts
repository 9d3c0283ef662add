// What the instruct-chat library does to one chat, and its file import and export.
import { logger } from "@/data/logger";
import { prefixedFailureText } from "@/toolkit/error-text";
import { randomId } from "@/data/random-id";
import { instructChatsRepository } from "@/data/repository";
import { open, save } from "@/shell/dialog";
import { readTextFile, writeTextFile } from "@/shell/fs";
import {
  defaultSystemPrompt,
  instructChatFileName,
  instructChatFileText,
  instructChatFromFile,
} from "./instruct-chat-file";

const jsonFilter = [{ name: "JSON", extensions: ["json"] }];

/** A new empty chat named by the local date and time; answers its id. */
export async function newInstructChat(): Promise<string> {
  const id = randomId();
  await instructChatsRepository.create({
    id,
    name: new Date().toLocaleString(),
    systemPrompt: defaultSystemPrompt,
    createDate: Date.now(),
    archived: false,
    messages: [],
  });
  return id;
}

export async function renameInstructChat(id: string, name: string): Promise<void> {
  await instructChatsRepository.updateFields(id, { name });
}

export async function duplicateInstructChat(id: string): Promise<string> {
  const { id: _id, lastUpdate: _lastUpdate, ...chat } = await instructChatsRepository.get(id);
  return instructChatsRepository.create({ ...chat, createDate: Date.now() });
}

export async function setInstructChatArchived(id: string, archived: boolean): Promise<void> {
  await instructChatsRepository.updateFields(id, { archived });
}

export function deleteInstructChat(id: string): Promise<void> {
  return instructChatsRepository.delete(id);
}

export type FileOutcome = "done" | "cancelled";

/**
 * Reads the chat, asks where to save it and writes the file. A failure of the dialog or the
 * write is logged and rethrown with its "Export failed: " text; a failure to read the chat is
 * rethrown as it is.
 */
export async function exportInstructChat(id: string): Promise<FileOutcome> {
  const chat = await instructChatsRepository.get(id);
  try {
    const path = await save({ defaultPath: instructChatFileName(chat.name), filters: jsonFilter });
    if (path === null) return "cancelled";
    await writeTextFile(path, instructChatFileText(chat));
    return "done";
  } catch (failure) {
    logger.error(failure);
    throw new Error(prefixedFailureText("Export failed: ", failure), { cause: failure });
  }
}

/** Asks for a file and creates a chat from it under a new id; nothing is written on a failure. */
export async function importInstructChat(): Promise<FileOutcome> {
  try {
    const path = await open({ multiple: false, directory: false, filters: jsonFilter });
    if (path === null) return "cancelled";
    await instructChatsRepository.create(instructChatFromFile(await readTextFile(path)));
    return "done";
  } catch (failure) {
    logger.error(failure);
    throw new Error(prefixedFailureText("Import failed: ", failure), { cause: failure });
  }
}

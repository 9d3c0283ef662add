// What the role-play chat library does to one chat. A copy reads the whole record; a change of
// one field writes that field alone, so it never drops the messages that the list does not load.
import { chatsRepository } from "@/data/repository";

/** A copy under a new id, created now: name, messages with their ids, archived flag and tokens kept. */
export async function duplicateChat(id: string): Promise<string> {
  const { id: _id, lastUpdate: _lastUpdate, ...chat } = await chatsRepository.get(id);
  return chatsRepository.create({ ...chat, createDate: Date.now() });
}

export async function setChatArchived(id: string, archived: boolean): Promise<void> {
  await chatsRepository.updateFields(id, { archived });
}

export function deleteChat(id: string): Promise<void> {
  return chatsRepository.delete(id);
}

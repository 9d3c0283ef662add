// Creating and changing a role-play chat's cast, lore and instruction.
import type { ListedCharacter } from "@/data/lists";
import type { Chat, LoreAttachment, LoreBook } from "@/data/records";
import { chatsRepository } from "@/data/repository";
import { buildGreetingMessages } from "@/engine/greetings";

export interface ChatSelection {
  characters: ListedCharacter[];
  books: LoreBook[];
  /** Switched-off entry ids by lore-book id. */
  disabled: Record<string, string[]>;
}

export function byName(characters: readonly ListedCharacter[]): ListedCharacter[] {
  return [...characters].sort((a, b) => a.name.localeCompare(b.name));
}

/** The edit screen's selection: the chat's characters in name order, its books in table order. */
export function selectionOf(
  chat: Chat,
  sortedCharacters: readonly ListedCharacter[],
  books: readonly LoreBook[],
): ChatSelection {
  const attached = new Map(chat.lore.map((attachment) => [attachment.id, attachment.disabledEntries]));
  return {
    characters: sortedCharacters.filter((character) => chat.characters.includes(character.id)),
    books: books.filter((book) => attached.has(book.id)),
    disabled: Object.fromEntries(attached),
  };
}

function attachments(selection: ChatSelection): LoreAttachment[] {
  return selection.books.map((book) => ({ id: book.id, disabledEntries: selection.disabled[book.id] ?? [] }));
}

/** The chat's own fields that its screens edit in a form. */
export type ChatForm = Pick<Chat, "name" | "instruction" | "userCharacter">;

/** Creates the chat with its characters' greetings as the opening messages; answers its id. */
export async function createChat(form: ChatForm, selection: ChatSelection): Promise<string> {
  const messages = await buildGreetingMessages(selection.characters, form.userCharacter || undefined);
  return chatsRepository.create({
    name: form.name,
    userCharacter: form.userCharacter,
    characters: selection.characters.map((character) => character.id),
    lore: attachments(selection),
    instruction: form.instruction,
    createDate: Date.now(),
    messages,
    archived: false,
  });
}

/** Writes the edited chat with the selection; its messages stay as they are. */
export function updateChat(chat: Chat, selection: ChatSelection): Promise<void> {
  return chatsRepository.update(chat.id, {
    ...chat,
    characters: selection.characters.map((character) => character.id),
    lore: attachments(selection),
  });
}

/** Writes the chat as edited so far, without any message summary. */
export function clearSummaries(chat: Chat): Promise<void> {
  const messages = chat.messages.map(({ summary: _summary, ...message }) => message);
  return chatsRepository.update(chat.id, { ...chat, messages });
}

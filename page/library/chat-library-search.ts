// The role-play chat library's titles and search: a chat is found by its name and the names of
// its characters, the user character among them.
import type { ListedCharacter, ListedChat } from "@/data/lists";

export type CharacterLookup = ReadonlyMap<string, Pick<ListedCharacter, "name">>;

/** The chat's name, or its characters' names when it has none; "Unknown" for a deleted one. */
export function chatTitle(chat: Pick<ListedChat, "name" | "characters">, lookup: CharacterLookup): string {
  if (chat.name) return chat.name;
  return chat.characters.map((id) => lookup.get(id)?.name ?? "Unknown").join(" ");
}

/** The chats whose name and character names, joined by blanks, contain the trimmed search text. */
export function searchChats<T extends Pick<ListedChat, "name" | "characters">>(
  chats: readonly T[],
  search: string,
  lookup: CharacterLookup,
): T[] {
  const wanted = search.trim().toLocaleLowerCase();
  if (wanted === "") return [...chats];
  return chats.filter((chat) => {
    const names = chat.characters.map((id) => lookup.get(id)?.name ?? "");
    return [chat.name, ...names].join(" ").toLocaleLowerCase().includes(wanted);
  });
}

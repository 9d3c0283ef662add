// Named queries of the character and lore screens.
import { db } from "./database";
import type { Character, LoreBook } from "./records";
import { characters, lore } from "./schema";

/** A character as the list shows it: every field but the avatar, which the list never reads. */
export type CharacterSummary = Omit<Character, "avatar">;

/** Every character without its avatar, in the table's own order. */
export function characterSummaries(): Promise<CharacterSummary[]> {
  return db
    .select({
      id: characters.id,
      lastUpdate: characters.lastUpdate,
      name: characters.name,
      definition: characters.definition,
      greetings: characters.greetings,
      tagline: characters.tagline,
      creatorNotes: characters.creatorNotes,
    })
    .from(characters);
}

/** Every lore book with its entries, in the table's own order. */
export function loreBooks(): Promise<LoreBook[]> {
  return db.select().from(lore);
}

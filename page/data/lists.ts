// Named queries that screens read. Screens never hold SQL: they call these, and a failure
// reaches them with the SQL service's own text.
import { asc, getTableColumns, inArray, isNotNull, sql } from "drizzle-orm";
import type { SQLiteColumn } from "drizzle-orm/sqlite-core";
import { database } from "./database";
import { db } from "./query-builder";
import type { Character, Chat, InstructChat, LoreBook } from "./records";
import { characters, chats, instructChats, lore } from "./schema";

// The table's own order, stated: a plain scan may be served in key order from the primary-key index.
const tableOrder = sql`rowid`;

/** A listed character: every field but the avatar, which cards show as a cached thumbnail. */
export type ListedCharacter = Omit<Character, "avatar">;

const { avatar: _avatar, ...characterColumns } = getTableColumns(characters);

export function characterList(): Promise<ListedCharacter[]> {
  return db.select(characterColumns).from(characters).orderBy(tableOrder);
}

/** A character as the character list shows it: its card's text is the tagline, or the definition without one. */
export interface CharacterCardRow {
  id: string;
  name: string;
  lastUpdate: number;
  blurb: string;
}

const cardColumns =
  "id, name, last_update AS lastUpdate, CASE WHEN tagline = '' THEN definition ELSE tagline END AS blurb FROM characters";

/** The character list's cards in the table's order, with only what they show and sort by. */
export function characterCards(): Promise<CharacterCardRow[]> {
  return database.select<CharacterCardRow>(`SELECT ${cardColumns} ORDER BY rowid`);
}

/**
 * The cards of the `count` characters updated last, ties in the table's order: the list's first
 * screen, drawn before the whole list is read.
 */
export function newestCharacterCards(count: number): Promise<CharacterCardRow[]> {
  return database.select<CharacterCardRow>(`SELECT ${cardColumns} ORDER BY last_update DESC, rowid LIMIT ?`, [count]);
}

/** The characters of these ids without avatars, in ascending order of id (a chat's cast). */
export async function charactersByIds(ids: readonly string[]): Promise<ListedCharacter[]> {
  if (ids.length === 0) return [];
  return db
    .select(characterColumns)
    .from(characters)
    .where(inArray(characters.id, [...ids]))
    .orderBy(asc(characters.id));
}

/** Every character that has an avatar (the thumbnail rebuild). */
export function charactersWithAvatars(): Promise<Character[]> {
  return db.select().from(characters).where(isNotNull(characters.avatar));
}

export function loreList(): Promise<LoreBook[]> {
  return db.select().from(lore).orderBy(tableOrder);
}

/** The lore books of these ids, in ascending order of id (a chat's lore). */
export async function loreBooksByIds(ids: readonly string[]): Promise<LoreBook[]> {
  if (ids.length === 0) return [];
  return db
    .select()
    .from(lore)
    .where(inArray(lore.id, [...ids]))
    .orderBy(asc(lore.id));
}

/** A listed role-play chat: every field but the messages, and how many messages it holds. */
export type ListedChat = Omit<Chat, "messages"> & { messageCount: number };

const { messages: _messages, ...chatColumns } = getTableColumns(chats);

// A chat row whose list columns hold JSON lists; `json_type` fails the whole statement on text
// that is no JSON, so `json_valid` guards it.
const isJsonList = (column: SQLiteColumn) =>
  sql`CASE WHEN json_valid(${column}) THEN json_type(${column}) = 'array' ELSE 0 END`;
const readableChat = sql`(${isJsonList(chats.characters)} AND ${isJsonList(chats.lore)} AND ${isJsonList(chats.messages)})`;

/** The chats that can be read; one whose stored lists cannot be read is left to `unreadableChats`. */
export function chatList(): Promise<ListedChat[]> {
  return db
    .select({ ...chatColumns, messageCount: sql<number>`json_array_length(${chats.messages})` })
    .from(chats)
    .where(readableChat)
    .orderBy(tableOrder);
}

/** Chats whose stored lists cannot be read, by id and name, for the list to name them. */
export function unreadableChats(): Promise<{ id: string; name: string }[]> {
  return db
    .select({ id: chats.id, name: chats.name })
    .from(chats)
    .where(sql`NOT ${readableChat}`)
    .orderBy(tableOrder);
}

/** Instruct chats are listed whole, messages included: their files are exported from the list. */
export function instructChatList(): Promise<InstructChat[]> {
  return db.select().from(instructChats).orderBy(tableOrder);
}

// A long chat read in two steps: the record with its newest messages, enough to show the chat,
// then the older ones. Reading and parsing megabytes of messages would otherwise hold the first
// screen back.
import { eq, getTableColumns, sql } from "drizzle-orm";
import { db } from "./query-builder";
import type { Chat, ChatMessage, InstructChat, InstructMessage } from "./records";
import { chats, instructChats } from "./schema";

// Both kinds of chat keep their messages as one JSON list in a `messages` column.
type MessageTable = typeof chats;

async function withNewest(
  table: MessageTable,
  itemName: string,
  id: string,
  count: number,
): Promise<{ fields: Record<string, unknown>; messages: unknown[]; more: boolean }> {
  const { messages: messagesColumn, ...otherColumns } = getTableColumns(table);
  // One json_extract with many paths answers a list, and SQLite parses the stored list once: the
  // message before the newest ones (null when there is none), the newest ones (null before the
  // first message), and one past the end, which keeps it a list however few paths there are.
  const paths = [`$[#-${count + 1}]`, ...Array.from({ length: count }, (_, k) => `$[#-${count - k}]`), "$[#]"];
  const [row] = await db
    .select({
      ...otherColumns,
      newest: sql<string>`json_extract(${messagesColumn}, ${sql.join(
        paths.map((path) => sql`${path}`),
        sql`, `,
      )})`,
    })
    .from(table)
    .where(eq(table.id, id));
  if (!row) throw new Error(`${itemName} not found`);
  const { newest, ...fields } = row;
  const [before, ...found] = JSON.parse(newest) as unknown[];
  return { fields, messages: found.filter((message) => message !== null), more: before !== null };
}

async function olderThanNewest(table: MessageTable, itemName: string, id: string, count: number): Promise<unknown[]> {
  const [row] = await db.select({ messages: table.messages }).from(table).where(eq(table.id, id));
  if (!row) throw new Error(`${itemName} not found`);
  return row.messages.slice(0, Math.max(0, row.messages.length - count));
}

// The instruct table's columns are read through the same code; its rows hold instruct messages.
const instructTable = instructChats as unknown as MessageTable;

/** The stored chat with only its newest `count` messages, and whether it holds older ones. */
export async function chatWithNewest(id: string, count: number): Promise<{ chat: Chat; more: boolean }> {
  const { fields, messages, more } = await withNewest(chats, "Chat", id, count);
  return { chat: { ...fields, messages } as Chat, more };
}

/** The stored chat's messages before its newest `count`. */
export async function olderMessages(id: string, count: number): Promise<ChatMessage[]> {
  return (await olderThanNewest(chats, "Chat", id, count)) as ChatMessage[];
}

/** The stored instruct chat with only its newest `count` messages, and whether it holds older ones. */
export async function instructChatWithNewest(
  id: string,
  count: number,
): Promise<{ chat: InstructChat; more: boolean }> {
  const { fields, messages, more } = await withNewest(instructTable, "Instruct chat", id, count);
  return { chat: { ...fields, messages } as InstructChat, more };
}

/** The stored instruct chat's messages before its newest `count`. */
export async function olderInstructMessages(id: string, count: number): Promise<InstructMessage[]> {
  return (await olderThanNewest(instructTable, "Instruct chat", id, count)) as InstructMessage[];
}

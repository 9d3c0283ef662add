// A long chat read in two steps: the record with its newest messages, enough to show the chat,
// then the older ones. Reading and parsing megabytes of messages would otherwise hold the first
// screen back.
import { eq, getTableColumns, sql } from "drizzle-orm";
import { db } from "./query-builder";
import type { Chat, ChatMessage } from "./records";
import { chats } from "./schema";

const { messages: messagesColumn, ...otherColumns } = getTableColumns(chats);

/** The stored chat with only its newest `count` messages, and whether it holds older ones. */
export async function chatWithNewest(id: string, count: number): Promise<{ chat: Chat; more: boolean }> {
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
    .from(chats)
    .where(eq(chats.id, id));
  if (!row) throw new Error("Chat not found");
  const { newest, ...fields } = row;
  const [before, ...found] = JSON.parse(newest) as (ChatMessage | null)[];
  const messages = found.filter((message) => message !== null);
  return { chat: { ...fields, messages }, more: before !== null };
}

/** The stored chat's messages before its newest `count`. */
export async function olderMessages(id: string, count: number): Promise<ChatMessage[]> {
  const [row] = await db.select({ messages: messagesColumn }).from(chats).where(eq(chats.id, id));
  if (!row) throw new Error("Chat not found");
  return row.messages.slice(0, Math.max(0, row.messages.length - count));
}

// Writes one message of a stored chat in place, or appends it. A whole-chat save of a long chat
// validates, serialises and sends megabytes on the page's main thread; a new message or a reply
// that streams into one needs only that message sent. The row ends up exactly as a whole save of
// the same chat would leave it: the message is validated and serialised as the whole save does
// it, and SQLite's JSON functions copy every other message's text unchanged.
import { database } from "./database";
import {
  chatMessageSchema,
  chatsInsertSchema,
  instructMessageSchema,
  type ChatMessage,
  type InstructMessage,
} from "./records";

// Fixed texts only: the table is chosen by the caller's kind, never from a value.
function updateStatement(table: "chats" | "instruct_chats"): string {
  return (
    `UPDATE ${table} SET messages = json_set(messages, '$[' || ?1 || ']', json(?2)), last_update = ?3, total_tokens = coalesce(?6, total_tokens) ` +
    `WHERE id = ?4 AND (json_extract(messages, '$[' || ?1 || '].id') = ?5 OR json_array_length(messages) = ?1)`
  );
}

const statements = { chat: updateStatement("chats"), instruct: updateStatement("instruct_chats") };

// Appends `count` messages in one write; fixed texts for each count as for the table.
function appendStatement(table: "chats" | "instruct_chats", count: number): string {
  const paths = Array.from({ length: count }, (_, k) => `'$[' || (?1 + ${k}) || ']', json(?${k + 5})`).join(", ");
  return (
    `UPDATE ${table} SET messages = json_set(messages, ${paths}), last_update = ?2, total_tokens = coalesce(?4, total_tokens) ` +
    `WHERE id = ?3 AND json_array_length(messages) = ?1`
  );
}

/** The message at `position` of the chat, its token count, and the chat's time, which becomes now. */
export interface MessageSave<Message> {
  chatId: string;
  position: number;
  message: Message;
  /** Left as stored when absent, as a whole save leaves it. */
  totalTokens?: number;
}

/**
 * Writes the message over the stored one with its id at `position`, or appends it when the stored
 * chat has `position` messages. Answers false, writing nothing, when neither holds.
 */
async function saveMessage(kind: keyof typeof statements, save: MessageSave<object>): Promise<boolean> {
  const schema = kind === "chat" ? chatMessageSchema : instructMessageSchema;
  const valid = schema.parse(save.message);
  const totalTokens = chatsInsertSchema.shape.totalTokens.parse(save.totalTokens) ?? null;
  const [changed] = await database.execute(statements[kind], [
    save.position,
    JSON.stringify(valid),
    Date.now(),
    save.chatId,
    valid.id,
    totalTokens,
  ]);
  return changed > 0;
}

/** Messages that follow the last of a stored chat that has `position` of them. */
export interface MessagesAppend<Message> {
  chatId: string;
  position: number;
  messages: Message[];
  totalTokens?: number;
}

/**
 * Appends the messages to the stored chat in one write, as a whole save of the chat with them
 * would. Answers false, writing nothing, when the stored chat does not have `position` messages.
 */
async function appendMessages(kind: keyof typeof statements, append: MessagesAppend<object>): Promise<boolean> {
  const schema = kind === "chat" ? chatMessageSchema : instructMessageSchema;
  const texts = append.messages.map((message) => JSON.stringify(schema.parse(message)));
  const totalTokens = chatsInsertSchema.shape.totalTokens.parse(append.totalTokens) ?? null;
  const table = kind === "chat" ? "chats" : "instruct_chats";
  const [changed] = await database.execute(appendStatement(table, texts.length), [
    append.position,
    Date.now(),
    append.chatId,
    totalTokens,
    ...texts,
  ]);
  return changed > 0;
}

export const saveChatMessage = (save: MessageSave<ChatMessage>): Promise<boolean> => saveMessage("chat", save);

export const saveInstructMessage = (save: MessageSave<InstructMessage>): Promise<boolean> =>
  saveMessage("instruct", save);

export const appendChatMessages = (append: MessagesAppend<ChatMessage>): Promise<boolean> =>
  appendMessages("chat", append);

export const appendInstructMessages = (append: MessagesAppend<InstructMessage>): Promise<boolean> =>
  appendMessages("instruct", append);

// The six tables as the query builder sees them. Columns are named by their fields in snake_case.
// `generation_presets.generation_key` is left out on purpose: keys live in the credential store,
// so list queries never see one.
import { integer, real, sqliteTable, text } from "drizzle-orm/sqlite-core";
import type { ChatMessage, InstructMessage, LoreAttachment, LoreEntry, PresetReasoning } from "./record-parts";

const recordColumns = () => ({
  id: text().primaryKey().notNull(),
  lastUpdate: integer().notNull(),
});

export const characters = sqliteTable("characters", {
  ...recordColumns(),
  name: text().notNull(),
  definition: text().notNull(),
  greetings: text({ mode: "json" }).$type<string[]>().notNull(),
  tagline: text().notNull(),
  creatorNotes: text(),
  avatar: text(),
});

export const lore = sqliteTable("lore", {
  ...recordColumns(),
  name: text().notNull(),
  entries: text({ mode: "json" }).$type<LoreEntry[]>().notNull(),
});

export const chats = sqliteTable("chats", {
  ...recordColumns(),
  name: text().notNull(),
  userCharacter: text().notNull(),
  characters: text({ mode: "json" }).$type<string[]>().notNull(),
  lore: text({ mode: "json" }).$type<LoreAttachment[]>().notNull(),
  instruction: text(),
  createDate: integer().notNull(),
  messages: text({ mode: "json" }).$type<ChatMessage[]>().notNull(),
  archived: integer({ mode: "boolean" }).notNull(),
  totalTokens: integer().notNull(),
});

export const instructChats = sqliteTable("instruct_chats", {
  ...recordColumns(),
  name: text().notNull(),
  systemPrompt: text().notNull(),
  createDate: integer().notNull(),
  archived: integer({ mode: "boolean" }).notNull(),
  totalTokens: integer().notNull(),
  messages: text({ mode: "json" }).$type<InstructMessage[]>().notNull(),
});

export const templates = sqliteTable("templates", {
  ...recordColumns(),
  name: text().notNull(),
  systemPrompt: text().notNull(),
  template: text().notNull(),
});

export const generationPresets = sqliteTable("generation_presets", {
  ...recordColumns(),
  name: text().notNull(),
  generationProvider: text().notNull(),
  generationServer: text().notNull(),
  generationModel: text().notNull(),
  providerOptions: text(),
  reasoning: text().$type<PresetReasoning>(),
  maxTokens: integer(),
  temperature: real(),
  seed: integer(),
  topK: real(),
  topP: real(),
  minP: real(),
  frequencyPenalty: real(),
  presencePenalty: real(),
});

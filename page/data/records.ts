// Record shapes and the validation every record passes before it is written. Fields outside a
// definition are dropped at every level, except inside message meta, which keeps unknown keys.
import { z } from "zod";
import {
  chatMessageSchema,
  instructMessageSchema,
  loreAttachmentSchema,
  loreEntrySchema,
  REASONING_LEVELS,
} from "./record-parts";
import type * as tables from "./schema";

export * from "./record-parts";

/** An id that came from outside the library (a package, a deep link). */
export const outsideId = z
  .string()
  .min(8, "ID must be at least 8 characters")
  .max(128, "ID must be at most 128 characters")
  .regex(/^[a-zA-Z0-9_-]+$/, "ID can only contain letters, numbers, underscores, and hyphens");

// Integer columns accept only safe whole numbers; real columns the 48-bit range.
const integer = () => z.int().gte(Number.MIN_SAFE_INTEGER).lte(Number.MAX_SAFE_INTEGER);
const real = () => z.number().gte(-140737488355328).lte(140737488355327);

const recordFields = {
  id: outsideId.optional(),
  lastUpdate: integer().optional(),
};

export const insertCharacterSchema = z.object({
  ...recordFields,
  name: z.string().min(1, "Name is required"),
  definition: z.string().min(1, "Definition is required"),
  greetings: z.array(z.string()),
  tagline: z.string(),
  creatorNotes: z.string().nullable().optional(),
  avatar: z.string().nullable().optional(),
});

export const loreInsertSchema = z.object({
  ...recordFields,
  name: z.string().min(1, "Name is required"),
  entries: z.array(loreEntrySchema),
});

export const chatsInsertSchema = z.object({
  ...recordFields,
  name: z.string(),
  userCharacter: z.string(),
  characters: z.array(z.string()),
  lore: z.array(loreAttachmentSchema),
  instruction: z.string().nullable().optional(),
  createDate: integer(),
  messages: z.array(chatMessageSchema),
  archived: z.boolean().optional(),
  totalTokens: integer().optional(),
});

export const instructChatsInsertSchema = z.object({
  ...recordFields,
  name: z.string(),
  systemPrompt: z.string().optional(),
  createDate: integer(),
  archived: z.boolean().optional(),
  totalTokens: integer().optional(),
  messages: z.array(instructMessageSchema),
});

export const templatesInsertSchema = z.object({
  ...recordFields,
  name: z.string().min(1, "Name is required"),
  systemPrompt: z.string().min(1, "System prompt is required"),
  template: z.string().min(1, "Template content is required"),
});

export const generationPresetsInsertSchema = z.object({
  ...recordFields,
  name: z.string().min(1, "Name is required"),
  generationProvider: z.string().min(1, "Generation provider is required"),
  generationServer: z.string().min(1, "Generation server is required"),
  generationModel: z.string().min(1, "Generation model is required"),
  generationKey: z.string().nullable().optional(),
  providerOptions: z.string().nullable().optional(),
  reasoning: z.enum(REASONING_LEVELS).nullable().optional(),
  maxTokens: integer().nullable().optional(),
  temperature: real().nullable().optional(),
  seed: integer().nullable().optional(),
  topK: real().nullable().optional(),
  topP: real().nullable().optional(),
  minP: real().nullable().optional(),
  frequencyPenalty: real().nullable().optional(),
  presencePenalty: real().nullable().optional(),
});

/** Records as the record stores return them (every column read back). */
export type Character = typeof tables.characters.$inferSelect;
export type LoreBook = typeof tables.lore.$inferSelect;
export type Chat = typeof tables.chats.$inferSelect;
export type InstructChat = typeof tables.instructChats.$inferSelect;
export type Template = typeof tables.templates.$inferSelect;
/** `generationKey` comes from the credential store, never from the row. */
export type GenerationPreset = typeof tables.generationPresets.$inferSelect & { generationKey: string | null };

/** Records as the record stores accept them (before validation). */
export type NewCharacter = z.input<typeof insertCharacterSchema>;
export type NewLoreBook = z.input<typeof loreInsertSchema>;
export type NewChat = z.input<typeof chatsInsertSchema>;
export type NewInstructChat = z.input<typeof instructChatsInsertSchema>;
export type NewTemplate = z.input<typeof templatesInsertSchema>;
export type NewGenerationPreset = z.input<typeof generationPresetsInsertSchema>;

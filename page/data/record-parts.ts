// The shapes held inside record columns (messages, lore entries and attachments) and the reasoning
// levels: below both the table definitions and the record validation, which use them.
import { z } from "zod";

export const REASONING_LEVELS = ["provider-default", "none", "minimal", "low", "medium", "high", "xhigh"] as const;

export const messageMetaSchema = z.looseObject({
  model: z.string().optional(),
  createdAt: z.number().optional(),
  timeTaken: z.number().optional(),
  reasoningTimeTaken: z.number().optional(),
  tokens: z.number().optional(),
  summaryTokens: z.number().optional(),
  summaryTimeTaken: z.number().optional(),
});

export const messageVariantSchema = z.object({
  content: z.string(),
  reasoning: z.string(),
  meta: messageMetaSchema.optional(),
});

export const chatMessageSchema = z.object({
  id: z.string(),
  characterId: z.string(),
  content: z.string(),
  reasoning: z.string(),
  userInstruction: z.string().optional(),
  meta: messageMetaSchema.optional(),
  summary: z.string().optional(),
  activeIndex: z.number(),
  alternatives: z.array(messageVariantSchema),
});

export const instructMessageSchema = z.object({
  id: z.string(),
  role: z.enum(["user", "assistant"]),
  content: z.string(),
  reasoning: z.string(),
  meta: messageMetaSchema.optional(),
  activeIndex: z.number(),
  alternatives: z.array(messageVariantSchema),
});

export const loreEntrySchema = z.object({
  id: z.string(),
  name: z.string().min(1, "Name is required on lore entries"),
  content: z.string().min(1, "Content is required on lore entries"),
});

export const loreAttachmentSchema = z.object({
  id: z.string(),
  disabledEntries: z.array(z.string()),
});

export type MessageMeta = z.output<typeof messageMetaSchema>;
export type MessageVariant = z.output<typeof messageVariantSchema>;
export type ChatMessage = z.output<typeof chatMessageSchema>;
export type InstructMessage = z.output<typeof instructMessageSchema>;
export type LoreEntry = z.output<typeof loreEntrySchema>;
export type LoreAttachment = z.output<typeof loreAttachmentSchema>;
export type PresetReasoning = (typeof REASONING_LEVELS)[number];

// The stored `summarization` settings group: its shape and the values of a fresh installation.

export const defaultSummaryPrompt =
  'Summarize only the message explicitly labeled "Message to summarize". Use the character biographies and previous messages only to understand that target message; do not include events or details that occur only in the context. Preserve what was said and what happened, including decisions, revelations, emotional intent, and relevant tone. Keep character names unambiguous. Do not infer or invent facts, continue the narrative, or describe an intended action as completed. Remove redundant prose and return only a concise summary.';

/** The `summarization` group. Stored values are not checked, so readers accept any value. */
export interface SummaryOptions {
  enabled: boolean;
  generationPreset: string | undefined;
  systemPrompt: string;
  /** An emptied field stores the empty text; it counts as 0. */
  contextMessages: number | "";
  recentMessagesToKeep: number | "";
}

export const defaultSummaryOptions: Readonly<SummaryOptions> = {
  enabled: false,
  generationPreset: undefined,
  systemPrompt: defaultSummaryPrompt,
  contextMessages: 2,
  recentMessagesToKeep: 8,
};

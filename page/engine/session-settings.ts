// What a chat session reads from the settings groups. The frame hands it over when the session is
// made; the session reads its fields each time it needs them, so a change applies to the next use.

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

export interface SessionSettings {
  /** The active template's id (`settings.template`); none means the built-in template. */
  readonly template: string | undefined;
  readonly summarization: SummaryOptions;
}

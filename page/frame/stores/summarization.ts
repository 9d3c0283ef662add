import { defineStore } from "pinia";
import { toRefs } from "vue";
import { persistedGroup } from "./persisted-group";

export const defaultSummaryPrompt =
  'Summarize only the message explicitly labeled "Message to summarize". Use the character biographies and previous messages only to understand that target message; do not include events or details that occur only in the context. Preserve what was said and what happened, including decisions, revelations, emotional intent, and relevant tone. Keep character names unambiguous. Do not infer or invent facts, continue the narrative, or describe an intended action as completed. Remove redundant prose and return only a concise summary.';

export interface SummarizationSettings {
  enabled: boolean;
  generationPreset: string | undefined;
  systemPrompt: string;
  /** An emptied field stores the empty text; the engine reads such a count as 0. */
  contextMessages: number | "";
  recentMessagesToKeep: number | "";
}

export const useSummarizationStore = defineStore("summarization", () => {
  const group = persistedGroup<SummarizationSettings>("summarization", {
    enabled: false,
    generationPreset: undefined,
    systemPrompt: defaultSummaryPrompt,
    contextMessages: 2,
    recentMessagesToKeep: 8,
  });
  const { enabled, generationPreset, systemPrompt, contextMessages, recentMessagesToKeep } = toRefs(group);
  return { enabled, generationPreset, systemPrompt, contextMessages, recentMessagesToKeep };
});

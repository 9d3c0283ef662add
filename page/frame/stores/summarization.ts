import { defineStore } from "pinia";
import { toRefs } from "vue";
import { defaultSummaryOptions, type SummaryOptions } from "@/engine/session-settings";
import { persistedGroup } from "@/data/persisted-group";

export { defaultSummaryPrompt } from "@/engine/session-settings";
export type SummarizationSettings = SummaryOptions;

export const useSummarizationStore = defineStore("summarization", () => {
  const group = persistedGroup<SummarizationSettings>("summarization", { ...defaultSummaryOptions });
  const { enabled, generationPreset, systemPrompt, contextMessages, recentMessagesToKeep } = toRefs(group);
  return { enabled, generationPreset, systemPrompt, contextMessages, recentMessagesToKeep };
});

import { defineStore } from "pinia";
import { toRefs } from "vue";
import { persistedGroup } from "@/data/persisted-group";
import { defaultSummaryOptions, type SummaryOptions } from "@/data/summary-options";

export { defaultSummaryPrompt } from "@/data/summary-options";
export type SummarizationSettings = SummaryOptions;

export const useSummarizationStore = defineStore("summarization", () => {
  const group = persistedGroup<SummarizationSettings>("summarization", { ...defaultSummaryOptions });
  const { enabled, generationPreset, systemPrompt, contextMessages, recentMessagesToKeep } = toRefs(group);
  return { enabled, generationPreset, systemPrompt, contextMessages, recentMessagesToKeep };
});

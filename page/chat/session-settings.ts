// The settings a chat session reads, taken from the stores at the moment it reads them.
import type { SessionSettings } from "@/engine/session-settings";
import { useSettingsStore } from "@/toolkit/stores/settings";
import { useSummarizationStore } from "@/toolkit/stores/summarization";

export function storedSessionSettings(): SessionSettings {
  const settings = useSettingsStore();
  const summarization = useSummarizationStore();
  return {
    get template() {
      return settings.template;
    },
    summarization,
  };
}

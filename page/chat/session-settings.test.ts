// @vitest-environment happy-dom
import { createPinia, setActivePinia } from "pinia";
import { beforeEach, expect, it } from "vitest";
import { storedSessionSettings } from "./session-settings";
import { useSettingsStore } from "@/toolkit/stores/settings";
import { useSummarizationStore } from "@/toolkit/stores/summarization";

beforeEach(() => {
  localStorage.clear();
  setActivePinia(createPinia());
});

it("gives a session the stores' values as they stand when it reads them", () => {
  const reader = storedSessionSettings();
  expect([reader.template, reader.summarization.enabled, reader.summarization.recentMessagesToKeep]).toEqual([
    undefined,
    false,
    8,
  ]);
  useSettingsStore().template = "template-2";
  Object.assign(useSummarizationStore(), { enabled: true, recentMessagesToKeep: 3 });
  expect([reader.template, reader.summarization.enabled, reader.summarization.recentMessagesToKeep]).toEqual([
    "template-2",
    true,
    3,
  ]);
});

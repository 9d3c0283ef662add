import { defineStore } from "pinia";
import { toRefs } from "vue";
import { persistedGroup } from "@/data/persisted-group";

export interface Settings {
  theme: string;
  preset: string | undefined;
  template: string | undefined;
}

export const useSettingsStore = defineStore("settings", () => {
  const group = persistedGroup<Settings>("settings", { theme: "cyber", preset: undefined, template: undefined });
  const { theme, preset, template } = toRefs(group);
  return { theme, preset, template };
});

import { templatesRepository } from "@/data/repository";
import { useSettingsStore } from "@/frame/stores/settings";
import { defaultTemplate, type PromptTemplate } from "./prompt";

/** The active template, read afresh for every prompt; the built-in one when none is active. */
export async function templateInForce(): Promise<PromptTemplate> {
  const id: unknown = useSettingsStore().template;
  if (typeof id !== "string" || id === "") return defaultTemplate;
  return templatesRepository.get(id);
}

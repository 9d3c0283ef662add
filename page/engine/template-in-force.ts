import { templatesRepository } from "@/data/repository";
import { defaultTemplate, type PromptTemplate } from "./prompt";

/** The active template, read afresh for every prompt; the built-in one when none is active. */
export async function templateInForce(id: unknown): Promise<PromptTemplate> {
  if (typeof id !== "string" || id === "") return defaultTemplate;
  return templatesRepository.get(id);
}

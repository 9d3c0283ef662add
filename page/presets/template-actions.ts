// Saving, deleting and duplicating templates. Only a card click and deleting the active template
// change the active template.
import { firstInsertedTemplateId } from "@/data/preset-lists";
import type { NewTemplate } from "@/data/records";
import { templatesRepository } from "@/data/repository";
import { checkLiquidSyntax } from "@/engine/liquid";
import { useSettingsStore } from "@/toolkit/stores/settings";

export class TemplateSyntaxError extends Error {
  override readonly name = "TemplateSyntaxError";
}

/** Checks the template's Liquid, then updates the record of `id`, or creates one without it. */
export async function saveTemplate(id: string | undefined, record: NewTemplate): Promise<void> {
  try {
    checkLiquidSyntax(record.template);
  } catch (failure) {
    console.error(failure);
    throw new TemplateSyntaxError("Template contains an error", { cause: failure });
  }
  if (id === undefined) await templatesRepository.create(record);
  else await templatesRepository.update(id, record);
}

export async function deleteTemplate(id: string): Promise<void> {
  await templatesRepository.delete(id);
  const settings = useSettingsStore();
  if (settings.template === id) settings.template = await firstInsertedTemplateId();
}

export async function duplicateTemplate(id: string): Promise<string> {
  const { name, systemPrompt, template } = await templatesRepository.get(id);
  return templatesRepository.create({ name: `${name} (copy)`, systemPrompt, template });
}

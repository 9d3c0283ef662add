// What the preset list does to presets besides showing them. Only these actions and a click on a
// card change the active preset.
import { firstInsertedPresetIdBesides } from "@/data/preset-lists";
import { generationPresetsRepository } from "@/data/repository";
import { useSettingsStore } from "@/toolkit/stores/settings";
import { useSummarizationStore } from "@/toolkit/stores/summarization";

/**
 * Deletes the preset with its key. The active preset moves to the first other one inserted, and
 * summaries that used the preset fall back to each chat's own. Both move before the delete, so a
 * key that cannot be removed never leaves them on a preset that is gone.
 */
export async function deletePreset(id: string): Promise<void> {
  const settings = useSettingsStore();
  if (settings.preset === id) settings.preset = await firstInsertedPresetIdBesides(id);
  const summarization = useSummarizationStore();
  if (summarization.generationPreset === id) summarization.generationPreset = undefined;
  await generationPresetsRepository.delete(id);
}

/** A copy named with " (copy)", key included; it is not made active. Answers the copy's id. */
export async function duplicatePreset(id: string): Promise<string> {
  const { id: _id, lastUpdate: _lastUpdate, ...source } = await generationPresetsRepository.get(id);
  return generationPresetsRepository.create({ ...source, name: `${source.name} (copy)` });
}

// The preset editor's working copy: the record being edited, written whole on Save.
import type { GenerationPreset } from "@/data/records";

export type WorkingPreset = Omit<GenerationPreset, "id" | "lastUpdate"> &
  Partial<Pick<GenerationPreset, "id" | "lastUpdate">>;

export function newWorkingPreset(): WorkingPreset {
  return {
    name: "",
    generationProvider: "openai-compatible",
    generationServer: "",
    generationModel: "",
    generationKey: "",
    providerOptions: "",
    reasoning: null,
    maxTokens: null,
    temperature: null,
    seed: null,
    minP: null,
    topP: null,
    topK: null,
    frequencyPenalty: null,
    presencePenalty: null,
  };
}

/** Empty, or any JSON value. Only shown: the text is saved as typed either way. */
export function providerOptionsValid(text: string | null): boolean {
  if (!text) return true;
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

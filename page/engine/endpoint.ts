// Where a preset's requests go. Resolved anew for every request: keys and sessions change.
import type { GenerationPreset } from "@/data/records";
import { hubEndpoint } from "@/service/hub";
import type { GenerationEndpoint } from "./generation-endpoint";

export type { GenerationEndpoint } from "./generation-endpoint";

export type EndpointPreset = Pick<GenerationPreset, "generationProvider" | "generationServer" | "generationKey">;

export async function resolveGenerationEndpoint(preset: EndpointPreset): Promise<GenerationEndpoint> {
  if (preset.generationProvider === "hub") return hubEndpoint();
  return { baseURL: preset.generationServer, apiKey: preset.generationKey || undefined };
}

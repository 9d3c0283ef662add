// Where a preset's requests go. Resolved anew for every request: keys and sessions change.
import type { GenerationEndpoint } from "@/data/generation-endpoint";
import type { GenerationPreset } from "@/data/records";

export type { GenerationEndpoint } from "@/data/generation-endpoint";

export type EndpointPreset = Pick<GenerationPreset, "generationProvider" | "generationServer" | "generationKey">;

/** The hosted service's endpoint, read when a "hub" preset sends. */
export type HostedEndpoint = () => Promise<GenerationEndpoint>;

// Handed in by the page's start-up: the engine does not know the hosted service's client.
let hostedEndpoint: HostedEndpoint | undefined;

export function provideHostedEndpoint(resolve: HostedEndpoint): void {
  hostedEndpoint = resolve;
}

export async function resolveGenerationEndpoint(preset: EndpointPreset): Promise<GenerationEndpoint> {
  if (preset.generationProvider === "hub") {
    if (!hostedEndpoint) throw new Error("The hosted service is not available.");
    return hostedEndpoint();
  }
  return { baseURL: preset.generationServer, apiKey: preset.generationKey || undefined };
}

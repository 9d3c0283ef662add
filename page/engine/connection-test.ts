// The preset editor's connection test: one tiny non-streamed request with nothing of the preset
// but its endpoint, model, reasoning effort and provider options.
import type { GenerationPreset } from "@/data/records";
import { generateChatCompletion } from "./openai/client";
import type { ReasoningLevel } from "./openai/types";
import { presetChatModel, presetProviderOptions, type ModelPreset } from "./preset-call";

export type TestedPreset = ModelPreset & Pick<GenerationPreset, "providerOptions">;

export const connectionTestQuestion = "What is the meaning of life?";

/** Resolves when the server answered; fails with the client's failure otherwise. */
export async function testConnection(preset: TestedPreset): Promise<void> {
  const model = await presetChatModel(preset, false);
  await generateChatCompletion(model, {
    messages: [{ role: "user", content: connectionTestQuestion }],
    reasoning: (preset.reasoning ?? undefined) as ReasoningLevel | undefined,
    maxOutputTokens: 8,
    providerOptions: presetProviderOptions(preset),
  });
}

// What a preset contributes to a request: the chat model of its endpoint and its values.
import type { GenerationPreset } from "@/data/records";
import { resolveGenerationEndpoint, type EndpointPreset } from "./endpoint";
import { createChatModel } from "./openai/client";
import { reasoningTransform } from "./openai/reasoning";
import type { CallSettings, ChatModel, JsonObject, ReasoningLevel } from "./openai/types";

export type ModelPreset = EndpointPreset & Pick<GenerationPreset, "generationModel" | "reasoning">;

/** Usage reporting and structured output are on for every request but the connection test. */
export async function presetChatModel(preset: ModelPreset, fullFeatures = true): Promise<ChatModel> {
  const endpoint = await resolveGenerationEndpoint(preset);
  return createChatModel({
    providerName: "openaiCompatible",
    baseURL: endpoint.baseURL,
    apiKey: endpoint.apiKey,
    includeUsage: fullFeatures,
    supportsStructuredOutputs: fullFeatures,
    transformRequestBody: reasoningTransform(preset.reasoning ?? undefined),
  })(preset.generationModel);
}

/** The provider options text as JSON; an empty or absent text is no options. */
export function presetProviderOptions(preset: Pick<GenerationPreset, "providerOptions">): JsonObject {
  if (!preset.providerOptions) return {};
  return JSON.parse(preset.providerOptions) as JsonObject;
}

/** Sampling values set on the preset; min-p is never sent. */
export function presetSampling(preset: GenerationPreset): Partial<CallSettings> {
  const sampling: Partial<CallSettings> = {};
  const set = <K extends keyof CallSettings>(key: K, value: CallSettings[K] | null) => {
    if (value !== null && value !== undefined) sampling[key] = value;
  };
  set("reasoning", (preset.reasoning ?? undefined) as ReasoningLevel | undefined);
  set("seed", preset.seed);
  set("temperature", preset.temperature);
  set("topP", preset.topP);
  set("topK", preset.topK);
  set("maxOutputTokens", preset.maxTokens);
  set("frequencyPenalty", preset.frequencyPenalty);
  set("presencePenalty", preset.presencePenalty);
  return sampling;
}

export function modelLabel(preset: GenerationPreset): string {
  return `${preset.name} / ${preset.generationModel}`;
}

// The preset editor's Sampling section, in the order shown. Bounds and steps only guide the
// field's arrows and validity marking; a typed value outside them is taken as typed.
import type { PresetReasoning } from "@/data/records";

type NumberField =
  "temperature" | "maxTokens" | "seed" | "minP" | "topP" | "topK" | "presencePenalty" | "frequencyPenalty";

export type SamplingField =
  | {
      kind: "number";
      label: string;
      field: NumberField;
      bounds: { min?: number; max?: number; step?: number };
      tip?: string;
    }
  | { kind: "reasoning"; label: string; tip: string };

export const samplingFields: SamplingField[] = [
  {
    kind: "number",
    label: "Temperature",
    field: "temperature",
    bounds: { min: 0, step: 0.1 },
    tip: "Controls how freely the AI improvises. Low values produce safe, predictable responses. High values produce wilder, more unexpected ones.",
  },
  {
    kind: "reasoning",
    label: "Reasoning Effort",
    tip: "Controls how much thinking supported models do before responding. Unsupported levels may be adjusted or ignored by the provider.",
  },
  { kind: "number", label: "Max Response Tokens", field: "maxTokens", bounds: { min: 0 } },
  { kind: "number", label: "Seed", field: "seed", bounds: { min: 0 } },
  {
    kind: "number",
    label: "Min P",
    field: "minP",
    bounds: { min: 0, max: 1, step: 0.01 },
    tip: "Cuts off responses the AI considers too unlikely before it makes a choice. Prevents truly absurd outputs even at high temperatures.",
  },
  {
    kind: "number",
    label: "Top P",
    field: "topP",
    bounds: { min: 0, max: 1, step: 0.01 },
    tip: [
      "Limits the AI to choosing from the most plausible options, ignoring anything below a probability threshold.",
      "Lower = more focused",
      "Higher = more varied.",
    ].join("\n"),
  },
  {
    kind: "number",
    label: "Top K",
    field: "topK",
    bounds: { min: 0 },
    tip: "Like Top P, but simpler: caps how many options the AI considers at each step. Low values keep responses tight. High values allow more creative range.",
  },
  {
    kind: "number",
    label: "Presence Penalty",
    field: "presencePenalty",
    bounds: {},
    tip: "Discourages the AI from revisiting topics already mentioned. Helps keep long conversations from looping back to the same ideas.",
  },
  {
    kind: "number",
    label: "Frequency Penalty",
    field: "frequencyPenalty",
    bounds: {},
    tip: "Like Presence Penalty, but scales with repetition. The more often something has appeared, the harder the AI avoids it. Reduces repeated words and verbal tics over long sessions.",
  },
];

export const reasoningChoices: { label: string; value: PresetReasoning | null }[] = [
  { label: "Provider Default", value: null },
  { label: "None", value: "none" },
  { label: "Minimal", value: "minimal" },
  { label: "Low", value: "low" },
  { label: "Medium", value: "medium" },
  { label: "High", value: "high" },
  { label: "Extra High", value: "xhigh" },
];

import { describe, expect, it } from "vitest";
import { newWorkingPreset, providerOptionsValid } from "./working-preset";

describe("working preset", () => {
  it.each<[string | null, boolean]>([
    [null, true],
    ["", true],
    ["123", true],
    ["null", true],
    ['{"top_k": 5}', true],
    ["abc", false],
    ['{"a":', false],
    ["{'a': 1}", false],
  ])("counts the provider options %j as valid: %s", (text, valid) => {
    expect(providerOptionsValid(text)).toBe(valid);
  });

  it("starts a new preset as an OpenAI-compatible one with nothing chosen", () => {
    expect(newWorkingPreset()).toMatchObject({
      generationProvider: "openai-compatible",
      name: "",
      generationServer: "",
      generationModel: "",
      generationKey: "",
      providerOptions: "",
      reasoning: null,
      temperature: null,
      maxTokens: null,
    });
  });
});

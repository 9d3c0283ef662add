import { describe, expect, it } from "vitest";
import { resolveGenerationEndpoint, type EndpointPreset } from "./endpoint";

describe("generation endpoint", () => {
  it.each<[string, EndpointPreset, { baseURL: string; apiKey: string | undefined }]>([
    [
      "an empty key",
      { generationProvider: "openai-compatible", generationServer: " http://h:1/v1 ", generationKey: "" },
      { baseURL: " http://h:1/v1 ", apiKey: undefined },
    ],
    [
      "no key",
      { generationProvider: "openai-compatible", generationServer: "http://h/v1/", generationKey: null },
      { baseURL: "http://h/v1/", apiKey: undefined },
    ],
    [
      "a key",
      { generationProvider: "openai-compatible", generationServer: "http://h", generationKey: "sk-1" },
      { baseURL: "http://h", apiKey: "sk-1" },
    ],
    [
      "another provider",
      { generationProvider: "local", generationServer: "http://h", generationKey: "k" },
      { baseURL: "http://h", apiKey: "k" },
    ],
    [
      "a provider differing in case",
      { generationProvider: "Hub", generationServer: "http://h", generationKey: "k" },
      { baseURL: "http://h", apiKey: "k" },
    ],
  ])("resolves a preset with %s to its own server", async (_name, preset, expected) => {
    expect(await resolveGenerationEndpoint(preset)).toEqual(expected);
  });
});

import { describe, expect, it } from "vitest";
import { provideHostedEndpoint, resolveGenerationEndpoint, type EndpointPreset } from "./endpoint";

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

  it("sends a hosted preset to the endpoint handed in, and refuses it before one is", async () => {
    const hosted: EndpointPreset = { generationProvider: "hub", generationServer: "http://h", generationKey: "k" };
    await expect(resolveGenerationEndpoint(hosted)).rejects.toThrow("The hosted service is not available.");
    provideHostedEndpoint(() => Promise.resolve({ baseURL: "http://hosted/v1", apiKey: "lvk-1" }));
    expect(await resolveGenerationEndpoint(hosted)).toEqual({ baseURL: "http://hosted/v1", apiKey: "lvk-1" });
  });
});

// The preset editor's model list against the fake OpenAI-compatible server.
import { createPinia, setActivePinia } from "pinia";
import { beforeEach, describe, expect, it } from "vitest";
import { modelList, type Answer } from "../../tools/fake-openai/server";
import { provideHostedEndpoint, type EndpointPreset } from "@/engine/endpoint";
import { fetchModels } from "@/engine/openai/models";
import { useFakeOpenAI } from "@/engine/testing/fixture";
import { useToastStore } from "@/toolkit/stores/toast";
import { hubEndpoint } from "@/service/hub";
import { useHarness } from "@/testing/harness";
import { useModelList } from "./model-list";

const server = useFakeOpenAI();
// A hosted preset looks for the installation's key and session in the credential store.
useHarness();
provideHostedEndpoint(hubEndpoint);

beforeEach(() => {
  setActivePinia(createPinia());
});

function preset(generationServer: string, generationKey: string | null = null): EndpointPreset {
  return { generationProvider: "openai-compatible", generationServer, generationKey };
}

const listed = modelList([{ id: "alpha" }, { id: "beta-7b", name: "Beta 7B" }, { id: "gamma", name: "" }]);

describe("model list", () => {
  it.each<[string, (url: string) => string, string | null, string | undefined]>([
    ["a plain base URL", (url) => url, null, undefined],
    ["a trailing slash", (url) => `${url}/`, "sk-1", "Bearer sk-1"],
    ["surrounding blanks", (url) => `  ${url}/ \t`, "", undefined],
  ])("lists the server's models for %s", async (_name, serverText, key, authorization) => {
    server.serveModels(listed);
    const list = useModelList();
    await list.load(preset(serverText(server.url), key));
    expect(list.models.value).toEqual([
      { id: "alpha", name: "alpha" },
      { id: "beta-7b", name: "Beta 7B" },
      { id: "gamma", name: "gamma" },
    ]);
    expect(list.loading.value).toBe(false);
    const request = server.requests.at(-1)!;
    expect([request.method, request.path, request.headers["content-type"], request.headers.authorization]).toEqual([
      "GET",
      "/v1/models",
      "application/json",
      authorization,
    ]);
  });

  it.each(["", "   ", "127.0.0.1:8080/v1 is my server", "/v1"])("asks nothing for the server text %j", async (text) => {
    const before = server.requests.length;
    const list = useModelList();
    await list.load(preset(text));
    expect([list.models.value, list.loading.value, server.requests.length]).toEqual([[], false, before]);
  });

  it.each<[string, Answer, string]>([
    [
      "an error status",
      { kind: "status", status: 401, body: '{"error":{"message":"no"}}' },
      "Failed to fetch models: 401 Unauthorized",
    ],
    [
      "a reply without a data list",
      { kind: "json", body: { object: "list", models: [] } },
      "Invalid response format: expected data.data to be an array",
    ],
    [
      "a reply whose data is no list",
      { kind: "json", body: { data: { id: "x" } } },
      "Invalid response format: expected data.data to be an array",
    ],
  ])("fails on %s", async (_name, answer, text) => {
    server.serveModels(answer);
    await expect(fetchModels(`${server.url}/models`, undefined)).rejects.toThrow(text);
  });

  it("empties the list silently when an OpenAI-compatible server fails", async () => {
    const list = useModelList();
    server.serveModels(listed);
    await list.load(preset(server.url));
    server.serveModels({ kind: "status", status: 500 });
    await list.load(preset(server.url));
    expect([list.models.value, useToastStore().toasts.size]).toEqual([[], 0]);
  });

  it("shows why a hosted preset has no models", async () => {
    const list = useModelList();
    await list.load({ generationProvider: "hub", generationServer: server.url, generationKey: null });
    expect(list.models.value).toEqual([]);
    expect([...useToastStore().toasts.values()]).toEqual([
      { type: "alert-error", message: "Not authenticated. Please log in to access Hub." },
    ]);
  });

  it("keeps the list of the load that finished last", async () => {
    const list = useModelList();
    server.serveModels({ kind: "silent" });
    const before = server.requests.length;
    const slow = list.load(preset(server.url));
    await server.waitForRequests(before + 1);
    server.serveModels(modelList([{ id: "second" }]));
    await list.load(preset(`${server.url}/`));
    expect(list.models.value).toEqual([{ id: "second", name: "second" }]);
    server.release();
    await slow;
    expect([list.models.value, list.loading.value]).toEqual([[{ id: "second", name: "second" }], false]);
  });
});

// Deleting and duplicating presets against the real SQL service and credential store (run under
// scripts/with-keyring).
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { createPinia, setActivePinia } from "pinia";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { database, openDatabase } from "@/data/database";
import { logger } from "@/data/logger";
import { listPresetsByName } from "@/data/preset-lists";
import type { NewGenerationPreset } from "@/data/records";
import { generationPresetsRepository } from "@/data/repository";
import { useSettingsStore } from "@/toolkit/stores/settings";
import { useSummarizationStore } from "@/toolkit/stores/summarization";
import { useHarness } from "@/testing/harness";
import { useHarnessWithSilentSecretService } from "@/testing/harness-with-silent-secret-service";
import { deletePreset, duplicatePreset } from "./preset-actions";

const keyring = Boolean(process.env.DBUS_SESSION_BUS_ADDRESS);

function preset(name: string, extra: Partial<NewGenerationPreset> = {}): NewGenerationPreset {
  return {
    name,
    generationProvider: "openai-compatible",
    generationServer: "http://127.0.0.1:9/v1",
    generationModel: `model-of-${name}`,
    ...extra,
  };
}

/** Presets made in the order given, with ids that sort against that order. */
async function makePresets(names: string[]): Promise<string[]> {
  const ids: string[] = [];
  for (const [index, name] of names.entries()) {
    ids.push(await generationPresetsRepository.create(preset(name, { id: `preset-${names.length - index}-${name}` })));
  }
  return ids;
}

function filesUnder(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath, entry.name));
}

describe.skipIf(!keyring)("preset list actions", () => {
  const harness = useHarness();
  beforeAll(async () => {
    await openDatabase();
  });
  beforeEach(async () => {
    setActivePinia(createPinia());
    await database.execute("DELETE FROM generation_presets");
  });

  it("makes the first inserted preset active when the active one is deleted, not the first by name", async () => {
    const [zulu, alpha, mike] = await makePresets(["Zulu", "Alpha", "Mike"]);
    const settings = useSettingsStore();
    settings.preset = mike;
    await deletePreset(mike!);
    expect(settings.preset).toBe(zulu);
    expect((await listPresetsByName()).map((row) => row.name)).toEqual(["Alpha", "Zulu"]);
    await deletePreset(zulu!);
    expect(settings.preset).toBe(alpha);
    await deletePreset(alpha!);
    expect(settings.preset).toBeUndefined();
  });

  it.each<
    [
      string,
      (ids: string[]) => { active: string | undefined; summaries: string | undefined },
      (ids: string[]) => unknown[],
    ]
  >([
    ["another preset", (ids) => ({ active: ids[0], summaries: ids[0] }), (ids) => [ids[0], ids[0]]],
    ["the summary preset", (ids) => ({ active: ids[0], summaries: ids[1] }), (ids) => [ids[0], undefined]],
    [
      "a preset while an unknown one is active",
      () => ({ active: "gone-away", summaries: undefined }),
      () => ["gone-away", undefined],
    ],
  ])("deleting %s keeps the other choices", async (_name, choose, expected) => {
    const ids = await makePresets(["One", "Two"]);
    const chosen = choose(ids);
    const settings = useSettingsStore();
    const summarization = useSummarizationStore();
    settings.preset = chosen.active;
    summarization.generationPreset = chosen.summaries;
    await deletePreset(ids[1]!);
    expect([settings.preset, summarization.generationPreset]).toEqual(expected(ids));
  });

  it("duplicates every value and the key under a new id, without making the copy active", async () => {
    const values = preset("Écoute", {
      generationKey: "sk-duplicate-me",
      reasoning: "high",
      providerOptions: '{"top_k": 3}',
      maxTokens: 300,
      temperature: 0.7,
      seed: 9,
      minP: 0.05,
      topP: 0.9,
      topK: 0.5,
      frequencyPenalty: -0.5,
      presencePenalty: 1.5,
    });
    const [early] = await makePresets(["Ecoute"]);
    const source = await generationPresetsRepository.create(values);
    useSettingsStore().preset = early;
    const copy = await duplicatePreset(source);
    const { id, lastUpdate, ...copied } = await generationPresetsRepository.get(copy);
    expect(id).not.toBe(source);
    expect(lastUpdate).toBeGreaterThan(0);
    expect(copied).toEqual({ ...values, name: "Écoute (copy)" });
    expect(useSettingsStore().preset).toBe(early);
    expect((await listPresetsByName()).map((row) => row.name)).toEqual(["Ecoute", "Écoute", "Écoute (copy)"]);
  });

  it("fails to duplicate a preset that is gone", async () => {
    await expect(duplicatePreset("no-such-preset")).rejects.toThrow("Generation preset not found");
  });

  it("keeps keys out of rows, lists and the log, and removes them with their preset", async () => {
    const key = "sk-never-written-anywhere";
    const source = await generationPresetsRepository.create(preset("Keyed", { generationKey: key }));
    const copy = await duplicatePreset(source);
    logger.error("a failure while editing", await generationPresetsRepository.get(copy));
    expect(JSON.stringify(await listPresetsByName())).not.toContain(key);
    expect(await database.select("SELECT generation_key FROM generation_presets")).toEqual([
      { generation_key: null },
      { generation_key: null },
    ]);
    await vi.waitFor(() => {
      const logs = filesUnder(harness.dataRoot).filter((file) => file.endsWith(".log"));
      expect(logs.some((file) => readFileSync(file, "utf8").includes("a failure while editing"))).toBe(true);
    });
    const files = filesUnder(harness.dataRoot);
    for (const file of files) expect(readFileSync(file).includes(key), file).toBe(false);
    await deletePreset(source);
    expect((await generationPresetsRepository.get(copy)).generationKey).toBe(key);
    await deletePreset(copy);
  });
});

describe("deleting a preset whose key cannot be removed", () => {
  useHarnessWithSilentSecretService();
  beforeAll(async () => {
    await openDatabase();
  });

  it("moves the active choice and the summaries' choice off the deleted preset all the same", async () => {
    setActivePinia(createPinia());
    await database.execute("DELETE FROM generation_presets");
    const [first, second] = await makePresets(["First", "Second"]);
    const settings = useSettingsStore();
    const summarization = useSummarizationStore();
    settings.preset = first;
    summarization.generationPreset = first;
    await expect(deletePreset(first!)).rejects.toMatch(/^the credential store did not answer/);
    expect((await listPresetsByName()).map((row) => row.name)).toEqual(["Second"]);
    expect([settings.preset, summarization.generationPreset]).toEqual([second, undefined]);
  });
});

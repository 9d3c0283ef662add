// Preset keys and the whole-library transfer when the credential store fails: a Secret Service
// that never answers (a locked keyring whose prompt nobody answers), and none at all.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { useHarnessWithSilentSecretService } from "@/testing/harness-with-silent-secret-service";
import { useHarnessWithoutSecretService } from "@/testing/harness-without-secret-service";
import { database, openDatabase } from "./database";
import { importAllData, resetAllData } from "./library-transfer";
import { readPresetKey } from "./preset-keys";
import type { NewGenerationPreset } from "./records";
import { generationPresetsRepository } from "./repository";

const preset: NewGenerationPreset = {
  name: "Local",
  generationProvider: "openai-compatible",
  generationServer: "http://127.0.0.1:8080/v1",
  generationModel: "m",
  generationKey: "sk-new",
};

const presetRow = (id: string, name: string, key: string) => ({
  id,
  last_update: 1,
  name,
  generation_provider: "openai-compatible",
  generation_server: "http://127.0.0.1:9",
  generation_model: "m",
  generation_key: key,
});

const presetNames = async () =>
  (await database.select<{ name: string }>("SELECT name FROM generation_presets ORDER BY rowid")).map(
    (row) => row.name,
  );

const timedOut = /^the credential store did not answer within 300 ms/;

function rejection(work: Promise<unknown>): Promise<unknown> {
  return work.then(
    () => "no failure",
    (failure: unknown) => failure,
  );
}

describe("a credential store that never answers", () => {
  useHarnessWithSilentSecretService();
  beforeAll(async () => {
    await openDatabase();
  });
  beforeEach(async () => {
    await database.execute("DELETE FROM generation_presets");
  });

  it("fails a Save whose key it cannot store and writes no preset, however often it is pressed", async () => {
    for (let press = 0; press < 2; press++)
      expect(await rejection(generationPresetsRepository.create(preset))).toMatch(timedOut);
    expect(await presetNames()).toEqual([]);
  });

  it("reads a key it cannot reach as a failure that says so, never as no key", async () => {
    const id = await generationPresetsRepository.create({ ...preset, generationKey: null });
    expect(await rejection(readPresetKey(id))).toMatch(timedOut);
    // The editor opens a preset through `get`: it fails, so no Save can write an empty key over the stored one.
    expect(await rejection(generationPresetsRepository.get(id))).toMatch(timedOut);
  });

  it("imports every row and answers each key it could not store", async () => {
    const text = JSON.stringify({
      version: "0.248.3",
      tables: { generation_presets: [presetRow("pre00001", "One", "sk-1"), presetRow("pre00002", "Two", "sk-2")] },
    });
    const unstored = await importAllData(new Blob([text]));
    expect(unstored.map(({ presetId, name }) => [presetId, name])).toEqual([
      ["pre00001", "One"],
      ["pre00002", "Two"],
    ]);
    for (const { failure } of unstored) expect(failure).toMatch(timedOut);
    expect(await presetNames()).toEqual(["One", "Two"]);
    const keyColumns = await database.select("SELECT generation_key FROM generation_presets");
    expect(keyColumns).toEqual([{ generation_key: null }, { generation_key: null }]);
  });

  it("resets every table and tries every key, answering the ones left", async () => {
    for (const [id, name] of [
      ["pre00003", "Three"],
      ["pre00004", "Four"],
    ] as const)
      await generationPresetsRepository.create({ ...preset, id, name, generationKey: null });
    const left = await resetAllData();
    expect(left.map(({ presetId, name }) => [presetId, name])).toEqual([
      ["pre00003", "Three"],
      ["pre00004", "Four"],
    ]);
    for (const { failure } of left) expect(failure).toMatch(timedOut);
    const [counts] = await database.select<{ presets: number; characters: number }>(
      "SELECT (SELECT count(*) FROM generation_presets) AS presets, (SELECT count(*) FROM characters) AS characters",
    );
    expect(counts).toEqual({ presets: 0, characters: 0 });
  });
});

describe("no credential store", () => {
  useHarnessWithoutSecretService();
  beforeAll(async () => {
    await openDatabase();
  });
  beforeEach(async () => {
    await database.execute("DELETE FROM generation_presets");
  });

  it("fails a Save with a key and writes no preset, however often it is pressed", async () => {
    for (let press = 0; press < 2; press++)
      expect(await rejection(generationPresetsRepository.create(preset))).toMatch(/^no Secret Service answered: /);
    expect(await presetNames()).toEqual([]);
  });

  it("imports the rows of a file with keys and answers the keys it could not store", async () => {
    const text = JSON.stringify({
      version: "0.248.3",
      tables: { generation_presets: [presetRow("pre00005", "Five", "sk-5")] },
    });
    const unstored = await importAllData(new Blob([text]));
    expect(unstored.map(({ presetId }) => presetId)).toEqual(["pre00005"]);
    expect(await presetNames()).toEqual(["Five"]);
  });
});

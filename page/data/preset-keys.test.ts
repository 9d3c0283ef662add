// Presets' API keys against the real credential store (run under scripts/with-keyring).
import { beforeAll, describe, expect, it } from "vitest";
import { getSecret } from "@/shell/secrets";
import { useHarness } from "../testing/harness";
import { database } from "./database";
import { db } from "./query-builder";
import { presetKeyEntry } from "./preset-keys";
import type { NewGenerationPreset } from "./records";
import { generationPresetsRepository } from "./repository";
import { generationPresets } from "./schema";
import { startDataStore } from "./startup";

const keyring = Boolean(process.env.DBUS_SESSION_BUS_ADDRESS);
const preset: NewGenerationPreset = {
  name: "Local",
  generationProvider: "openai-compatible",
  generationServer: "http://127.0.0.1:8080/v1",
  generationModel: "m",
  temperature: 0.7,
};

describe.skipIf(!keyring)("preset API keys", () => {
  useHarness();
  beforeAll(async () => {
    await startDataStore();
  });

  const storedKeyColumn = async (id: string) =>
    (
      await database.select<{ generation_key: string | null }>(
        "SELECT generation_key FROM generation_presets WHERE id = ?",
        [id],
      )
    )[0]?.generation_key;

  it("keeps a saved key in the credential store only, hidden from list queries", async () => {
    const id = await generationPresetsRepository.create({ ...preset, generationKey: "sk-secret" });
    const stored = await generationPresetsRepository.get(id);
    expect(stored).toMatchObject({ ...preset, id, generationKey: "sk-secret" });
    expect(await storedKeyColumn(id)).toBeNull();
    expect(await getSecret(presetKeyEntry(id))).toBe("sk-secret");
    const listed = await db.select().from(generationPresets);
    expect(listed.find((row) => row.id === id)).not.toHaveProperty("generationKey");
    expect(JSON.stringify(listed)).not.toContain("sk-secret");

    await generationPresetsRepository.delete(id);
    expect(await getSecret(presetKeyEntry(id))).toBeNull();
  });

  it.each<[string, string | null | undefined, string | null]>([
    ["a new key replaces the entry", "sk-new", "sk-new"],
    ["an absent key leaves the entry", undefined, "sk-first"],
    ["null removes the entry", null, null],
    ["the empty text removes the entry", "", null],
  ])("on update, %s", async (_name, generationKey, expected) => {
    const id = await generationPresetsRepository.create({ ...preset, generationKey: "sk-first" });
    const record: NewGenerationPreset = { ...preset, name: "Renamed" };
    if (generationKey !== undefined) record.generationKey = generationKey;
    await generationPresetsRepository.update(id, record);
    expect(await generationPresetsRepository.get(id)).toMatchObject({ name: "Renamed", generationKey: expected });
    expect(await storedKeyColumn(id)).toBeNull();
    await generationPresetsRepository.delete(id);
  });

  it("stores no entry for a preset made without a key, and copies a key with the preset", async () => {
    const id = await generationPresetsRepository.create({ ...preset, generationKey: "" });
    expect(await getSecret(presetKeyEntry(id))).toBeNull();
    await generationPresetsRepository.update(id, { ...preset, generationKey: "sk-copy" });
    const { id: _old, ...copy } = await generationPresetsRepository.get(id);
    const copyId = await generationPresetsRepository.create(copy);
    expect((await generationPresetsRepository.get(copyId)).generationKey).toBe("sk-copy");
    for (const each of [id, copyId]) await generationPresetsRepository.delete(each);
  });

  it("names a missing preset and changes no key for an invalid one", async () => {
    await expect(generationPresetsRepository.get("missing-id")).rejects.toThrow("Generation preset not found");
    const id = await generationPresetsRepository.create({ ...preset, generationKey: "sk-kept" });
    await expect(
      generationPresetsRepository.update(id, { ...preset, generationModel: "", generationKey: "sk-lost" }),
    ).rejects.toThrow("Generation model is required");
    expect((await generationPresetsRepository.get(id)).generationKey).toBe("sk-kept");
    await generationPresetsRepository.delete(id);
  });
});

// A preset's API key lives only in the operating system's credential store, under the entry
// "preset-api-key:" + the preset's id; the `generation_key` column stays NULL.
import { deleteSecret, getSecret, setSecret } from "@/shell/secrets";
import { database } from "./database";

export function presetKeyEntry(presetId: string): string {
  return `preset-api-key:${presetId}`;
}

export function readPresetKey(presetId: string): Promise<string | null> {
  return getSecret(presetKeyEntry(presetId));
}

/** A non-empty key replaces the entry; null or the empty text removes it. */
export async function writePresetKey(presetId: string, key: string | null): Promise<void> {
  if (key) await setSecret(presetKeyEntry(presetId), key);
  else await deleteSecret(presetKeyEntry(presetId));
}

export function removePresetKey(presetId: string): Promise<void> {
  return deleteSecret(presetKeyEntry(presetId));
}

/**
 * Moves keys that older data kept in `generation_key` into the credential store. Each column is
 * cleared only after its key was stored, so a failing store loses nothing.
 */
export async function moveOldPresetKeys(): Promise<void> {
  const rows = await database.select<{ id: string; generation_key: string | number }>(
    "SELECT id, generation_key FROM generation_presets WHERE generation_key IS NOT NULL",
  );
  for (const row of rows) {
    const key = String(row.generation_key);
    if (key !== "") await setSecret(presetKeyEntry(row.id), key);
    await database.execute("UPDATE generation_presets SET generation_key = NULL WHERE id = ?", [row.id]);
  }
}

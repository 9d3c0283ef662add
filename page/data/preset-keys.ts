// A preset's API key lives only in the operating system's credential store, under the entry
// "preset-api-key:" + the preset's id; the `generation_key` column stays NULL. Without a credential
// store a key reads as none and there is none to remove, so a local server without a key still
// chats; storing a key still fails with the store's text. Nothing falls back to a plain file.
import { deleteSecret, getSecret, isNoSecretService, setSecret } from "@/shell/secrets";
import { credentialStoreMissing } from "./credential-store";
import { database } from "./database";

export function presetKeyEntry(presetId: string): string {
  return `preset-api-key:${presetId}`;
}

async function withoutStore<T>(work: () => Promise<T>, absent: T): Promise<T> {
  try {
    return await work();
  } catch (failure) {
    if (!isNoSecretService(failure)) throw failure;
    credentialStoreMissing(failure);
    return absent;
  }
}

export function readPresetKey(presetId: string): Promise<string | null> {
  return withoutStore(() => getSecret(presetKeyEntry(presetId)), null);
}

/** A non-empty key replaces the entry; null or the empty text removes it. */
export async function writePresetKey(presetId: string, key: string | null): Promise<void> {
  if (key) await setSecret(presetKeyEntry(presetId), key);
  else await removePresetKey(presetId);
}

export function removePresetKey(presetId: string): Promise<void> {
  return withoutStore(() => deleteSecret(presetKeyEntry(presetId)), undefined);
}

/**
 * Moves keys that older data kept in `generation_key` into the credential store. Each column is
 * cleared only after its key was stored, so a failing store loses nothing. Without a credential
 * store the keys stay where they are until a start that has one, and the page still starts.
 * Nothing is written before `writable` resolves.
 */
export async function moveOldPresetKeys(writable: Promise<void> = Promise.resolve()): Promise<void> {
  const rows = await database.select<{ id: string; generation_key: string | number }>(
    "SELECT id, generation_key FROM generation_presets WHERE generation_key IS NOT NULL",
  );
  if (rows.length > 0) await writable;
  for (const row of rows) {
    const key = String(row.generation_key);
    const stored =
      key === "" || (await withoutStore(() => setSecret(presetKeyEntry(row.id), key).then(() => true), false));
    if (!stored) return;
    await database.execute("UPDATE generation_presets SET generation_key = NULL WHERE id = ?", [row.id]);
  }
}

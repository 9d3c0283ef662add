// The Settings screen's library operations: the file dialogs and texts around the whole-library
// export, import and reset.
import { exportAllData, importAllData, resetAllData, type UnstoredKey } from "@/data/library-transfer";
import { failureMessage, prefixedFailureText } from "@/frame/error-text";
import { clearThumbnailCache } from "@/frame/thumbnails";
import { save } from "@/shell/dialog";
import { writeTextFile } from "@/shell/fs";

/** `warning` says what a finished operation could not do besides. */
export type Outcome = { ok: true; text?: string; warning?: string } | { ok: false; text: string };

function keysText(start: string, keys: readonly UnstoredKey[]): string | undefined {
  if (keys.length === 0) return undefined;
  const names = keys.map(({ name, presetId }) => `${name} (${presetId})`).join(", ");
  return `${start}: ${names}. ${failureMessage(keys[0]!.failure) ?? "Unknown error"}`;
}

/**
 * Builds the export text (a failure of that is raised as it is), then asks where to save it.
 * Cancelling says nothing; a failing dialog or write answers its "Export failed: " text.
 */
export async function exportLibrary(): Promise<Outcome> {
  const text = await exportAllData();
  try {
    const path = await save({
      defaultPath: `export_data_${new Date().toISOString()}.txt`,
      filters: [{ name: "Data", extensions: ["txt"] }],
    });
    if (path !== null) await writeTextFile(path, text);
    return { ok: true };
  } catch (failure) {
    return { ok: false, text: prefixedFailureText("Export failed: ", failure) };
  }
}

/** Rebuilds the thumbnails of the library as it is, then adds the file's rows to it. */
export async function importLibrary(file: File): Promise<Outcome> {
  try {
    await clearThumbnailCache();
    const unstored = await importAllData(await file.text());
    const warning = keysText("The rows are imported, but the credential store did not take these API keys", unstored);
    return { ok: true, text: "Data imported successfully", ...(warning === undefined ? {} : { warning }) };
  } catch (failure) {
    return { ok: false, text: prefixedFailureText("Import failed: ", failure) };
  }
}

/** Answers what the reset could not remove from the credential store, if anything. */
export async function resetLibrary(): Promise<string | undefined> {
  const left = await resetAllData();
  await clearThumbnailCache();
  return keysText("The credential store still holds the API keys of these deleted presets", left);
}

// The Settings screen's library operations: the file dialogs and texts around the whole-library
// export, import and reset.
import { exportAllData, importAllData, resetAllData, type UnstoredKey } from "@/data/library-transfer";
import { failureMessage, prefixedFailureText } from "@/toolkit/error-text";
import { clearThumbnailCache } from "@/toolkit/thumbnails";
import { save } from "@/shell/dialog";
import { openFileWriter, type FileWriter } from "@/shell/fs";

/** `warning` says what a finished operation could not do besides. */
export type Outcome = { ok: true; text?: string; warning?: string } | { ok: false; text: string };

function keysText(start: string, keys: readonly UnstoredKey[]): string | undefined {
  if (keys.length === 0) return undefined;
  const names = keys.map(({ name, presetId }) => `${name} (${presetId})`).join(", ");
  return `${start}: ${names}. ${failureMessage(keys[0]!.failure) ?? "Unknown error"}`;
}

/**
 * Asks where to save the export, then writes its text there piece by piece as it is read: the
 * file replaces the old one only once it is whole. Cancelling says nothing; a failing dialog or
 * write answers its "Export failed: " text and leaves the old file; a failure to read the library
 * is raised as it is.
 */
export async function exportLibrary(): Promise<Outcome> {
  let writer: FileWriter;
  try {
    const path = await save({
      defaultPath: `export_data_${new Date().toISOString()}.txt`,
      filters: [{ name: "Data", extensions: ["txt"] }],
    });
    if (path === null) return { ok: true };
    writer = await openFileWriter(path);
  } catch (failure) {
    return { ok: false, text: prefixedFailureText("Export failed: ", failure) };
  }
  let writeFailure: { failure: unknown } | undefined;
  try {
    await exportAllData(async (piece) => {
      try {
        await writer.write(piece);
      } catch (failure) {
        writeFailure = { failure };
        throw failure;
      }
    });
  } catch (failure) {
    await writer.cancel().catch(() => undefined);
    if (writeFailure) return { ok: false, text: prefixedFailureText("Export failed: ", writeFailure.failure) };
    throw failure;
  }
  try {
    await writer.finish();
    return { ok: true };
  } catch (failure) {
    return { ok: false, text: prefixedFailureText("Export failed: ", failure) };
  }
}

/** Rebuilds the thumbnails of the library as it is, then adds the file's rows to it. */
export async function importLibrary(file: File): Promise<Outcome> {
  try {
    await clearThumbnailCache();
    const unstored = await importAllData(file);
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

// The Settings screen's library operations: the file dialogs and texts around the whole-library
// export, import and reset.
import { exportAllData, importAllData, resetAllData } from "@/data/library-transfer";
import { prefixedFailureText } from "@/frame/error-text";
import { clearThumbnailCache } from "@/frame/thumbnails";
import { save } from "@/shell/dialog";
import { writeTextFile } from "@/shell/fs";

export type Outcome = { ok: true; text?: string } | { ok: false; text: string };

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
    await importAllData(await file.text());
    return { ok: true, text: "Data imported successfully" };
  } catch (failure) {
    return { ok: false, text: prefixedFailureText("Import failed: ", failure) };
  }
}

export async function resetLibrary(): Promise<void> {
  await resetAllData();
  await clearThumbnailCache();
}

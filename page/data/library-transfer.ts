// The whole library as one file: export, import and reset work on the tables directly. Table and
// column names in every statement come from our own schema, never from a file.
import appConfig from "../../config/app.json";
import { database, type SqlStatements, type SqlValue } from "./database";
import { presetsTable, type PresetKey } from "./library-file-checks";
import { exportLibraryRows } from "./library-export";
import { libraryFileImport } from "./library-file-rows";
import { removePresetKey, writePresetKey } from "./preset-keys";

// The migration runner's own bookkeeping stays out of every export and reset.
const migrationsTable = "_lumivox_migrations";

/** The file's shape, as JSON.parse reads it back. */
export interface LibraryExport {
  version: string;
  exported_at: string;
  tables: Record<string, Record<string, SqlValue>[]>;
}

function quoted(identifier: string): string {
  return `"${identifier.replaceAll('"', '""')}"`;
}

async function exportedTables(statements: SqlStatements = database): Promise<string[]> {
  const rows = await statements.select<{ name: string }>(
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name != ?",
    [migrationsTable],
  );
  return rows.map((row) => row.name);
}

/**
 * Writes the export text piece by piece as UTF-8: every table's rows as stored, in the schema's
 * order, without API keys. The tables are read in one transaction, so the file is one state of
 * the library.
 */
export async function exportAllData(write: (piece: Uint8Array<ArrayBuffer>) => Promise<void>): Promise<void> {
  await database.transaction(async (statements) => {
    const job = {
      version: appConfig.version,
      exportedAt: new Date().toISOString(),
      tables: await exportedTables(statements),
    };
    await exportLibraryRows(job, statements, write);
  });
}

/** A preset whose key the credential store did not take, and its failure. */
export interface UnstoredKey {
  presetId: string;
  name: string;
  failure: unknown;
}

/**
 * Adds the file's rows to the library in one transaction; nothing of it stays when one row
 * fails. Existing rows are never replaced: a row whose id exists fails the import. Keys of
 * presets are stored in the credential store after the commit, each one tried; the rows are in
 * even when some keys fail, so those are answered rather than raised.
 */
export async function importAllData(file: Blob): Promise<UnstoredKey[]> {
  const keys: PresetKey[] = [];
  try {
    await database.transaction(async (statements) => {
      const rows = libraryFileImport(file, statements);
      try {
        let piece = await rows.next();
        console.log(`Importing from version ${String(piece.version)} import`);
        for (;;) {
          keys.push(...piece.keys);
          if (piece.refused) throw piece.refused.failure;
          if (piece.done) break;
          piece = await rows.next();
        }
      } finally {
        rows.close();
      }
    });
  } catch (failure) {
    console.error("Error importing data:", failure);
    throw failure;
  }
  const unstored: UnstoredKey[] = [];
  for (const { presetId, name, key } of keys) {
    try {
      await writePresetKey(presetId, key);
    } catch (failure) {
      unstored.push({ presetId, name, failure });
    }
  }
  return unstored;
}

/**
 * Empties every table in one transaction, then removes the deleted presets' keys: every one it
 * can, answering the presets whose keys stay in the credential store.
 */
export async function resetAllData(): Promise<UnstoredKey[]> {
  const tables = await exportedTables();
  const presets = await database.select<{ id: string; name: string }>(`SELECT id, name FROM ${quoted(presetsTable)}`);
  try {
    await database.transaction(async (statements) => {
      for (const table of tables) await statements.execute(`DELETE FROM ${quoted(table)}`);
    });
  } catch (failure) {
    console.error("Error resetting data:", failure);
    throw failure;
  }
  const left: UnstoredKey[] = [];
  for (const { id, name } of presets) {
    try {
      await removePresetKey(id);
    } catch (failure) {
      left.push({ presetId: id, name, failure });
    }
  }
  return left;
}

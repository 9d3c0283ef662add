// The whole library as one file: export, import and reset work on the tables directly. Table and
// column names in every statement come from our own schema, never from a file.
import appConfig from "../../config/app.json";
import { database, type SqlRow, type SqlStatements, type SqlValue } from "./database";
import { type TextStep } from "./file-text-bytes";
import { keyColumn, presetsTable, type PresetKey } from "./library-file-checks";
import { libraryFileRows } from "./library-file-rows";
import { libraryFileBytes } from "./library-file-bytes";
import { removePresetKey, writePresetKey } from "./preset-keys";
import { RowBatches } from "./row-batches";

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

// Bounds each select answer: rows are read by rowid ranges sized from the largest row already
// read, and at most twice as many rows as the batch before, since a table's first rows may be far
// smaller than the rest (the default character before avatars). A large answer holds the page's
// main thread while the web view hands it over.
const batchBytes = 1024 * 1024;
const firstBatchRows = 1;
const mostBatchRows = 1000;
// Names the rowid in the answer; no table of ours has a column of that name.
const rowidKey = "lumivox export rowid";

function sizeOf(row: Readonly<Record<string, SqlValue>>): number {
  let size = 0;
  for (const value of Object.values(row)) size += typeof value === "string" ? value.length : 8;
  return size;
}

/**
 * Writes the export text piece by piece as UTF-8: every table's rows as stored, in the schema's
 * order, without API keys. The tables are read in one transaction, so the file is one state of
 * the library. Each piece is built while the next rows are read, and written once the one before
 * it is.
 */
export async function exportAllData(write: (piece: Uint8Array<ArrayBuffer>) => Promise<void>): Promise<void> {
  const bytes = libraryFileBytes();
  let writing: Promise<unknown> = Promise.resolve();
  let writeFailure: { failure: unknown } | undefined;
  const send = async (steps: TextStep[]) => {
    const built = bytes.encode(steps);
    await writing;
    if (writeFailure) throw writeFailure.failure;
    writing = built.then(write).catch((failure: unknown) => {
      writeFailure = { failure };
    });
  };
  try {
    await database.transaction(async (statements) => {
      let steps: TextStep[] = [{ start: { version: appConfig.version, exportedAt: new Date().toISOString() } }];
      for (const table of await exportedTables(statements)) {
        steps.push({ table });
        let after: number | undefined;
        let limit = firstBatchRows;
        let largest = 1;
        for (;;) {
          const rows = await statements.select(
            `SELECT *, rowid AS ${quoted(rowidKey)} FROM ${quoted(table)}${after === undefined ? "" : " WHERE rowid > ?"} ORDER BY rowid LIMIT ?`,
            after === undefined ? [limit] : [after, limit],
          );
          const kept: SqlRow[] = [];
          for (const { [rowidKey]: rowid, ...row } of rows) {
            after = Number(rowid);
            if (table === presetsTable) {
              const { [keyColumn]: _key, ...withoutKey } = row;
              kept.push(withoutKey);
            } else kept.push(row);
            largest = Math.max(largest, sizeOf(row));
          }
          if (kept.length > 0) steps.push({ rows: kept });
          if (rows.length < limit) break;
          limit = Math.max(1, Math.min(mostBatchRows, 2 * rows.length, Math.floor(batchBytes / largest)));
          await send(steps);
          steps = [];
        }
        steps.push("endTable");
      }
      steps.push("end");
      await send(steps);
      await writing;
      if (writeFailure) throw writeFailure.failure;
    });
  } finally {
    bytes.close();
  }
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
  const rows = libraryFileRows(file);
  const keys: PresetKey[] = [];
  try {
    let piece = await rows.next();
    console.log(`Importing from version ${String(piece.version)} import`);
    await database.transaction(async (statements) => {
      const batches = new RowBatches(statements);
      for (;;) {
        for (const { table, columns, values } of piece.inserts) await batches.add(table, columns, values);
        keys.push(...piece.keys);
        if (piece.refused) {
          // The rows before a refusal are sent first: a failing statement among them comes first.
          await batches.flush();
          throw piece.refused.failure;
        }
        if (piece.done) break;
        piece = await rows.next();
      }
      await batches.flush();
    });
  } catch (failure) {
    console.error("Error importing data:", failure);
    throw failure;
  } finally {
    rows.close();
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

// The whole library as one file: export, import and reset work on the tables directly. Table and
// column names in every statement come from our own schema, never from a file.
import { getTableColumns, getTableName } from "drizzle-orm";
import type { SQLiteTable } from "drizzle-orm/sqlite-core";
import type { z } from "zod";
import appConfig from "../../config/app.json";
import { database, type SqlStatements, type SqlValue } from "./database";
import { JSON_DEPTH_LIMIT, nestsTooDeeply } from "./json-depth";
import { LibraryFileReader, type LibraryFileEvent } from "./library-file-reader";
import { LibraryFileText } from "./library-file-text";
import { removePresetKey, writePresetKey } from "./preset-keys";
import { RowBatches } from "./row-batches";
import {
  chatsInsertSchema,
  generationPresetsInsertSchema,
  insertCharacterSchema,
  instructChatsInsertSchema,
  loreInsertSchema,
  outsideId,
  templatesInsertSchema,
} from "./records";
import { characters, chats, generationPresets, instructChats, lore, templates } from "./schema";

// The migration runner's own bookkeeping stays out of every export and reset.
const migrationsTable = "_lumivox_migrations";
const presetsTable = getTableName(generationPresets);
const keyColumn = "generation_key";

const recordTables: [SQLiteTable, z.ZodObject][] = [
  [characters, insertCharacterSchema],
  [chats, chatsInsertSchema],
  [generationPresets, generationPresetsInsertSchema],
  [instructChats, instructChatsInsertSchema],
  [lore, loreInsertSchema],
  [templates, templatesInsertSchema],
];

interface ImportedTable {
  /** Column name to the record field that the table's validation knows it by. */
  fields: ReadonlyMap<string, string>;
  /** Columns that hold JSON text and columns that hold 0 or 1 for a boolean. */
  json: ReadonlySet<string>;
  booleans: ReadonlySet<string>;
  schema: z.ZodObject;
}

/** Every column a row may give, by table; a preset row may also hold its key, which no row keeps. */
const importedTables: ReadonlyMap<string, ImportedTable> = new Map(
  recordTables.map(([table, schema]) => {
    const columns = Object.entries(getTableColumns(table));
    // The query builder names columns by their fields and turns them into snake_case when it writes SQL.
    const name = (field: string) => field.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);
    const withType = (type: string) =>
      new Set(columns.filter(([, column]) => column.dataType === type).map(([field]) => name(field)));
    return [
      getTableName(table),
      {
        fields: new Map(columns.map(([field]) => [name(field), field])),
        json: withType("json"),
        booleans: withType("boolean"),
        schema: schema.extend({ id: outsideId }),
      },
    ];
  }),
);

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

// Bounds each select answer: rows are read by rowid ranges sized from the rows already read.
const batchBytes = 8 * 1024 * 1024;
const firstBatchRows = 16;
const mostBatchRows = 1000;
// Names the rowid in the answer; no table of ours has a column of that name.
const rowidKey = "lumivox export rowid";

/**
 * Writes the export text piece by piece: every table's rows as stored, in the schema's order,
 * without API keys. The tables are read in one transaction, so the file is one state of the
 * library; each write is awaited before the next, while the next rows are read.
 */
export async function exportAllData(write: (piece: string) => Promise<void>): Promise<void> {
  let writing: Promise<unknown> = Promise.resolve();
  let writeFailure: { failure: unknown } | undefined;
  const send = async (piece: string) => {
    await writing;
    if (writeFailure) throw writeFailure.failure;
    writing = write(piece).catch((failure: unknown) => {
      writeFailure = { failure };
    });
  };
  await database.transaction(async (statements) => {
    const text = new LibraryFileText();
    let piece = text.start(appConfig.version, new Date().toISOString());
    for (const table of await exportedTables(statements)) {
      piece += text.table(table);
      let after: number | undefined;
      let limit = firstBatchRows;
      for (;;) {
        const rows = await statements.select(
          `SELECT *, rowid AS ${quoted(rowidKey)} FROM ${quoted(table)}${after === undefined ? "" : " WHERE rowid > ?"} ORDER BY rowid LIMIT ?`,
          after === undefined ? [limit] : [after, limit],
        );
        const start = piece.length;
        for (const { [rowidKey]: rowid, ...row } of rows) {
          after = Number(rowid);
          if (table === presetsTable) {
            const { [keyColumn]: _key, ...kept } = row;
            piece += text.row(kept);
          } else piece += text.row(row);
        }
        if (rows.length < limit) break;
        limit = Math.max(
          1,
          Math.min(mostBatchRows, Math.floor((batchBytes * rows.length) / (piece.length - start + 1))),
        );
        await send(piece);
        piece = "";
      }
      piece += text.endTable();
    }
    await send(piece + text.end());
    await writing;
    if (writeFailure) throw writeFailure.failure;
  });
}

// A file the import refuses fails without words, as a failing statement does.
class RefusedImport extends Error {
  constructor() {
    super("");
  }
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Checks one imported row of a record table as the record stores check what they write, so that
 * every screen can read it back: its id follows the outside-id rule and its JSON columns hold
 * what the program itself writes there. Fails with a text naming the row and what is wrong.
 */
export function validateImportedRow(table: string, row: Readonly<Record<string, unknown>>, position: number): void {
  const known = importedTables.get(table);
  if (!known) throw new Error(`Unknown table ${table}`);
  const record: Record<string, unknown> = {};
  const problems: string[] = [];
  for (const [column, value] of Object.entries(row)) {
    const field = known.fields.get(column);
    if (field === undefined) {
      problems.push(`${column}: not a column of ${table}`);
    } else if (known.json.has(column) && typeof value === "string") {
      try {
        record[field] = JSON.parse(value);
      } catch {
        problems.push(`${column}: not valid JSON`);
        continue;
      }
      if (nestsTooDeeply(record[field])) problems.push(`${column}: nested more than ${JSON_DEPTH_LIMIT} levels deep`);
    } else if (known.booleans.has(column) && (value === 0 || value === 1)) {
      record[field] = value === 1;
    } else {
      record[field] = value === null ? undefined : value;
    }
  }
  if (problems.length === 0) {
    const checked = known.schema.safeParse(record);
    if (!checked.success) {
      const columnOf = new Map([...known.fields].map(([column, field]) => [field, column]));
      for (const issue of checked.error.issues) {
        const [first, ...rest] = issue.path.map(String);
        const path = [columnOf.get(first ?? "") ?? first, ...rest].filter((part) => part !== undefined).join(".");
        problems.push(path === "" ? issue.message : `${path}: ${issue.message}`);
      }
    }
  }
  if (problems.length === 0) return;
  const id = outsideId.safeParse(row.id);
  const named = id.success ? ` (id ${id.data})` : "";
  throw new Error(`Row ${position} of table ${table}${named} cannot be imported: ${problems.join("; ")}`);
}

function boundValue(value: unknown): SqlValue {
  if (value === null || typeof value === "string" || typeof value === "number") return value;
  if (typeof value === "boolean") return value ? 1 : 0;
  // Export files hold no other kind of value.
  throw new RefusedImport();
}

interface RowInsert {
  table: string;
  columns: string[];
  values: SqlValue[];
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
  const reader = new LibraryFileReader(file);
  let first = await reader.next();
  let version: unknown;
  while (first?.kind === "version") {
    version = first.value;
    first = await reader.next();
  }
  console.log(`Importing from version ${String(version)} import`);
  const keys: { presetId: string; name: string; key: string }[] = [];
  let sawTables = false;
  let columns: ReadonlyMap<string, string> | undefined;
  // Checks one event of the file, answering the row it adds; throws what refuses the file.
  const checked = (event: LibraryFileEvent): RowInsert | undefined => {
    if (event.kind === "tables") {
      if (!event.object) throw new Error("The file holds no tables");
      sawTables = true;
    } else if (event.kind === "table") {
      if (!event.list) throw new Error(`Invalid data format for table ${event.name}`);
      columns = importedTables.get(event.name)?.fields;
      if (!columns) throw new RefusedImport();
    } else if (event.kind === "row" && columns) {
      const { table, value: row } = event;
      if (!isPlainObject(row)) throw new RefusedImport();
      const { [keyColumn]: key, ...fields } = row;
      const names = Object.keys(fields);
      if (table !== presetsTable && key !== undefined) throw new RefusedImport();
      if (names.length === 0 || names.some((column) => !columns?.has(column))) throw new RefusedImport();
      validateImportedRow(table, fields, event.index + 1);
      const values = names.map((column) => boundValue(fields[column]));
      if (typeof key === "string" && key !== "" && typeof fields.id === "string")
        keys.push({ presetId: fields.id, name: String(fields.name), key });
      return { table, columns: names, values };
    }
    return undefined;
  };
  try {
    await database.transaction(async (statements) => {
      const batches = new RowBatches(statements);
      let event: LibraryFileEvent | undefined = first;
      while (event !== undefined) {
        let insert: RowInsert | undefined;
        try {
          insert = checked(event);
        } catch (failure) {
          // The rows before a refusal are sent first: a failing statement among them comes first.
          await batches.flush();
          throw failure;
        }
        if (insert) await batches.add(insert.table, insert.columns, insert.values);
        try {
          event = await reader.next();
        } catch (failure) {
          await batches.flush();
          throw failure;
        }
      }
      if (!sawTables) throw new Error("The file holds no tables");
      await batches.flush();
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

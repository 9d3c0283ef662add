// The whole library as one file: export, import and reset work on the tables directly. Table and
// column names in every statement come from our own schema, never from a file.
import { getTableColumns, getTableName } from "drizzle-orm";
import type { SQLiteTable } from "drizzle-orm/sqlite-core";
import type { z } from "zod";
import appConfig from "../../config/app.json";
import { database, type SqlValue } from "./database";
import { JSON_DEPTH_LIMIT, nestsTooDeeply } from "./json-depth";
import { removePresetKey, writePresetKey } from "./preset-keys";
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

export interface LibraryExport {
  version: string;
  exported_at: string;
  tables: Record<string, Record<string, SqlValue>[]>;
}

function quoted(identifier: string): string {
  return `"${identifier.replaceAll('"', '""')}"`;
}

async function exportedTables(): Promise<string[]> {
  const rows = await database.select<{ name: string }>(
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name != ?",
    [migrationsTable],
  );
  return rows.map((row) => row.name);
}

/** The export text: every table's rows as stored, in the schema's order, without API keys. */
export async function exportAllData(): Promise<string> {
  const tables: LibraryExport["tables"] = {};
  for (const table of await exportedTables()) {
    const rows = await database.select(`SELECT * FROM ${quoted(table)}`);
    tables[table] = table === presetsTable ? rows.map(({ [keyColumn]: _key, ...row }) => row) : rows;
  }
  const file: LibraryExport = { version: appConfig.version, exported_at: new Date().toISOString(), tables };
  return JSON.stringify(file, null, 2);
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
export async function importAllData(text: string): Promise<UnstoredKey[]> {
  const file: unknown = JSON.parse(text);
  const version = isPlainObject(file) ? file.version : undefined;
  const tables = isPlainObject(file) ? file.tables : undefined;
  console.log(`Importing from version ${String(version)} import`);
  const keys: { presetId: string; name: string; key: string }[] = [];
  try {
    await database.transaction(async (statements) => {
      if (!isPlainObject(tables)) throw new Error("The file holds no tables");
      for (const [name, rows] of Object.entries(tables)) {
        if (!Array.isArray(rows)) throw new Error(`Invalid data format for table ${name}`);
        const columns = importedTables.get(name)?.fields;
        if (!columns) throw new RefusedImport();
        for (const [index, row] of rows.entries()) {
          if (!isPlainObject(row)) throw new RefusedImport();
          const { [keyColumn]: key, ...fields } = row;
          const names = Object.keys(fields);
          if (name !== presetsTable && key !== undefined) throw new RefusedImport();
          if (names.length === 0 || names.some((column) => !columns.has(column))) throw new RefusedImport();
          validateImportedRow(name, fields, index + 1);
          if (typeof key === "string" && key !== "" && typeof fields.id === "string")
            keys.push({ presetId: fields.id, name: String(fields.name), key });
          await statements.execute(
            `INSERT INTO ${quoted(name)} (${names.map(quoted).join(", ")}) VALUES (${names.map(() => "?").join(", ")})`,
            names.map((column) => boundValue(fields[column])),
          );
        }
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

// The checks an imported file's rows pass before any is written, and the inserts they become:
// run wherever the file is parsed, so that only checked rows reach the database.
import { getTableColumns, getTableName } from "drizzle-orm";
import type { SQLiteTable } from "drizzle-orm/sqlite-core";
import type { z } from "zod";
import type { SqlValue } from "./database";
import { JSON_DEPTH_LIMIT, nestsTooDeeply } from "./json-depth";
import type { LibraryFileEvent } from "./library-file-reader";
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

export const presetsTable = getTableName(generationPresets);
export const keyColumn = "generation_key";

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

export interface RowInsert {
  table: string;
  columns: string[];
  values: SqlValue[];
}

/** A preset's key found in the file, stored once the rows are in. */
export interface PresetKey {
  presetId: string;
  name: string;
  key: string;
}

/** Follows the file's events in order, answering the row each adds; throws what refuses the file. */
export class LibraryFileCheck {
  readonly keys: PresetKey[] = [];
  private sawTables = false;
  private columns: ReadonlyMap<string, string> | undefined;

  checked(event: LibraryFileEvent): RowInsert | undefined {
    if (event.kind === "tables") {
      if (!event.object) throw new Error("The file holds no tables");
      this.sawTables = true;
    } else if (event.kind === "table") {
      if (!event.list) throw new Error(`Invalid data format for table ${event.name}`);
      this.columns = importedTables.get(event.name)?.fields;
      if (!this.columns) throw new RefusedImport();
    } else if (event.kind === "row" && this.columns) {
      const columns = this.columns;
      const { table, value: row } = event;
      if (!isPlainObject(row)) throw new RefusedImport();
      const { [keyColumn]: key, ...fields } = row;
      const names = Object.keys(fields);
      if (table !== presetsTable && key !== undefined) throw new RefusedImport();
      if (names.length === 0 || names.some((column) => !columns.has(column))) throw new RefusedImport();
      validateImportedRow(table, fields, event.index + 1);
      const values = names.map((column) => boundValue(fields[column]));
      if (typeof key === "string" && key !== "" && typeof fields.id === "string")
        this.keys.push({ presetId: fields.id, name: String(fields.name), key });
      return { table, columns: names, values };
    }
    return undefined;
  }

  /** Once the file has ended: a file without tables is refused. */
  end(): void {
    if (!this.sawTables) throw new Error("The file holds no tables");
  }
}

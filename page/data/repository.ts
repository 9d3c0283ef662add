// Record stores: create, get, update and delete whole records of one table. Each write is
// validated first; a failing statement raises the SQL service's own text (see `db`).
import { eq, getTableColumns } from "drizzle-orm";
import type { SQLiteColumn, SQLiteTable } from "drizzle-orm/sqlite-core";
import type { z } from "zod";
import { db } from "./query-builder";
import { readPresetKey, removePresetKey, writePresetKey } from "./preset-keys";
import { randomId } from "./random-id";
import {
  chatsInsertSchema,
  generationPresetsInsertSchema,
  insertCharacterSchema,
  instructChatsInsertSchema,
  loreInsertSchema,
  templatesInsertSchema,
  type GenerationPreset,
  type NewGenerationPreset,
} from "./records";
import { characters, chats, generationPresets, instructChats, lore, templates } from "./schema";

export interface Repository<Stored, Input> {
  /** Validates and inserts the record; answers the new row's id. */
  create(record: Input): Promise<string>;
  /** Fails with the item name and " not found" when no row has the id. */
  get(id: string): Promise<Stored>;
  /** Validates the whole record and writes it over the row; `lastUpdate` becomes now. */
  update(id: string, record: Input): Promise<void>;
  delete(id: string): Promise<void>;
}

export interface FieldRepository<Stored, Input> extends Repository<Stored, Input> {
  /**
   * Validates and writes only the given fields, leaving the rest of the row unread; `lastUpdate`
   * becomes now. Fails as `get` does when no row has the id.
   */
  updateFields(id: string, fields: Partial<Input>): Promise<void>;
}

type RecordTable = SQLiteTable & { id: SQLiteColumn };

export interface RepositoryConfig<Table extends RecordTable, Schema extends z.ZodObject> {
  table: Table;
  itemName: string;
  schema: Schema;
  /** Values of absent fields at creation, besides the id, the time and NULL. */
  creationDefaults?: Partial<Table["$inferInsert"]>;
}

type Fields = Record<string, unknown>;

export function createRepository<Table extends RecordTable, Schema extends z.ZodObject>(
  config: RepositoryConfig<Table, Schema>,
): FieldRepository<Table["$inferSelect"], z.input<Schema>> {
  const { table, itemName, schema } = config;
  const columnKeys = Object.keys(getTableColumns(table));
  const defaults: Fields = { ...config.creationDefaults };

  // Only the table's own fields reach a statement.
  const columnValues = (record: Fields): Fields =>
    Object.fromEntries(columnKeys.filter((key) => record[key] !== undefined).map((key) => [key, record[key]]));

  return {
    async create(record) {
      const valid = schema.parse(record) as Fields;
      const row: Fields = {};
      for (const key of columnKeys) {
        if (valid[key] !== undefined) row[key] = valid[key];
        else if (key === "id") row[key] = randomId();
        else if (key === "lastUpdate") row[key] = Date.now();
        else row[key] = key in defaults ? defaults[key] : null;
      }
      // Only the id comes back: a record of thousands of entries is not sent back and parsed again.
      const inserted = await db
        .insert(table)
        .values(row as Table["$inferInsert"])
        .returning({ id: table.id });
      const first = (inserted as Fields[])[0];
      if (!first) throw new Error(`Failed to create ${itemName.toLowerCase()}`);
      return first.id as string;
    },

    async get(id) {
      const rows = await db
        .select()
        .from(table as SQLiteTable)
        .where(eq(table.id, id));
      const first = rows[0];
      if (!first) throw new Error(`${itemName} not found`);
      return first as Table["$inferSelect"];
    },

    async update(id, record) {
      const valid = schema.parse(record) as Fields;
      if ("lastUpdate" in valid) valid.lastUpdate = Date.now();
      await db
        .update(table)
        .set(columnValues(valid) as Partial<Table["$inferInsert"]>)
        .where(eq(table.id, id));
    },

    async updateFields(id, fields) {
      const valid = schema.partial().parse(fields) as Fields;
      if (columnKeys.includes("lastUpdate")) valid.lastUpdate = Date.now();
      const changed = await db
        .update(table)
        .set(columnValues(valid) as Partial<Table["$inferInsert"]>)
        .where(eq(table.id, id))
        .returning({ id: table.id });
      if ((changed as Fields[]).length === 0) throw new Error(`${itemName} not found`);
    },

    async delete(id) {
      await db.delete(table).where(eq(table.id, id));
    },
  };
}

export const charactersRepository = createRepository({
  table: characters,
  itemName: "Character",
  schema: insertCharacterSchema,
});

export const loreRepository = createRepository({ table: lore, itemName: "Lore", schema: loreInsertSchema });

export const chatsRepository = createRepository({
  table: chats,
  itemName: "Chat",
  schema: chatsInsertSchema,
  creationDefaults: { archived: false, totalTokens: 0 },
});

export const instructChatsRepository = createRepository({
  table: instructChats,
  itemName: "Instruct chat",
  schema: instructChatsInsertSchema,
  creationDefaults: { archived: false, totalTokens: 0, systemPrompt: "You are a helpful assistant." },
});

export const templatesRepository = createRepository({
  table: templates,
  itemName: "Template",
  schema: templatesInsertSchema,
});

const presetRows = createRepository({
  table: generationPresets,
  itemName: "Generation preset",
  schema: generationPresetsInsertSchema,
});

/** Presets keep their API key in the credential store; the row never holds it. */
export const generationPresetsRepository: Repository<GenerationPreset, NewGenerationPreset> = {
  // A key that cannot be stored takes its new row with it: a failed Save writes nothing, and
  // saving again makes one preset, not two.
  async create(record) {
    const { generationKey } = generationPresetsInsertSchema.parse(record);
    const id = await presetRows.create(record);
    if (!generationKey) return id;
    try {
      await writePresetKey(id, generationKey);
    } catch (failure) {
      await presetRows.delete(id);
      throw failure;
    }
    return id;
  },

  async get(id) {
    const row = await presetRows.get(id);
    return { ...row, generationKey: await readPresetKey(id) };
  },

  async update(id, record) {
    const { generationKey } = generationPresetsInsertSchema.parse(record);
    await presetRows.update(id, record);
    if (generationKey !== undefined) await writePresetKey(id, generationKey);
  },

  async delete(id) {
    await presetRows.delete(id);
    await removePresetKey(id);
  },
};

// Named list queries of the preset and template screens.
import { ne, sql } from "drizzle-orm";
import { db } from "./query-builder";
import type { Template } from "./records";
import { generationPresets, templates } from "./schema";

/** A preset row as listed: every column but the key, which only the record store reads. */
export type ListedPreset = typeof generationPresets.$inferSelect;

// Insertion order, stated: a plain scan may be served in key order from the primary-key index.
const insertionOrder = sql`rowid`;

function byNameInUserLocale<Row extends { name: string }>(rows: Row[]): Row[] {
  const collator = new Intl.Collator();
  return rows.sort((a, b) => collator.compare(a.name, b.name));
}

export async function listPresetsByName(): Promise<ListedPreset[]> {
  return byNameInUserLocale(await db.select().from(generationPresets));
}

/** The id of the first preset inserted besides this one, or undefined when no other exists. */
export async function firstInsertedPresetIdBesides(id: string): Promise<string | undefined> {
  const rows = await db
    .select({ id: generationPresets.id })
    .from(generationPresets)
    .where(ne(generationPresets.id, id))
    .orderBy(insertionOrder)
    .limit(1);
  return rows[0]?.id;
}

export interface PresetChoice {
  id: string;
  name: string;
  generationModel: string;
}

export async function listPresetChoices(): Promise<PresetChoice[]> {
  const rows = await db
    .select({
      id: generationPresets.id,
      name: generationPresets.name,
      generationModel: generationPresets.generationModel,
    })
    .from(generationPresets);
  return byNameInUserLocale(rows);
}

export function listTemplatesInInsertionOrder(): Promise<Template[]> {
  return db.select().from(templates).orderBy(insertionOrder);
}

export async function firstInsertedTemplateId(): Promise<string | undefined> {
  const rows = await db.select({ id: templates.id }).from(templates).orderBy(insertionOrder).limit(1);
  return rows[0]?.id;
}

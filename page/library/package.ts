// Character and lore packages: a ZIP archive of JSON records behind a stored `mimetype` entry.
import { strToU8, zipSync, type Zippable } from "fflate";
import { z } from "zod";
import { outsideId, type Character, type LoreBook } from "@/data/records";
import { open, save, type DialogFilter } from "@/shell/dialog";
import { readFile, writeFile } from "@/shell/fs";
import { isEmbeddedImage } from "./data-url";
import { readZip } from "./zip-reader";

export const PACKAGE_MEDIA_TYPE = "application/vnd.lumivox.rpkg";
const MANIFEST = "manifest.json";
const FILTERS: DialogFilter[] = [{ name: "Roleplay Package", extensions: ["rpkg"] }];

// A small file must not be able to exhaust memory. The writer keeps to the same caps, so every
// package the program writes, it reads back.
export const PACKAGE_LIMITS = { entryBytes: 64 * 1024 * 1024, totalBytes: 256 * 1024 * 1024, entries: 10_000 };
/** The largest package file read: the contents' limit and room for the archive's own headers. */
export const PACKAGE_FILE_LIMIT_BYTES = PACKAGE_LIMITS.totalBytes + 16 * 1024 * 1024;

const packageManifestSchema = z.object({
  version: z.string().regex(/^\d+\.\d+$/, "RPKG version must use major.minor format"),
  exportedAt: z.string(),
});

const packageCharacterSchema = z.object({
  id: outsideId,
  lastUpdate: z.number(),
  name: z.string(),
  definition: z.string(),
  tagline: z.string(),
  greetings: z.array(z.string()),
  // Only an embedded image is kept: an address would be fetched each time the character shows.
  avatar: z
    .string()
    .nullable()
    .transform((avatar) => (avatar !== null && isEmbeddedImage(avatar) ? avatar : null)),
});

const packageLoreBookSchema = z.object({
  id: outsideId,
  lastUpdate: z.number(),
  name: z.string(),
  entries: z.array(z.object({ id: outsideId, name: z.string(), content: z.string() })),
});

export type PackageManifest = z.output<typeof packageManifestSchema>;
export type PackageCharacter = z.output<typeof packageCharacterSchema>;
export type PackageLoreBook = z.output<typeof packageLoreBookSchema>;

export interface PackageContents {
  manifest: PackageManifest;
  characters: PackageCharacter[];
  lore: PackageLoreBook[];
}

export interface PackageRecords {
  characters?: Character[];
  lore?: LoreBook[];
}

function jsonEntry(value: unknown): Uint8Array {
  return strToU8(JSON.stringify(value, null, 2));
}

// Members in the package's own order, whatever order the record came in.
function characterEntry(character: Character): Uint8Array {
  return jsonEntry({
    id: character.id,
    lastUpdate: character.lastUpdate,
    name: character.name,
    definition: character.definition,
    greetings: character.greetings,
    tagline: character.tagline,
    creatorNotes: character.creatorNotes ?? null,
    avatar: character.avatar ?? null,
  });
}

function loreEntry(book: LoreBook): Uint8Array {
  return jsonEntry({
    id: book.id,
    lastUpdate: book.lastUpdate,
    name: book.name,
    entries: book.entries.map((entry) => ({ id: entry.id, name: entry.name, content: entry.content })),
  });
}

const MIB = 1024 * 1024;

interface PackedEntry {
  /** What a failure names: the record, or the entry. */
  what: string;
  bytes: Uint8Array;
}

/** Refuses, before anything is written, what the reader's caps would refuse. */
function refuseOversized(entries: Iterable<PackedEntry>): void {
  let total = 0;
  for (const { what, bytes } of entries) {
    if (bytes.length > PACKAGE_LIMITS.entryBytes)
      throw new Error(`${what} is too large for a package: over ${PACKAGE_LIMITS.entryBytes / MIB} MiB`);
    total += bytes.length;
  }
  if (total > PACKAGE_LIMITS.totalBytes)
    throw new Error(`Package contents are larger than ${PACKAGE_LIMITS.totalBytes / MIB} MiB`);
}

export function packPackage(records: PackageRecords): Uint8Array {
  const now = new Date();
  const packed = new Map<string, PackedEntry>([
    ["mimetype", { what: "mimetype", bytes: strToU8(PACKAGE_MEDIA_TYPE) }],
    [MANIFEST, { what: MANIFEST, bytes: jsonEntry({ version: "1.0", exportedAt: now.toISOString() }) }],
  ]);
  for (const character of records.characters ?? [])
    packed.set(`characters/${character.id}.json`, {
      what: `Character "${character.name}"`,
      bytes: characterEntry(character),
    });
  for (const book of records.lore ?? [])
    packed.set(`lore/${book.id}.json`, { what: `Lorebook "${book.name}"`, bytes: loreEntry(book) });
  refuseOversized(packed.values());
  const entries: Zippable = {};
  for (const [name, { bytes }] of packed) entries[name] = [bytes, { level: name === "mimetype" ? 0 : 6, mtime: now }];
  return zipSync(entries);
}

function parseEntry<T>(bytes: Uint8Array, schema: z.ZodType<T>): T {
  return schema.parse(JSON.parse(new TextDecoder().decode(bytes)));
}

export function unpackPackage(bytes: Uint8Array): PackageContents {
  const entries = readZip(bytes, PACKAGE_LIMITS);
  const manifestBytes = entries.get(MANIFEST);
  if (!manifestBytes) throw new Error(`Missing ${MANIFEST}`);
  const contents: PackageContents = {
    manifest: parseEntry(manifestBytes, packageManifestSchema),
    characters: [],
    lore: [],
  };
  for (const [name, data] of entries) {
    if (!name.endsWith(".json")) continue;
    if (name.startsWith("characters/")) contents.characters.push(parseEntry(data, packageCharacterSchema));
    else if (name.startsWith("lore/")) contents.lore.push(parseEntry(data, packageLoreBookSchema));
  }
  return contents;
}

/** Asks where to save, then writes the package there; false when the user cancelled. */
export async function exportPackage(records: PackageRecords, suggestedName: string): Promise<boolean> {
  const path = await save({ defaultPath: suggestedName, filters: FILTERS });
  if (!path) return false;
  await writeFile(path, packPackage(records));
  return true;
}

/** Asks for one package file and reads it; undefined when the user cancelled. */
export async function importPackage(): Promise<PackageContents | undefined> {
  const path: unknown = await open({ multiple: false, filters: FILTERS });
  if (typeof path !== "string") return undefined;
  return unpackPackage(await readFile(path, PACKAGE_FILE_LIMIT_BYTES));
}

/** The name offered for a record's package file: nyx_the_mechanic.rpkg for "Nyx the Mechanic". */
export function packageFileName(name: string): string {
  return `${exportFileStem(name)}.rpkg`;
}

/** Every UTF-16 unit that is no ASCII letter or digit becomes "_"; lower case. */
function exportFileStem(name: string): string {
  return name.replace(/[^A-Za-z0-9]/g, "_").toLowerCase();
}

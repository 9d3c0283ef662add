// PNG character cards: a PNG image that carries the character as base64 JSON in a tEXt chunk
// with the keyword "chara".
import type { NewCharacter } from "@/data/records";
import { charactersRepository } from "@/data/repository";
import { bytesToDataUrl } from "./data-url";
import { writeImportedThumbnail } from "./imported-thumbnail";

export interface PngTextEntry {
  keyword: string;
  value: string;
}

const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
const CARD_KEYWORD = "chara";
const MIB = 1024 * 1024;

/**
 * Well above real cards, and low enough that a card's character, with the whole file as its
 * avatar, always fits in one package entry (see PACKAGE_LIMITS).
 */
export const CARD_LIMITS = { fileBytes: 32 * MIB, textBytes: 8 * MIB };

function refuseLargeCard(size: number): void {
  if (size > CARD_LIMITS.fileBytes) throw new Error(`PNG card is larger than ${CARD_LIMITS.fileBytes / MIB} MiB`);
}

/**
 * Every tEXt chunk of the file with a non-empty keyword and value. Reading goes on past IEND
 * and ignores CRCs, as card editors write files that PNG libraries would refuse; a chunk that
 * claims more bytes than the file holds is refused rather than read short.
 */
export function readPngTextChunks(bytes: Uint8Array): PngTextEntry[] {
  if (bytes.length < SIGNATURE.length || SIGNATURE.some((byte, i) => bytes[i] !== byte))
    throw new Error("Not a valid PNG file");
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  // A chunk is no text stream: a byte-order mark at its start belongs to the keyword.
  const decoder = new TextDecoder("utf-8", { ignoreBOM: true });
  const entries: PngTextEntry[] = [];
  for (let offset = SIGNATURE.length; offset < bytes.length;) {
    if (offset + 8 > bytes.length) throw new Error("PNG file ends inside a chunk header");
    const length = view.getUint32(offset);
    const type = String.fromCharCode(...bytes.subarray(offset + 4, offset + 8));
    const start = offset + 8;
    if (start + length > bytes.length) throw new Error(`PNG chunk ${type} runs past the end of the file`);
    if (type === "tEXt") {
      if (length > CARD_LIMITS.textBytes)
        throw new Error(`PNG text chunk is larger than ${CARD_LIMITS.textBytes / MIB} MiB`);
      const [keyword = "", value = ""] = decoder.decode(bytes.subarray(start, start + length)).split("\0");
      if (keyword && value) entries.push({ keyword, value });
    }
    offset = start + length + 4;
  }
  return entries;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The record a card describes, before the store validates it; undefined for a PNG without a card. */
export function characterFromCard(png: Uint8Array): NewCharacter | undefined {
  refuseLargeCard(png.length);
  const card = readPngTextChunks(png).find((entry) => entry.keyword === CARD_KEYWORD);
  if (!card) return undefined;
  const binary = atob(card.value);
  const text = new TextDecoder().decode(Uint8Array.from(binary, (char) => char.charCodeAt(0)));
  const parsed: unknown = JSON.parse(text);
  const data = isObject(parsed) ? parsed.data : undefined;
  if (!isObject(data)) throw new Error("The character card holds no data object");
  const alternates = data.alternate_greetings;
  const extensions = data.extensions;
  const own = isObject(extensions) ? extensions.lumivox : undefined;
  const tagline = isObject(own) ? own.tagline : undefined;
  return {
    name: data.name as string,
    definition: data.description as string,
    greetings: [
      data.first_mes,
      ...(Array.isArray(alternates) ? alternates : alternates == null ? [] : [alternates]),
    ] as string[],
    tagline: tagline == null ? "" : (tagline as string),
    avatar: bytesToDataUrl(png, "image/png"),
  };
}

/**
 * Imports the character of a PNG card with the file itself as its avatar. Answers the new id,
 * or undefined when the image carries no card (nothing is written then). A card whose thumbnail
 * fails stays imported, and the failure says so.
 */
export async function importCharacterCard(file: File): Promise<string | undefined> {
  if (file.type !== "image/png") throw new Error("Can only import characters from PNG files");
  refuseLargeCard(file.size);
  const png = new Uint8Array(await file.arrayBuffer());
  const character = characterFromCard(png);
  if (!character) return undefined;
  const id = await charactersRepository.create(character);
  await writeImportedThumbnail(id, character.name, png);
  return id;
}

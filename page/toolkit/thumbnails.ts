// Small WebP copies of avatars, kept in the web view's IndexedDB so lists never decode full avatars.
import { openDB, type IDBPDatabase } from "idb";
import { logger } from "@/data/logger";
import { processImage } from "@/shell/image";

const STORE = "thumbnails";
let cache: IDBPDatabase | undefined;

/** Opens the `cache` database once at start-up; the page does not start without it. */
export async function openThumbnailCache(): Promise<void> {
  cache = await openDB("cache", 1, {
    upgrade(database) {
      database.createObjectStore(STORE);
    },
  });
}

function opened(): IDBPDatabase {
  if (!cache) throw new Error("The thumbnail cache is not open");
  return cache;
}

function key(characterId: string, size: number): string {
  return `${characterId}_${size}`;
}

export function resizeImage(data: Uint8Array, maxDimension: number): Promise<ArrayBuffer> {
  return processImage(data, maxDimension);
}

export async function putThumbnail(characterId: string, size: number, image: Blob): Promise<void> {
  const transaction = opened().transaction(STORE, "readwrite");
  await Promise.all([transaction.store.put(image, key(characterId, size)), transaction.done]);
}

export async function getThumbnail(characterId: string, size: number): Promise<Blob | undefined> {
  return (await opened().transaction(STORE, "readonly").store.get(key(characterId, size))) as Blob | undefined;
}

/**
 * The thumbnails of many characters, in the order of the ids, read in one transaction: a list's
 * thousand reads of one transaction each take seconds in the web view.
 */
export async function getThumbnails(characterIds: readonly string[], size: number): Promise<(Blob | undefined)[]> {
  const transaction = opened().transaction(STORE, "readonly");
  return (await Promise.all(characterIds.map((id) => transaction.store.get(key(id, size))))) as (Blob | undefined)[];
}

export async function deleteThumbnail(characterId: string, size: number): Promise<void> {
  const transaction = opened().transaction(STORE, "readwrite");
  await Promise.all([transaction.store.delete(key(characterId, size)), transaction.done]);
}

/** The size of the cached thumbnails that the screens show. */
export const THUMBNAIL_SIZE = 512;

/** Makes and stores a character's thumbnail from its avatar's bytes, as every writer does. */
export async function writeThumbnail(characterId: string, avatar: Uint8Array, size = THUMBNAIL_SIZE): Promise<void> {
  const webp = await resizeImage(avatar, size);
  await putThumbnail(characterId, size, new Blob([webp], { type: "image/webp" }));
}

export function dataUrlToBytes(dataUrl: string): Uint8Array {
  const encoded = dataUrl.split(",")[1];
  if (!encoded) throw new Error("Invalid data URL");
  const text = atob(encoded);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

/** Rebuilds every character's thumbnail, one at a time; one character's failure is only logged. */
export async function regenerateThumbnails(size: number): Promise<void> {
  // The list queries load with the first screen that needs them, not with the cache at start-up.
  const { charactersWithAvatars } = await import("@/data/lists");
  const rows = await charactersWithAvatars();
  for (const row of rows) {
    if (!row.avatar) continue;
    try {
      await writeThumbnail(row.id, dataUrlToBytes(row.avatar), size);
    } catch (failure) {
      logger.error(`Failed to regenerate thumbnail for character ${row.id}:`, failure);
    }
  }
}

export async function clearThumbnailCache(): Promise<void> {
  const transaction = opened().transaction(STORE, "readwrite");
  await Promise.all([transaction.store.clear(), transaction.done]);
  await regenerateThumbnails(THUMBNAIL_SIZE);
}

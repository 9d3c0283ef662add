// What the lore list does with packages and copies of lore books.
import type { LoreEntry } from "@/data/records";
import { loreRepository } from "@/data/repository";
import { randomId } from "@/data/random-id";
import { exportPackage, importPackage, packageFileName } from "./package";

/** The copy keeps its entries' ids, so switching an entry off in a chat switches off its twin too. */
export async function duplicateLoreBook(id: string): Promise<void> {
  const book = await loreRepository.get(id);
  await loreRepository.create({ name: `${book.name} (Copy)`, entries: book.entries });
}

/** Writes one lore book as a package where the user chooses; false when cancelled. */
export async function exportLoreBook(id: string): Promise<boolean> {
  const book = await loreRepository.get(id);
  return exportPackage({ lore: [book] }, packageFileName(book.name));
}

/**
 * Creates every lore book of a chosen package under its own id and time, one by one; answers
 * how many the package held, or undefined when the dialog was cancelled.
 */
export async function importLorePackage(): Promise<number | undefined> {
  const contents = await importPackage();
  if (!contents) return undefined;
  for (const book of contents.lore) await loreRepository.create(book);
  return contents.lore.length;
}

export function newLoreEntry(): LoreEntry {
  return { id: randomId(), name: "", content: "" };
}

/** Swaps the entry with its neighbour before (-1) or after (+1); nothing at either end. */
export function moveLoreEntry(entries: LoreEntry[], index: number, step: -1 | 1): void {
  const other = index + step;
  if (index < 0 || other < 0 || other >= entries.length || index >= entries.length) return;
  [entries[index], entries[other]] = [entries[other]!, entries[index]!];
}

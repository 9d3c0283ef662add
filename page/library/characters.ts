// What the character list does with packages and with the character records themselves.
import { charactersRepository } from "@/data/repository";
import { dataUrlToBytes } from "@/toolkit/thumbnails";
import { writeImportedThumbnail } from "./imported-thumbnail";
import { exportPackage, importPackage, packageFileName } from "./package";

export type CharacterSort = "newest-update" | "oldest-update" | "name";

export const characterSorts: { label: string; key: CharacterSort }[] = [
  { label: "Recently Updated", key: "newest-update" },
  { label: "Oldest Updated", key: "oldest-update" },
  { label: "Name", key: "name" },
];

const collator = new Intl.Collator();

/** Names that contain the search text, whatever its case; ties keep the table's order. */
export function shownCharacters<C extends { name: string; lastUpdate: number }>(
  list: readonly C[],
  search: string,
  sort: CharacterSort,
): C[] {
  const needle = search.toLowerCase();
  const shown = list.filter((character) => character.name.toLowerCase().includes(needle));
  if (sort === "name") return shown.sort((a, b) => collator.compare(a.name, b.name));
  const direction = sort === "newest-update" ? -1 : 1;
  return shown.sort((a, b) => direction * (a.lastUpdate - b.lastUpdate));
}

/**
 * Creates every character of a chosen package under its own id and time, one by one, with
 * its thumbnail; false when the dialog was cancelled. A failing record leaves the earlier ones
 * imported and stops; a failing thumbnail does not stop the rest, and is reported at the end.
 */
export async function importCharacterPackage(): Promise<boolean> {
  const contents = await importPackage();
  if (!contents) return false;
  const thumbnailFailures: string[] = [];
  for (const character of contents.characters) {
    await charactersRepository.create(character);
    if (!character.avatar) continue;
    try {
      await writeImportedThumbnail(character.id, character.name, dataUrlToBytes(character.avatar));
    } catch (failure) {
      thumbnailFailures.push((failure as Error).message);
    }
  }
  if (thumbnailFailures.length > 0) throw new Error(thumbnailFailures.join("\n"));
  return true;
}

/** Writes one character as a package where the user chooses; false when cancelled. */
export async function exportCharacter(id: string): Promise<boolean> {
  const character = await charactersRepository.get(id);
  return exportPackage({ characters: [character] }, packageFileName(character.name));
}

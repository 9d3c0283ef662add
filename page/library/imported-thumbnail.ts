// Thumbnails of imported characters: the record is already written when its thumbnail is made.
import { failureMessage } from "@/toolkit/error-text";
import { writeThumbnail } from "@/toolkit/thumbnails";

/**
 * Makes the thumbnail of a character just imported. A failure leaves the character in the
 * library (the lists show the placeholder) and says which character has no thumbnail and why.
 */
export async function writeImportedThumbnail(id: string, name: string, image: Uint8Array): Promise<void> {
  try {
    await writeThumbnail(id, image);
  } catch (failure) {
    const reason = failureMessage(failure) ?? "Unknown error";
    throw new Error(`"${name}" was imported without a thumbnail: ${reason}`, { cause: failure });
  }
}

// The thumbnails of the cards drawn, read from the cache as the cards come: opening a long list
// reads those of its first screen, not a thousand. What was read stays, up to a bound, so that
// scrolling back shows the images at once.
import { shallowReactive } from "vue";
import { getThumbnails, THUMBNAIL_SIZE } from "@/toolkit/thumbnails";

/** How many thumbnails are kept beside those of the cards drawn. */
export const KEPT_THUMBNAILS = 300;

export interface ShownThumbnails {
  /** The thumbnail read for the character; undefined while unread or when it has none. */
  image(id: string): Blob | undefined;
  /** Reads, in one go, those of these characters not read since the last refresh. */
  show(ids: readonly string[]): Promise<void>;
  /** Reads those last shown again, as they are now; the older images show until then. */
  refresh(): Promise<void>;
}

export function shownThumbnails(
  read: (ids: readonly string[]) => Promise<(Blob | undefined)[]> = (ids) => getThumbnails(ids, THUMBNAIL_SIZE),
  kept = KEPT_THUMBNAILS,
): ShownThumbnails {
  const images = shallowReactive(new Map<string, Blob | undefined>());
  // Least recently shown first.
  const used = new Set<string>();
  // Read, or being read, since the last refresh.
  const fresh = new Set<string>();
  let wanted: readonly string[] = [];
  let refreshes = 0;

  function trim(): void {
    const drawn = new Set(wanted);
    for (const id of used) {
      if (images.size <= kept + drawn.size) return;
      if (drawn.has(id)) continue;
      used.delete(id);
      images.delete(id);
      fresh.delete(id);
    }
  }

  async function show(ids: readonly string[]): Promise<void> {
    wanted = ids;
    for (const id of ids) {
      used.delete(id);
      used.add(id);
    }
    const missing = ids.filter((id) => !fresh.has(id));
    if (missing.length === 0) return;
    for (const id of missing) fresh.add(id);
    const started = refreshes;
    try {
      const blobs = await read(missing);
      // A read begun before a refresh may hold older images than the refresh's own.
      if (started !== refreshes) return;
      // One let go while it was read is not kept.
      missing.forEach((id, at) => {
        if (used.has(id)) images.set(id, blobs[at]);
      });
    } catch (failure) {
      if (started === refreshes) for (const id of missing) fresh.delete(id);
      throw failure;
    } finally {
      trim();
    }
  }

  return {
    image: (id) => images.get(id),
    show,
    refresh() {
      refreshes++;
      fresh.clear();
      return show(wanted);
    },
  };
}

// The thumbnails of the cards drawn, read from the cache as the cards come: opening a long list
// reads those of its first screen, not a thousand. What was read stays, up to a bound, so that
// scrolling back shows the images at once. Each image read gets one object URL, decoded as it
// comes: the rows near the view are read before they are drawn, so a card scrolled in paints its
// image without decoding it in that frame. Each decode costs the page's thread some milliseconds,
// so only a few run between two frames; a burst of them would hold up the next frame.
import { shallowReactive } from "vue";
import { getThumbnails, THUMBNAIL_SIZE } from "@/toolkit/thumbnails";

/** How many thumbnails are kept beside those of the cards drawn. */
export const KEPT_THUMBNAILS = 300;

/** How many images are decoded ahead between two frames. */
export const DECODES_PER_FRAME = 2;

export interface ShownThumbnails {
  /**
   * An object URL of the thumbnail read for the character; undefined while unread or when it has
   * none. It is revoked once the image is let go or replaced.
   */
  image(id: string): string | undefined;
  /**
   * Reads, in one go, those of these characters not read since the last refresh, and decodes them
   * ahead one at a time; or with `ahead` "load", loads them all at once and answers once they have
   * loaded: the first screen's cards then come with their images, and decode their own, since a
   * decode beside theirs would only hold them up.
   */
  show(ids: readonly string[], ahead?: Ahead): Promise<void>;
  /** Reads those last shown again, as they are now; the older images show until then. */
  refresh(): Promise<void>;
  /** Lets go of every image, and of those still being read when they come; the list has gone. */
  close(): void;
}

/** How the images read are made ready before their cards show them. */
export type Ahead = "decode" | "load";

/** Decodes the image at `url` beside the frames; a card showing it later finds it decoded. */
function decodeAhead(url: string): Promise<void> {
  const image = new Image();
  image.src = url;
  return image.decode();
}

/** Answers once the next frame has been drawn. */
function nextFrame(): Promise<void> {
  return new Promise((drawn) => requestAnimationFrame(() => setTimeout(drawn)));
}

// Held until they have loaded: an image let go of may stop loading.
const loading = new Set<HTMLImageElement>();

/** Loads the image at `url`; a card showing it later finds it loaded. One that fails counts as loaded. */
function loadAhead(url: string): Promise<void> {
  const image = new Image();
  loading.add(image);
  return new Promise((loaded) => {
    image.onload = image.onerror = () => {
      loading.delete(image);
      loaded();
    };
    image.src = url;
  });
}

export function shownThumbnails(
  read: (ids: readonly string[]) => Promise<(Blob | undefined)[]> = (ids) => getThumbnails(ids, THUMBNAIL_SIZE),
  kept = KEPT_THUMBNAILS,
  decode: (url: string) => Promise<void> = decodeAhead,
  load: (url: string) => Promise<void> = loadAhead,
  frame: () => Promise<void> = nextFrame,
): ShownThumbnails {
  const images = shallowReactive(new Map<string, string | undefined>());
  // The URLs not yet revoked.
  const live = new Set<string>();
  // Least recently shown first.
  const used = new Set<string>();
  // Read, or being read, since the last refresh.
  const fresh = new Set<string>();
  let wanted: readonly string[] = [];
  let refreshes = 0;
  let closed = false;
  // Decoded one after another, those shown first first: many decodes at once would hold up the
  // images of the first screen. Those no longer near the view when their turn comes are passed
  // over: a fast scroll would otherwise leave the decodes behind it.
  const undecoded: { id: string; url: string }[] = [];
  let decoding = false;

  async function decodeInTurn(): Promise<void> {
    if (decoding) return;
    decoding = true;
    try {
      const shown = ({ id, url }: { id: string; url: string }) => live.has(url) && wanted.includes(id);
      let sinceFrame = 0;
      for (let next = undecoded.shift(); next !== undefined; next = undecoded.shift()) {
        if (!shown(next)) continue;
        if (sinceFrame === DECODES_PER_FRAME) {
          await frame();
          sinceFrame = 0;
          if (!shown(next)) continue;
        }
        sinceFrame++;
        // One that does not decode shows as it would have anyway.
        await decode(next.url).catch(() => undefined);
      }
    } finally {
      decoding = false;
    }
  }

  function release(id: string): void {
    const url = images.get(id);
    if (!url) return;
    URL.revokeObjectURL(url);
    live.delete(url);
  }

  /** Keeps the image read for the character; answers its load when it is loaded ahead. */
  function keep(id: string, blob: Blob | undefined, ahead: Ahead): Promise<void> | undefined {
    const url = blob && URL.createObjectURL(blob);
    release(id);
    images.set(id, url);
    if (!url) return;
    live.add(url);
    if (ahead === "load") return load(url);
    undecoded.push({ id, url });
  }

  function trim(): void {
    const drawn = new Set(wanted);
    for (const id of used) {
      if (images.size <= kept + drawn.size) return;
      if (drawn.has(id)) continue;
      used.delete(id);
      release(id);
      images.delete(id);
      fresh.delete(id);
    }
  }

  async function show(ids: readonly string[], ahead: Ahead = "decode"): Promise<void> {
    wanted = ids;
    for (const id of ids) {
      used.delete(id);
      used.add(id);
    }
    const missing = ids.filter((id) => !fresh.has(id));
    if (missing.length === 0) return;
    for (const id of missing) fresh.add(id);
    const started = refreshes;
    const loads: (Promise<void> | undefined)[] = [];
    try {
      const blobs = await read(missing);
      // A read begun before a refresh may hold older images than the refresh's own.
      if (started !== refreshes || closed) return;
      // One let go while it was read is not kept.
      missing.forEach((id, at) => {
        if (used.has(id)) loads.push(keep(id, blobs[at], ahead));
      });
      void decodeInTurn();
    } catch (failure) {
      if (started === refreshes) for (const id of missing) fresh.delete(id);
      throw failure;
    } finally {
      trim();
    }
    await Promise.all(loads);
  }

  return {
    image: (id) => images.get(id),
    show,
    refresh() {
      refreshes++;
      fresh.clear();
      return show(wanted);
    },
    close() {
      closed = true;
      for (const id of images.keys()) release(id);
      images.clear();
    },
  };
}

import { resolveObjectURL } from "node:buffer";
import { describe, expect, it } from "vitest";
import { watchEffect } from "vue";
import { DECODES_PER_FRAME, KEPT_THUMBNAILS, shownThumbnails, type ShownThumbnails as Shown } from "./shown-thumbnails";

// A thumbnail store held in a map, noting every read and every image handed on to be decoded or
// loaded; `refuse` makes the next read fail. Decodes and loads end when `decoding` and `loading` let
// them, and a frame is drawn when `drawing` lets it.
function store(
  entries: Record<string, string>,
  decoding: (url: string) => Promise<void> = () => Promise.resolve(),
  loading: (url: string) => Promise<void> = () => Promise.resolve(),
  drawing: () => Promise<void> = () => Promise.resolve(),
) {
  const images = new Map(Object.entries(entries).map(([id, text]) => [id, new Blob([text])]));
  const reads: string[][] = [];
  const decoded: string[] = [];
  const loaded: string[] = [];
  let refuse = false;
  return {
    images,
    reads,
    decoded,
    loaded,
    thumbnails: (kept = KEPT_THUMBNAILS) =>
      shownThumbnails(
        (ids) => {
          reads.push([...ids]);
          if (refuse) {
            refuse = false;
            return Promise.reject(new Error("The thumbnail cache is not open"));
          }
          return Promise.resolve(ids.map((id) => images.get(id)));
        },
        kept,
        (url) => {
          decoded.push(url);
          return decoding(url);
        },
        (url) => {
          loaded.push(url);
          return loading(url);
        },
        drawing,
      ),
    refuseNext: () => (refuse = true),
  };
}

// The text of the image an object URL stands for; undefined for none, or for one revoked.
const text = async (url: string | undefined) => (url ? await resolveObjectURL(url)?.text() : undefined);
const ids = (count: number, from = 0) => Array.from({ length: count }, (_, n) => `c${n + from}`);

describe("the thumbnails of the cards drawn", () => {
  it("reads, in one go, only those not read yet, and knows those that have none", async () => {
    const cache = store({ c0: "zero", c1: "one", c2: "two" });
    const thumbnails = cache.thumbnails();
    await thumbnails.show(["c0", "c1"]);
    await thumbnails.show(["c1", "c2", "none"]);
    expect(cache.reads).toEqual([
      ["c0", "c1"],
      ["c2", "none"],
    ]);
    expect(await Promise.all(["c0", "c1", "c2", "none", "unread"].map((id) => text(thumbnails.image(id))))).toEqual([
      "zero",
      "one",
      "two",
      undefined,
      undefined,
    ]);
  });

  it("reads nothing while the same cards are shown again, or while their read is on its way", async () => {
    const cache = store({ c0: "zero" });
    const thumbnails = cache.thumbnails();
    await Promise.all([thumbnails.show(["c0"]), thumbnails.show(["c0"])]);
    await thumbnails.show(["c0"]);
    expect(cache.reads).toEqual([["c0"]]);
  });

  it("keeps at most the bound beside the cards drawn, letting go of those shown longest ago", async () => {
    const cache = store(Object.fromEntries(ids(40).map((id) => [id, id])));
    const thumbnails = cache.thumbnails(10);
    await thumbnails.show(ids(10));
    await thumbnails.show(ids(10, 10));
    await thumbnails.show(ids(5));
    await thumbnails.show(ids(8, 20));
    // Drawn: c20 to c27; kept besides: c0 to c4, shown last, and c15 to c19.
    const kept = ids(40).filter((id) => thumbnails.image(id) !== undefined);
    expect(kept).toEqual([...ids(5), ...ids(5, 15), ...ids(8, 20)]);
    // Those let go are read again when shown.
    cache.reads.length = 0;
    await thumbnails.show(["c4", "c5", "c15"]);
    expect(cache.reads).toEqual([["c5"]]);
  });

  it("keeps every card drawn, however many are drawn", async () => {
    const cache = store(Object.fromEntries(ids(30).map((id) => [id, id])));
    const thumbnails = cache.thumbnails(5);
    await thumbnails.show(ids(30));
    expect(ids(30).every((id) => thumbnails.image(id) !== undefined)).toBe(true);
  });

  it("reads those shown again on refresh, showing the older images until then", async () => {
    const cache = store({ c0: "old", c1: "one" });
    const thumbnails = cache.thumbnails();
    await thumbnails.show(["c0"]);
    cache.images.set("c0", new Blob(["new"]));
    const refreshed = thumbnails.refresh();
    expect(await text(thumbnails.image("c0"))).toBe("old");
    await refreshed;
    expect(await text(thumbnails.image("c0"))).toBe("new");
    expect(cache.reads).toEqual([["c0"], ["c0"]]);
  });

  it("does not let a read begun before a refresh put back older images", async () => {
    const cache = store({ c0: "old" });
    const thumbnails = cache.thumbnails();
    const early = thumbnails.show(["c0"]);
    cache.images.set("c0", new Blob(["new"]));
    await thumbnails.refresh();
    await early;
    expect(await text(thumbnails.image("c0"))).toBe("new");
  });

  it("rejects with the store's failure and reads those cards again when next shown", async () => {
    const cache = store({ c0: "zero" });
    const thumbnails = cache.thumbnails();
    cache.refuseNext();
    await expect(thumbnails.show(["c0"])).rejects.toThrow("The thumbnail cache is not open");
    expect(thumbnails.image("c0")).toBeUndefined();
    await thumbnails.show(["c0"]);
    expect(await text(thumbnails.image("c0"))).toBe("zero");
  });

  it("tells the cards when their image comes, as one URL of the stored image, handed on to be decoded", async () => {
    const cache = store({ c0: "zero", c1: "one" });
    const thumbnails = cache.thumbnails();
    const seen: (string | undefined)[] = [];
    watchEffect(() => seen.push(thumbnails.image("c0")), { flush: "sync" });
    await thumbnails.show(["c0", "c1", "none"]);
    expect(seen).toEqual([undefined, thumbnails.image("c0")]);
    expect(await text(seen[1])).toBe("zero");
    expect(cache.decoded).toEqual([thumbnails.image("c0"), thumbnails.image("c1")]);
    await thumbnails.show(["c0"]);
    expect(cache.decoded).toHaveLength(2);
  });

  // Each case: what happens to an image of c0, and whether its URL stands after.
  it.each([
    ["let go beyond the bound", (t: Shown) => t.show(ids(3, 1))],
    ["read again on refresh", (t: Shown) => t.refresh()],
    ["of a list that has gone", (t: Shown) => t.close()],
  ])("revokes the URL of an image %s", async (_case, change) => {
    const cache = store(Object.fromEntries(ids(4).map((id) => [id, id])));
    const thumbnails = cache.thumbnails(0);
    await thumbnails.show(["c0"]);
    const url = thumbnails.image("c0")!;
    await change(thumbnails);
    expect(resolveObjectURL(url)).toBeUndefined();
  });

  it("keeps nothing of a read that comes after the list has gone", async () => {
    const cache = store({ c0: "zero" });
    const thumbnails = cache.thumbnails();
    const reading = thumbnails.show(["c0"]);
    thumbnails.close();
    await reading;
    expect(thumbnails.image("c0")).toBeUndefined();
    expect(cache.decoded).toEqual([]);
  });

  it("decodes one image at a time, those shown first first, passing over those let go and those that fail", async () => {
    const ends = new Map<string, () => void>();
    const cache = store(
      Object.fromEntries(ids(4).map((id) => [id, id])),
      (url) =>
        new Promise((decoded, failed) =>
          ends.set(url, url === urlOf("c1") ? () => failed(new Error("Not an image")) : () => decoded()),
        ),
    );
    const thumbnails = cache.thumbnails(0);
    const urlOf = (id: string) => thumbnails.image(id);
    const settle = () => new Promise((next) => setTimeout(next));
    await thumbnails.show(["c0", "c1", "c2"]);
    expect(cache.decoded).toEqual([urlOf("c0")]);
    // Shown instead of c2, which is let go before its turn.
    await thumbnails.show(["c0", "c1", "c3"]);
    ends.get(cache.decoded[0]!)!();
    await settle();
    expect(cache.decoded).toEqual([urlOf("c0"), urlOf("c1")]);
    ends.get(cache.decoded[1]!)!();
    await settle();
    expect(cache.decoded).toEqual([urlOf("c0"), urlOf("c1"), urlOf("c3")]);
  });

  it("decodes only a few images between two frames, passing over those no longer shown when their turn comes", async () => {
    const frames: (() => void)[] = [];
    const cache = store(
      Object.fromEntries(ids(8).map((id) => [id, id])),
      undefined,
      undefined,
      () => new Promise((drawn) => frames.push(drawn)),
    );
    const thumbnails = cache.thumbnails();
    const urlsOf = (shown: string[]) => shown.map((id) => thumbnails.image(id));
    const settle = () => new Promise((next) => setTimeout(next));
    await thumbnails.show(ids(6));
    await settle();
    expect(cache.decoded).toEqual(urlsOf(ids(DECODES_PER_FRAME)));
    frames.shift()!();
    await settle();
    expect(cache.decoded).toEqual(urlsOf(ids(2 * DECODES_PER_FRAME)));
    // Scrolled on: c4 and c5 are kept, but no longer near the view.
    await thumbnails.show(ids(2, 6));
    frames.shift()!();
    await settle();
    expect(cache.decoded).toEqual(urlsOf([...ids(2 * DECODES_PER_FRAME), "c6", "c7"]));
    expect(frames).toHaveLength(0);
    expect(thumbnails.image("c4")).toBeDefined();
  });

  it("loads every image of a first screen at once, answers once they have loaded, and decodes none of them ahead", async () => {
    const ends: (() => void)[] = [];
    const cache = store(
      { c0: "zero", c1: "one", c2: "two" },
      undefined,
      (_url) => new Promise((loaded) => ends.push(loaded)),
    );
    const thumbnails = cache.thumbnails();
    let answered = false;
    const showing = thumbnails.show(["c0", "c1", "none"], "load").then(() => (answered = true));
    await new Promise((next) => setTimeout(next));
    expect(ends).toHaveLength(2);
    ends[0]!();
    await new Promise((next) => setTimeout(next));
    expect(answered).toBe(false);
    ends[1]!();
    await showing;
    await thumbnails.show(["c0", "c1", "c2"]);
    expect(await text(thumbnails.image("c0"))).toBe("zero");
    expect(cache.loaded).toEqual([thumbnails.image("c0"), thumbnails.image("c1")]);
    expect(cache.decoded).toEqual([thumbnails.image("c2")]);
  });
});

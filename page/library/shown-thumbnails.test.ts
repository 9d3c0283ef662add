import { describe, expect, it } from "vitest";
import { isReactive, isShallow, watchEffect } from "vue";
import { shownThumbnails } from "./shown-thumbnails";

// A thumbnail store held in a map, noting every read; `refuse` makes the next read fail.
function store(entries: Record<string, string>) {
  const images = new Map(Object.entries(entries).map(([id, text]) => [id, new Blob([text])]));
  const reads: string[][] = [];
  let refuse = false;
  return {
    images,
    reads,
    refuseNext: () => (refuse = true),
    read: (ids: readonly string[]) => {
      reads.push([...ids]);
      if (refuse) {
        refuse = false;
        return Promise.reject(new Error("The thumbnail cache is not open"));
      }
      return Promise.resolve(ids.map((id) => images.get(id)));
    },
  };
}

const text = async (blob: Blob | undefined) => (blob ? await blob.text() : undefined);
const ids = (count: number, from = 0) => Array.from({ length: count }, (_, n) => `c${n + from}`);

describe("the thumbnails of the cards drawn", () => {
  it("reads, in one go, only those not read yet, and knows those that have none", async () => {
    const cache = store({ c0: "zero", c1: "one", c2: "two" });
    const thumbnails = shownThumbnails(cache.read);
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
    const thumbnails = shownThumbnails(cache.read);
    await Promise.all([thumbnails.show(["c0"]), thumbnails.show(["c0"])]);
    await thumbnails.show(["c0"]);
    expect(cache.reads).toEqual([["c0"]]);
  });

  it("keeps at most the bound beside the cards drawn, letting go of those shown longest ago", async () => {
    const cache = store(Object.fromEntries(ids(40).map((id) => [id, id])));
    const thumbnails = shownThumbnails(cache.read, 10);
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
    const thumbnails = shownThumbnails(cache.read, 5);
    await thumbnails.show(ids(30));
    expect(ids(30).every((id) => thumbnails.image(id) !== undefined)).toBe(true);
  });

  it("reads those shown again on refresh, showing the older images until then", async () => {
    const cache = store({ c0: "old", c1: "one" });
    const thumbnails = shownThumbnails(cache.read);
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
    const thumbnails = shownThumbnails(cache.read);
    const early = thumbnails.show(["c0"]);
    cache.images.set("c0", new Blob(["new"]));
    await thumbnails.refresh();
    await early;
    expect(await text(thumbnails.image("c0"))).toBe("new");
  });

  it("rejects with the store's failure and reads those cards again when next shown", async () => {
    const cache = store({ c0: "zero" });
    const thumbnails = shownThumbnails(cache.read);
    cache.refuseNext();
    await expect(thumbnails.show(["c0"])).rejects.toThrow("The thumbnail cache is not open");
    expect(thumbnails.image("c0")).toBeUndefined();
    await thumbnails.show(["c0"]);
    expect(await text(thumbnails.image("c0"))).toBe("zero");
  });

  it("tells the cards when their image comes, handing them the stored Blob itself", async () => {
    const cache = store({ c0: "zero" });
    const thumbnails = shownThumbnails(cache.read);
    const seen: (Blob | undefined)[] = [];
    watchEffect(() => seen.push(thumbnails.image("c0")), { flush: "sync" });
    await thumbnails.show(["c0"]);
    expect(seen).toEqual([undefined, cache.images.get("c0")]);
    expect(isReactive(seen[1]) || isShallow(seen[1])).toBe(false);
  });
});

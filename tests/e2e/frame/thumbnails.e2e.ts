// The thumbnail cache and the avatar in Chromium's IndexedDB, with the real process_image and SQL.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openSession, type Session } from "../browser";
import { loadFixture } from "./fixture/build";
import { addCharacter, load, sql } from "./library";

const WEBP = [0x52, 0x49, 0x46, 0x46];

describe("the thumbnail cache", () => {
  let session: Session;
  let png: string;
  beforeAll(async () => {
    session = await openSession({ path: "/about" });
    await load(session, "/about");
    await loadFixture(session.page, session.harness.url);
    // A 40x30 PNG drawn by the browser.
    png = await session.page.evaluate(() => {
      const canvas = document.createElement("canvas");
      canvas.width = 40;
      canvas.height = 30;
      const context = canvas.getContext("2d")!;
      context.fillStyle = "#c04080";
      context.fillRect(0, 0, 40, 30);
      return canvas.toDataURL("image/png");
    });
  });
  afterAll(async () => {
    await session?.close();
  });

  const stored = (id: string) =>
    session.page.evaluate(async (id) => {
      const f = window.frameFixture!;
      const blob = await f.thumbnails.getThumbnail(id, 512);
      return blob ? { type: blob.type, head: (await f.blobBytes(blob))!.slice(0, 4) } : null;
    }, id);

  it("puts, replaces, reads (one or many at once) and deletes thumbnails by id and size", async () => {
    const result = await session.page.evaluate(async () => {
      const { thumbnails } = window.frameFixture!;
      const text = async (blob: Blob | undefined) => (blob ? await blob.text() : null);
      await thumbnails.putThumbnail("char-one", 512, new Blob(["early"], { type: "image/webp" }));
      await thumbnails.putThumbnail("char-one", 512, new Blob(["later"], { type: "image/webp" }));
      const kept = await text(await thumbnails.getThumbnail("char-one", 512));
      const otherSize = await text(await thumbnails.getThumbnail("char-one", 256));
      await thumbnails.deleteThumbnail("char-one", 512);
      await thumbnails.deleteThumbnail("never-written", 512);
      const deleted = await text(await thumbnails.getThumbnail("char-one", 512));
      await thumbnails.putThumbnail("char-two", 512, new Blob(["two"], { type: "image/webp" }));
      await thumbnails.putThumbnail("char-three", 512, new Blob(["three"], { type: "image/webp" }));
      const together = await Promise.all(
        (await thumbnails.getThumbnails(["char-three", "char-one", "char-two"], 512)).map(text),
      );
      return { kept, otherSize, deleted, together };
    });
    expect(result).toEqual({
      kept: "later",
      otherSize: null,
      deleted: null,
      together: ["three", null, "two"],
    });
    const keys = await session.page.evaluate(
      () =>
        new Promise<string[]>((done, fail) => {
          const open = indexedDB.open("cache", 1);
          open.onsuccess = () => {
            const request = open.result.transaction("thumbnails").objectStore("thumbnails").getAllKeys();
            request.onsuccess = () => done(request.result as string[]);
            request.onerror = () => fail(request.error);
          };
        }),
    );
    expect(keys).not.toContain("char-one_512");
  });

  it("makes a 512-pixel WebP thumbnail through process_image", async () => {
    const made = await session.page.evaluate(async (png) => {
      const { thumbnails } = window.frameFixture!;
      await thumbnails.writeThumbnail("made-one", thumbnails.dataUrlToBytes(png));
      const bytes = await window.frameFixture!.blobBytes(await thumbnails.getThumbnail("made-one", 512));
      return String.fromCharCode(...bytes!.slice(8, 12));
    }, png);
    expect(made).toBe("WEBP");
  });

  it.each([
    ["no comma", "not a data url"],
    ["nothing after the comma", "data:image/png;base64,"],
  ])("refuses a data URL with %s", async (_name, url) => {
    const failure = await session.page.evaluate((url) => {
      try {
        window.frameFixture!.thumbnails.dataUrlToBytes(url);
        return "decoded";
      } catch (error) {
        return (error as Error).message;
      }
    }, url);
    expect(failure).toBe("Invalid data URL");
  });

  it("clears the cache and rebuilds it from the characters' avatars, logging only the broken one", async () => {
    await sql(session.page, "DELETE FROM characters");
    await addCharacter(session.page, "with-avatar-1", png);
    await addCharacter(session.page, "empty-avatar", "");
    await addCharacter(session.page, "broken-avatar", "no comma here");
    await addCharacter(session.page, "no-avatar", null);
    await addCharacter(session.page, "with-avatar-2", png);
    await session.page.evaluate(async () => {
      const { thumbnails } = window.frameFixture!;
      await thumbnails.putThumbnail("stale-one", 512, new Blob(["old"], { type: "image/webp" }));
      await thumbnails.clearThumbnailCache();
    });
    expect(await stored("stale-one")).toBeNull();
    for (const id of ["with-avatar-1", "with-avatar-2"]) {
      expect(await stored(id)).toEqual({ type: "image/webp", head: WEBP });
    }
    for (const id of ["empty-avatar", "broken-avatar", "no-avatar"]) expect(await stored(id)).toBeNull();

    const logFile = join(session.harness.dataRoot, "data", "com.lumivox.Lumivox", "logs", "Lumivox.log");
    const failures = () =>
      readFileSync(logFile, "utf8")
        .split("\n")
        .filter((line) => line.includes("Failed to regenerate thumbnail for character "));
    await expect.poll(() => failures().length).toBe(1);
    expect(failures()[0]).toContain("Failed to regenerate thumbnail for character broken-avatar:");
  });

  it("shows an avatar from the cache, and the placeholder without one", async () => {
    await session.page.evaluate(async (png) => {
      const { thumbnails } = window.frameFixture!;
      // The avatar shows whatever image the cache holds.
      await thumbnails.putThumbnail("shown-one", 512, await (await fetch(png)).blob());
      await thumbnails.deleteThumbnail("missing-one", 512);
      for (const id of ["shown-one", "missing-one"]) {
        const element = document.createElement("div");
        element.id = `avatar-${id}`;
        element.style.width = "64px";
        document.body.append(element);
        await window.frameFixture!.mountAvatar(element, id);
      }
    }, png);
    const image = session.page.locator("#avatar-shown-one img");
    await image.waitFor();
    expect(await image.getAttribute("alt")).toBe("avatar of shown-one");
    expect(await image.getAttribute("src")).toMatch(/^blob:/);
    await expect.poll(() => image.evaluate((img) => (img as HTMLImageElement).naturalWidth)).toBe(40);
    const placeholder = session.page.locator("#avatar-missing-one [data-avatar-placeholder]");
    await placeholder.waitFor();
    expect(await session.page.locator("#avatar-missing-one img").count()).toBe(0);
    expect(await placeholder.locator("svg.lucide-user-round").count()).toBe(1);
  });
});

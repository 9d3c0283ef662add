// Properties of the ZIP reader and the package format: any bytes end in entries within the caps or
// in a clear error, and what the writer packs comes back whole.
import fc from "fast-check";
import { zipSync, type ZipOptions } from "fflate";
import { describe, expect, it } from "vitest";
import { ZodError } from "zod";
import type { Character, LoreBook } from "@/data/records";
import { anyText, isClearError, propertyTimeout, runs, textOrHuge, thrownBy } from "@/testing/property";
import { packPackage, unpackPackage } from "./package";
import { rawZip } from "./testing/zip-fixture";
import { readZip, type ZipLimits } from "./zip-reader";

const limits: ZipLimits = { entryBytes: 4096, totalBytes: 16_384, entries: 64 };

const bytes = (maxLength: number) => fc.uint8Array({ maxLength });
const compression = fc.constantFrom<NonNullable<ZipOptions["level"]>>(0, 1, 2, 3, 4, 5, 6, 7, 8, 9);
const entryName = anyText(12).map((name) => name.replace(/[\ud800-\udfff]/g, "_"));

// Archives the reader takes, from fflate's writer and from headers that say what they like.
const archive = fc.oneof(
  fc
    .array(fc.tuple(entryName, bytes(300), compression), { maxLength: 6 })
    .map((files) => zipSync(Object.fromEntries(files.map(([name, data, level]) => [name, [data, { level }]])))),
  fc
    .array(
      fc.record({
        name: fc.oneof(entryName, bytes(12)),
        method: fc.constantFrom(0, 8, 12),
        data: bytes(200),
        declaredSize: fc.oneof(fc.nat(5000), fc.constant(0xffffffff)),
        flags: fc.constantFrom(0, 0x800),
        zip64: fc.boolean(),
      }),
      { maxLength: 5 },
    )
    .chain((entries) => fc.boolean().map((zip64End) => rawZip(entries, { zip64End }))),
);

// Damage as files meet it: bytes overwritten, the end cut off, a part repeated.
const damaged = fc
  .tuple(archive, fc.array(fc.tuple(fc.nat(), fc.nat(255)), { maxLength: 8 }), fc.nat(), fc.boolean())
  .map(([file, changes, cut, cutting]) => {
    const out = file.slice(0, cutting && file.length > 0 ? cut % file.length : file.length);
    for (const [at, value] of changes) if (out.length > 0) out[at % out.length] = value;
    return out;
  });

const anyBytes = fc.oneof(bytes(400), archive, damaged, damaged);

describe("the ZIP reader", () => {
  it(
    "answers entries within the caps or its own error for any bytes",
    () => {
      fc.assert(
        fc.property(anyBytes, (file) => {
          let entries: Map<string, Uint8Array>;
          try {
            entries = readZip(file, limits);
          } catch (failure) {
            expect(isClearError(failure, []), String(failure)).toBe(true);
            return;
          }
          const sizes = [...entries.values()].map((data) => data.length);
          expect(sizes.every((size) => size <= limits.entryBytes)).toBe(true);
          expect(sizes.reduce((sum, size) => sum + size, 0)).toBeLessThanOrEqual(limits.totalBytes);
          expect(entries.size).toBeLessThanOrEqual(limits.entries);
        }),
        runs(400),
      );
    },
    propertyTimeout(60_000),
  );

  it(
    "gives back every file fflate wrote, by name",
    () => {
      const files = fc.uniqueArray(fc.tuple(entryName, bytes(2000), compression), {
        selector: ([name]) => name,
        maxLength: 8,
      });
      fc.assert(
        fc.property(files, (written) => {
          const file = zipSync(Object.fromEntries(written.map(([name, data, level]) => [name, [data, { level }]])));
          const read = readZip(file, { entryBytes: 4096, totalBytes: 65_536, entries: 16 });
          expect(new Map(read)).toEqual(new Map(written.map(([name, data]) => [name, data])));
        }),
        runs(200),
      );
    },
    propertyTimeout(20_000),
  );
});

const outsideId = fc.stringMatching(/^[a-zA-Z0-9_-]{8,128}$/);
const text = anyText();
// JSON holds any finite number but neither -0 nor NaN nor the infinities; the store keeps whole ones.
const timeNumber = fc.oneof(
  fc.maxSafeInteger(),
  fc.double({ noNaN: true, noDefaultInfinity: true }).filter((value) => !Object.is(value, -0)),
);
const embeddedImage = fc
  .tuple(fc.constantFrom("png", "webp", "svg+xml"), fc.base64String({ minLength: 4, maxLength: 64 }))
  .map(([kind, data]) => `data:image/${kind};base64,${data}`);

const character: fc.Arbitrary<Character> = fc.record({
  id: outsideId,
  lastUpdate: timeNumber,
  name: text,
  definition: textOrHuge(text),
  greetings: fc.array(text, { maxLength: 4 }),
  tagline: text,
  creatorNotes: fc.option(text),
  avatar: fc.option(embeddedImage),
});
const loreBook: fc.Arbitrary<LoreBook> = fc.record({
  id: outsideId,
  lastUpdate: timeNumber,
  name: text,
  entries: fc.array(fc.record({ id: outsideId, name: text, content: textOrHuge(text) }), { maxLength: 4 }),
});

const records = fc.record({
  characters: fc.uniqueArray(character, { selector: (record) => record.id, maxLength: 4 }),
  lore: fc.uniqueArray(loreBook, { selector: (record) => record.id, maxLength: 4 }),
});

describe("the package format", () => {
  it(
    "gives back every record it packed, in order, without creator notes",
    () => {
      fc.assert(
        fc.property(records, ({ characters, lore }) => {
          const contents = unpackPackage(packPackage({ characters, lore }));
          expect(contents.characters).toEqual(characters.map(({ creatorNotes: _notes, ...kept }) => kept));
          expect(contents.lore).toEqual(lore);
        }),
        runs(100),
      );
    },
    propertyTimeout(60_000),
  );

  it(
    "drops an avatar that is an address",
    () => {
      fc.assert(
        fc.property(character, fc.webUrl(), (record, avatar) => {
          const [read] = unpackPackage(packPackage({ characters: [{ ...record, avatar }] })).characters;
          expect(read?.avatar).toBeNull();
        }),
        runs(50),
      );
    },
    propertyTimeout(20_000),
  );

  const packages = fc.oneof(
    records.map((contents) => packPackage(contents)),
    records.chain((contents) => {
      const file = packPackage(contents);
      return fc.array(fc.tuple(fc.nat(), fc.nat(255)), { minLength: 1, maxLength: 6 }).map((changes) => {
        const out = file.slice();
        for (const [at, value] of changes) out[at % out.length] = value;
        return out;
      });
    }),
    anyBytes,
  );

  it(
    "unpacks any bytes into records or the reader's, parser's or validator's own error",
    async () => {
      await fc.assert(
        fc.asyncProperty(packages, async (file) => {
          const failure = await thrownBy(() => unpackPackage(file));
          if (failure !== undefined) expect(isClearError(failure, [SyntaxError, ZodError]), String(failure)).toBe(true);
        }),
        runs(200),
      );
    },
    propertyTimeout(60_000),
  );
});

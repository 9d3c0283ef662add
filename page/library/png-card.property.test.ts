// Properties of the PNG text-chunk reader and of card import against the real store: any file ends
// in a character, in no card, or in a clear error that wrote nothing.
import fc from "fast-check";
import { beforeAll, describe, expect, it } from "vitest";
import { ZodError } from "zod";
import { database, openDatabase } from "@/data/database";
import { useHarness } from "@/testing/harness";
import { anyText, isClearError, propertyTimeout, runs, thrownBy } from "@/testing/property";
import { characterFromCard, importCharacterCard, readPngTextChunks } from "./png-card";
import { imageChunks, pngFile, type Chunk } from "./testing/png-fixture";

const [header, pixels, end] = imageChunks(2, 2) as [Chunk, Chunk, Chunk];
const base64 = (text: string) => Buffer.from(text, "utf8").toString("base64");

// What a card's data may hold: the right members, of the right kinds or of any other.
const cardValue = fc.oneof(anyText(), fc.jsonValue({ maxDepth: 2 }));
const cardData = fc.record(
  {
    name: cardValue,
    description: cardValue,
    first_mes: cardValue,
    alternate_greetings: fc.oneof(fc.array(anyText(), { maxLength: 3 }), cardValue),
    extensions: fc.oneof(fc.record({ lumivox: fc.record({ tagline: cardValue }) }), cardValue),
  },
  { requiredKeys: [] },
);
const wellMadeData = fc.record({
  name: anyText().map((text) => `n${text}`),
  description: anyText().map((text) => `d${text}`),
  first_mes: anyText(),
  alternate_greetings: fc.array(anyText(), { maxLength: 3 }),
});
const cardText = fc.oneof(
  { arbitrary: fc.oneof(wellMadeData, cardData).map((data) => base64(JSON.stringify({ data }))), weight: 6 },
  fc.jsonValue({ maxDepth: 3 }).map((value) => base64(JSON.stringify(value))),
  fc.base64String({ maxLength: 40 }),
  anyText(),
);
const textChunkData = fc.oneof(
  {
    arbitrary: fc
      .tuple(fc.constantFrom("chara", "chara", "Chara", ""), cardText)
      .map(([key, text]) => `${key}\0${text}`),
    weight: 4,
  },
  fc.uint8Array({ maxLength: 60 }),
);
const chunk: fc.Arbitrary<Chunk> = fc.oneof(
  fc.constantFrom(header, pixels, end),
  { arbitrary: textChunkData.map((data) => ({ type: "tEXt", data })), weight: 3 },
  fc.record({ type: fc.constantFrom("zTXt", "iTXt", "IDAT", "abcd"), data: fc.uint8Array({ maxLength: 40 }) }),
);

// Whole files, and files cut short or overwritten here and there.
const png = fc
  .tuple(fc.array(chunk, { maxLength: 6 }), fc.array(fc.tuple(fc.nat(), fc.nat(255)), { maxLength: 3 }), fc.nat())
  .map(([chunks, changes, cut]) => {
    const file = pngFile(chunks);
    const out = cut % 8 === 0 ? file.slice(0, 8 + (cut % Math.max(1, file.length - 8))) : file.slice();
    for (const [at, value] of changes) if (out.length > 8) out[8 + (at % (out.length - 8))] = value;
    return out;
  });
const anyFile = fc.oneof({ arbitrary: png, weight: 6 }, fc.uint8Array({ maxLength: 80 }));

describe("the PNG text-chunk reader", () => {
  it(
    "answers the text entries or its own error for any bytes",
    () => {
      fc.assert(
        fc.property(anyFile, (file) => {
          let entries: { keyword: string; value: string }[];
          try {
            entries = readPngTextChunks(file);
          } catch (failure) {
            expect(isClearError(failure, []), String(failure)).toBe(true);
            return;
          }
          for (const entry of entries) {
            expect(entry.keyword).not.toBe("");
            expect(entry.keyword).not.toContain("\0");
            expect(entry.value).not.toBe("");
            expect(entry.value).not.toContain("\0");
          }
        }),
        runs(500),
      );
    },
    propertyTimeout(20_000),
  );

  it(
    "gives back the keyword and value of every tEXt chunk written",
    () => {
      const part = anyText().map((text) => text.replace(/[\0\ud800-\udfff]/g, "") || "k");
      fc.assert(
        fc.property(fc.array(fc.tuple(part, part), { maxLength: 5 }), (texts) => {
          const chunks = texts.map(([keyword, value]): Chunk => ({ type: "tEXt", data: `${keyword}\0${value}` }));
          const file = pngFile([header, ...chunks, pixels, end]);
          expect(readPngTextChunks(file)).toEqual(texts.map(([keyword, value]) => ({ keyword, value })));
        }),
        runs(200),
      );
    },
    propertyTimeout(20_000),
  );
});

// atob's own failure for a value that is no base64 is a DOMException.
const cardFailureKinds = [SyntaxError, ZodError, DOMException];

describe("importing a card", () => {
  useHarness();
  beforeAll(async () => {
    await openDatabase();
  });

  const characterCount = async () =>
    (await database.select<{ n: number }>("SELECT count(*) AS n FROM characters"))[0]!.n;

  it(
    "imports a character, finds no card, or fails clearly and writes nothing, for any file",
    async () => {
      await fc.assert(
        fc.asyncProperty(anyFile, async (file) => {
          const before = await characterCount();
          let id: string | undefined;
          const failure = await thrownBy(async () => {
            id = await importCharacterCard(new File([file], "card.png", { type: "image/png" }));
          });
          const after = await characterCount();
          if (failure === undefined) {
            expect(after).toBe(before + (id === undefined ? 0 : 1));
            return;
          }
          expect(isClearError(failure, cardFailureKinds), String(failure)).toBe(true);
          // The record is in before its thumbnail is made; only that failure leaves it there.
          const imported = /" was imported without a thumbnail: /.test((failure as Error).message);
          expect(after).toBe(before + (imported ? 1 : 0));
          if (imported) expect(characterFromCard(file)).toBeDefined();
        }),
        runs(40),
      );
    },
    propertyTimeout(120_000),
  );
});

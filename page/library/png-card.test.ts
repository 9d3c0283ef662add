import { describe, expect, it } from "vitest";
import { characterFromCard, importCharacterCard, readPngTextChunks } from "./png-card";
import { cardPng, imageChunks, pngFile, textChunk, type Chunk } from "./testing/png-fixture";

const [header, pixels, end] = imageChunks(2, 2) as [Chunk, Chunk, Chunk];
const base64 = (text: string) => Buffer.from(text, "utf8").toString("base64");
const failureOf = (work: () => unknown): string => {
  try {
    work();
    return "no failure";
  } catch (failure) {
    return (failure as Error).message;
  }
};

describe("reading a PNG's text chunks", () => {
  it.each<[string, Chunk[], { keyword: string; value: string }[]]>([
    [
      "the text chunks in file order",
      [header, textChunk("Title", "One"), pixels, textChunk("chara", "abc"), end],
      [
        { keyword: "Title", value: "One" },
        { keyword: "chara", value: "abc" },
      ],
    ],
    [
      "a chunk with a wrong CRC all the same",
      [header, { ...textChunk("chara", "x"), crc: 1 }, end],
      [{ keyword: "chara", value: "x" }],
    ],
    ["chunks after IEND", [header, pixels, end, textChunk("chara", "late")], [{ keyword: "chara", value: "late" }]],
    [
      "no compressed or international text",
      [header, { type: "zTXt", data: "chara\0\0x" }, { type: "iTXt", data: "chara\0\0\0\0\0x" }, end],
      [],
    ],
    [
      "no entry with an empty keyword or value",
      [header, textChunk("", "value"), textChunk("chara", ""), { type: "tEXt", data: "chara" }, end],
      [],
    ],
    [
      "the first two parts at the NUL only",
      [header, { type: "tEXt", data: "k\0v\0dropped" }, end],
      [{ keyword: "k", value: "v" }],
    ],
    [
      "UTF-8 with bad bytes replaced",
      [header, { type: "tEXt", data: Uint8Array.of(0x6b, 0, 0xc3, 0xa9, 0xff) }, end],
      [{ keyword: "k", value: "é\uFFFD" }],
    ],
    [
      "a byte-order mark at the start as part of the keyword",
      [header, textChunk("\uFEFFchara", "x"), end],
      [{ keyword: "\uFEFFchara", value: "x" }],
    ],
  ])("gives %s", (_name, chunks, expected) => {
    expect(readPngTextChunks(pngFile(chunks))).toEqual(expected);
  });

  it("reads a last chunk whose CRC is missing", () => {
    const file = pngFile([header, textChunk("chara", "cut")]);
    expect(readPngTextChunks(file.subarray(0, file.length - 4))).toEqual([{ keyword: "chara", value: "cut" }]);
  });

  it.each([
    ["a wrong signature", () => Uint8Array.of(137, 80, 78, 71, 13, 10, 26, 11, 0, 0, 0, 0), "Not a valid PNG file"],
    ["a file shorter than the signature", () => Uint8Array.of(137, 80, 78), "Not a valid PNG file"],
    ["a JPEG", () => Uint8Array.of(0xff, 0xd8, 0xff, 0xe0, 0, 16, 74, 70, 73, 70), "Not a valid PNG file"],
    [
      "a chunk longer than the file",
      () => pngFile([header, textChunk("chara", "abcdef")]).subarray(0, 8 + 25 + 10),
      "PNG chunk tEXt runs past the end of the file",
    ],
    [
      "a file ending inside a chunk header",
      () => pngFile([header, end]).subarray(0, 8 + 25 + 3),
      "PNG file ends inside a chunk header",
    ],
  ])("refuses %s", (_name, bytes, message) => {
    expect(failureOf(() => readPngTextChunks(bytes()))).toBe(message);
  });
});

describe("the character a card describes", () => {
  const data = { name: "Nyx", description: "A mechanic.", first_mes: "Hi, {{user}}." };

  it.each<[string, unknown, { greetings: string[]; tagline: string }]>([
    [
      "greetings first_mes first, then the alternates",
      { ...data, alternate_greetings: ["Two", "Three"] },
      { greetings: ["Hi, {{user}}.", "Two", "Three"], tagline: "" },
    ],
    ["first_mes alone without alternates", data, { greetings: ["Hi, {{user}}."], tagline: "" }],
    [
      "first_mes alone with null alternates",
      { ...data, alternate_greetings: null },
      { greetings: ["Hi, {{user}}."], tagline: "" },
    ],
    [
      "the tagline of our extension",
      { ...data, extensions: { lumivox: { tagline: "Sharp" } } },
      { greetings: ["Hi, {{user}}."], tagline: "Sharp" },
    ],
    [
      "an empty tagline without our extension",
      { ...data, extensions: { other: { tagline: "x" } } },
      { greetings: ["Hi, {{user}}."], tagline: "" },
    ],
    [
      "an empty tagline for null",
      { ...data, extensions: { lumivox: { tagline: null } } },
      { greetings: ["Hi, {{user}}."], tagline: "" },
    ],
  ])("takes %s", (_name, cardData, expected) => {
    const png = cardPng({ spec: "chara_card_v2", spec_version: "2.0", data: cardData });
    const character = characterFromCard(png);
    expect(character).toEqual({
      name: "Nyx",
      definition: "A mechanic.",
      ...expected,
      avatar: `data:image/png;base64,${Buffer.from(png).toString("base64")}`,
    });
  });

  it("uses the first chara chunk of several", () => {
    const card = (name: string) => base64(JSON.stringify({ data: { ...data, name } }));
    const png = pngFile([
      header,
      textChunk("chara", card("First")),
      textChunk("Chara", card("Case")),
      textChunk("chara", card("Second")),
      pixels,
      end,
    ]);
    expect(characterFromCard(png)?.name).toBe("First");
  });

  it("finds nothing when the card is kept in a compressed chunk", () => {
    expect(characterFromCard(pngFile([header, { type: "zTXt", data: "chara\0\0xyz" }, pixels, end]))).toBeUndefined();
  });

  it("reads base64 with white space and without padding, and UTF-8 with a byte-order mark", () => {
    const json = `\uFEFF${JSON.stringify({ data: { ...data, name: "Zoë" } })}`;
    const spaced = base64(json)
      .replace(/=+$/, "")
      .replace(/(.{10})/g, "$1\n ");
    expect(characterFromCard(pngFile([header, textChunk("chara", spaced), end]))?.name).toBe("Zoë");
  });

  it.each([
    ["data that is no object", { data: "Nyx" }],
    ["no data", { name: "Nyx" }],
    ["data null", { data: null }],
  ])("refuses a card with %s", (_name, card) => {
    expect(failureOf(() => characterFromCard(cardPng(card)))).toBe("The character card holds no data object");
  });

  it.each([
    ["text that is not base64", "%%%"],
    ["base64 that is not JSON", base64("not json")],
  ])("refuses %s", (_name, value) => {
    expect(failureOf(() => characterFromCard(pngFile([header, textChunk("chara", value), end])))).not.toBe(
      "no failure",
    );
  });
});

describe("cards too large to import", () => {
  const MIB = 1024 * 1024;
  // A private ancillary chunk that readers skip, to bring a card to a given size.
  const filler = (length: number): Chunk => ({ type: "prVt", data: new Uint8Array(length) });
  const cardChunk = textChunk(
    "chara",
    base64(JSON.stringify({ data: { name: "Nyx", description: "d", first_mes: "Hi." } })),
  );
  const cardOfSize = (size: number) => {
    const bare = pngFile([header, cardChunk, pixels, end]).length;
    return pngFile([header, cardChunk, filler(size - bare - 12), pixels, end]);
  };

  it.each([
    ["a card of 32 MiB", () => cardOfSize(32 * MIB), "no failure"],
    ["a card one byte over 32 MiB", () => cardOfSize(32 * MIB + 1), "PNG card is larger than 32 MiB"],
    [
      "a text chunk one byte over 8 MiB",
      () => pngFile([header, { type: "tEXt", data: new Uint8Array(8 * MIB + 1) }, pixels, end]),
      "PNG text chunk is larger than 8 MiB",
    ],
  ])("takes or refuses %s", (_name, png, message) => {
    expect(failureOf(() => characterFromCard(png()))).toBe(message);
  });

  it("refuses a file over 32 MiB before reading it", async () => {
    const file = new File([new Uint8Array(32 * MIB + 1)], "huge.png", { type: "image/png" });
    file.arrayBuffer = () => Promise.reject(new Error("the file was read"));
    await expect(importCharacterCard(file)).rejects.toThrow("PNG card is larger than 32 MiB");
  });
});

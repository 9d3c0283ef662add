import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { deflateRawSync } from "node:zlib";
import { strToU8, zipSync, type Zippable } from "fflate";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Character, LoreBook } from "@/data/records";
import { answerNextDialog, shownDialogs } from "@/testing/desktop";
import { useHarness } from "@/testing/harness";
import { characterFromCard } from "./png-card";
import { imageChunks, pngFile, textChunk, type Chunk } from "./testing/png-fixture";
import { rawZip } from "./testing/zip-fixture";
import {
  exportPackage,
  importPackage,
  PACKAGE_FILE_LIMIT_BYTES,
  packageFileName,
  packPackage,
  unpackPackage,
} from "./package";

const nyx: Character = {
  id: "nyx-0000001",
  lastUpdate: 1_700_000_000_000,
  name: "Nyx the Mechanic — “Ñ”",
  definition: "Keeps the freighter running.\n{{user}} is trusted.",
  greetings: ["Hand me that spanner?", "Oh, it's you."],
  tagline: "Sharp-tongued",
  creatorNotes: "made by hand",
  avatar: "data:image/webp;base64,UklGRg==",
};
const plainCharacter: Character = { ...nyx, id: "plain-00002", creatorNotes: null, avatar: null, greetings: [] };
const places: LoreBook = {
  id: "places-0001",
  lastUpdate: 1_600_000_000_000,
  name: "Places",
  entries: [{ id: "entry-00001", name: "Dock", content: "Bay 7 leaks." }],
};

const manifest = (version: string) => strToU8(JSON.stringify({ version, exportedAt: "2025-01-02T03:04:05.678Z" }));
const json = (value: unknown) => strToU8(JSON.stringify(value));
const packageCharacter = { ...nyx, creatorNotes: undefined };
const failureOf = async (work: () => unknown): Promise<string> => {
  try {
    await work();
    return "no failure";
  } catch (failure) {
    return failure instanceof Error ? failure.message : String(failure);
  }
};

// Deflated zeros padded to a length that makes the claimed size look plausible.
function deflatedZeros(zeros: number, paddedLength = 0): Uint8Array {
  const stream = deflateRawSync(Buffer.alloc(zeros));
  const out = new Uint8Array(Math.max(stream.length, paddedLength));
  out.set(stream);
  return out;
}

describe("packing and unpacking", () => {
  let folder: string | undefined;
  const scratch = () => (folder ??= mkdtempSync(join(tmpdir(), "lumivox-package-")));
  afterAll(() => {
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("gives back the same records, without creator notes, in the order given", () => {
    const contents = unpackPackage(packPackage({ characters: [nyx, plainCharacter], lore: [places] }));
    const { creatorNotes: _dropped, ...withoutNotes } = nyx;
    const { creatorNotes: _none, ...plainWithoutNotes } = plainCharacter;
    expect(contents.characters).toEqual([withoutNotes, plainWithoutNotes]);
    expect(contents.lore).toEqual([places]);
    expect(contents.manifest.version).toBe("1.0");
    expect(contents.manifest.exportedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it("writes mimetype first and stored, then the manifest and the records deflated", () => {
    const file = join(scratch(), "two.rpkg");
    writeFileSync(file, packPackage({ characters: [nyx], lore: [places] }));
    const listing = execFileSync("zipinfo", [file], { encoding: "utf8" })
      .split("\n")
      .filter((line) => /^-/.test(line))
      .map((line) => line.trim().split(/\s+/));
    expect(listing.map((fields) => [fields.at(-1), fields[5]])).toEqual([
      ["mimetype", "stor"],
      ["manifest.json", "defN"],
      [`characters/${nyx.id}.json`, "defN"],
      [`lore/${places.id}.json`, "defN"],
    ]);
    const bytes = readFileSync(file);
    expect(bytes.subarray(30, 38).toString()).toBe("mimetype");
    expect(bytes.subarray(38, 38 + 28).toString()).toBe("application/vnd.lumivox.rpkg");
    const verbose = execFileSync("zipinfo", ["-v", file], { encoding: "utf8" }).replace(/ +/g, " ");
    const count = (line: string) => verbose.split("\n").filter((text) => text.trim() === line).length;
    for (const line of [
      "version of encoding software: 2.0",
      "minimum software version required to extract: 2.0",
      "file system or operating system of origin: MS-DOS, OS/2 or NT FAT",
      "length of extra field: 0 bytes",
      "length of file comment: 0 characters",
      "extended local header: no",
      "file security status: not encrypted",
      "non-MSDOS external file attributes: 000000 hex",
    ])
      expect(count(line), line).toBe(4);
    expect(count("compression sub-type (deflation): normal")).toBe(3);
    expect(verbose).toContain("There is no zipfile comment.");
  });

  it("writes two-blank indented JSON in the record's own member order, with characters as themselves", () => {
    const reordered = {
      avatar: null,
      tagline: "t",
      greetings: [],
      definition: "d",
      name: "Zoë",
      lastUpdate: 3,
      id: "zoe-000003",
    };
    const file = join(scratch(), "zoe.rpkg");
    writeFileSync(file, packPackage({ characters: [reordered as unknown as Character] }));
    const text = execFileSync("unzip", ["-p", file, "characters/zoe-000003.json"], { encoding: "utf8" });
    expect(text).toBe(
      '{\n  "id": "zoe-000003",\n  "lastUpdate": 3,\n  "name": "Zoë",\n  "definition": "d",\n  "greetings": [],\n  "tagline": "t",\n  "creatorNotes": null,\n  "avatar": null\n}',
    );
  });

  it("keeps the later of two records with one id", () => {
    const later = { ...plainCharacter, name: "Later" };
    expect(unpackPackage(packPackage({ characters: [plainCharacter, later] })).characters.map((c) => c.name)).toEqual([
      "Later",
    ]);
  });

  it.each([
    ["1.0", true],
    ["2.7", true],
    ["10.01", true],
    ["1", false],
    ["1.0.0", false],
    ["v1.0", false],
    ["1.0\n", false],
  ])("takes the manifest version %j: %s", async (version, accepted) => {
    const failure = await failureOf(() => unpackPackage(zipSync({ "manifest.json": manifest(version) })));
    expect(failure === "no failure").toBe(accepted);
    if (!accepted) expect(failure).toContain("RPKG version must use major.minor format");
  });

  it("refuses a package without manifest.json, even with good characters", async () => {
    const bytes = zipSync({ [`characters/${nyx.id}.json`]: json(packageCharacter) });
    expect(await failureOf(() => unpackPackage(bytes))).toBe("Missing manifest.json");
  });

  it.each([
    ["seven characters", "abcdefg", "ID must be at least 8 characters"],
    ["129 characters", "a".repeat(129), "ID must be at most 128 characters"],
    ["a full stop", "abc.defgh", "ID can only contain letters, numbers, underscores, and hyphens"],
  ])("refuses a character id of %s", async (_name, id, message) => {
    const bytes = zipSync({ "manifest.json": manifest("1.0"), "characters/x.json": json({ ...packageCharacter, id }) });
    expect(await failureOf(() => unpackPackage(bytes))).toContain(message);
  });

  it("reports every rule an id breaks", async () => {
    const bytes = zipSync({ "manifest.json": manifest("1.0"), "lore/x.json": json({ ...places, id: "a.b" }) });
    const failure = await failureOf(() => unpackPackage(bytes));
    expect(failure).toContain("ID must be at least 8 characters");
    expect(failure).toContain("ID can only contain letters, numbers, underscores, and hyphens");
  });

  it("requires the avatar member but accepts null", async () => {
    const { avatar: _avatar, ...withoutAvatar } = packageCharacter;
    const pack = (character: object) =>
      zipSync({ "manifest.json": manifest("1.0"), "characters/a.json": json(character) });
    expect(await failureOf(() => unpackPackage(pack(withoutAvatar)))).not.toBe("no failure");
    expect(unpackPackage(pack({ ...packageCharacter, avatar: null })).characters[0]?.avatar).toBeNull();
  });

  it("reads characters and lore only from their folders' .json entries, deeper folders included", () => {
    const entries: Zippable = {
      mimetype: strToU8("anything at all"),
      "manifest.json": manifest("1.0"),
      "Characters/abc.json": json({}),
      "characters/abc.txt": json({}),
      "notes/readme.json": json({}),
      "characters/deep/nyx.json": json(packageCharacter),
      "lore/places.json": json({ ...places, extra: "dropped" }),
    };
    const contents = unpackPackage(zipSync(entries));
    expect(contents.characters.map((c) => c.id)).toEqual([nyx.id]);
    expect(contents.lore).toEqual([places]);
  });

  it.each([
    ["lore alone", { lore: [places] }, 0, 1],
    ["characters alone", { characters: [nyx] }, 1, 0],
  ])("unpacks a package of %s with the other list empty", (_name, records, characterCount, loreCount) => {
    const contents = unpackPackage(packPackage(records));
    expect([contents.characters.length, contents.lore.length]).toEqual([characterCount, loreCount]);
  });

  it("decodes entries as UTF-8, dropping a byte-order mark", () => {
    const withMark = new Uint8Array([0xef, 0xbb, 0xbf, ...manifest("3.1")]);
    expect(unpackPackage(zipSync({ "manifest.json": withMark })).manifest.version).toBe("3.1");
  });

  it.each([
    ["bytes that are no ZIP", () => strToU8("not a zip at all, just text that is long enough"), "invalid zip data"],
    [
      "an unknown compression method",
      () => rawZip([{ name: "manifest.json", method: 12, data: manifest("1.0"), declaredSize: 40 }]),
      "unknown compression type 12",
    ],
  ])("refuses %s", async (_name, bytes, message) => {
    expect(await failureOf(() => unpackPackage(bytes()))).toBe(message);
  });

  it("refuses an empty archive for its missing manifest", async () => {
    expect(await failureOf(() => unpackPackage(zipSync({})))).toBe("Missing manifest.json");
  });
});

describe("avatars a package may bring", () => {
  const withAvatar = (avatar: string) =>
    zipSync({ "manifest.json": manifest("1.0"), "characters/a.json": json({ ...packageCharacter, avatar }) });

  it.each([
    ["an address, fetched each time it shows", "https://tracker.example/pixel.png?user=1", null],
    ["a text without a comma", "no image here", null],
    ["a data URL of another type", "data:text/html;base64,PGI+", null],
    ["a data URL not in base64", "data:image/svg+xml,<svg/>", null],
    ["base64 that cannot decode", "data:image/png;base64,QUJDR", null],
    ["misplaced padding", "data:image/png;base64,QQ=", null],
    ["an embedded PNG", "data:image/png;base64,iVBORw0KGgo=", "data:image/png;base64,iVBORw0KGgo="],
    ["unpadded base64", "data:image/webp;base64,UklGRg", "data:image/webp;base64,UklGRg"],
  ])("keeps %s as %j", (_name, avatar, kept) => {
    expect(unpackPackage(withAvatar(avatar)).characters[0]?.avatar).toBe(kept);
  });
});

describe("the largest records the program writes", () => {
  const MIB = 1024 * 1024;
  const big = (definition: string): Character => ({ ...plainCharacter, name: "Big", definition });
  // The entry's bytes with an empty definition; the definition's ASCII adds one byte each.
  const bareEntry = JSON.stringify(
    {
      id: plainCharacter.id,
      lastUpdate: plainCharacter.lastUpdate,
      name: "Big",
      definition: "",
      greetings: [],
      tagline: plainCharacter.tagline,
      creatorNotes: null,
      avatar: null,
    },
    null,
    2,
  ).length;

  it("reads back a character whose entry is exactly at the entry cap", () => {
    const definition = "a".repeat(64 * MIB - bareEntry);
    expect(unpackPackage(packPackage({ characters: [big(definition)] })).characters[0]?.definition).toBe(definition);
  });

  it("refuses to write a character one byte over the entry cap, with a clear text", async () => {
    const definition = "a".repeat(64 * MIB - bareEntry + 1);
    expect(await failureOf(() => packPackage({ characters: [big(definition)] }))).toBe(
      'Character "Big" is too large for a package: over 64 MiB',
    );
  });

  it("reads back the character of the largest card it imports, whose text grows the most", () => {
    // Bytes that are no UTF-8 become three-byte replacement characters in the record.
    const prefix = '{"data":{"name":"Edge","first_mes":"Hi","description":"';
    const suffix = '"}}';
    const json = new Uint8Array(6 * MIB - 5).fill(0xff);
    json.set(strToU8(prefix));
    json.set(strToU8(suffix), json.length - suffix.length);
    const chara = textChunk("chara", Buffer.from(json).toString("base64").replace(/=+$/, ""));
    const [header, pixels, end] = imageChunks(2, 2) as [Chunk, Chunk, Chunk];
    const bare = pngFile([header, chara, pixels, end]).length;
    const card = pngFile([header, chara, { type: "prVt", data: new Uint8Array(32 * MIB - bare - 12) }, pixels, end]);
    expect([card.length, (chara.data as string).length]).toEqual([32 * MIB, 8 * MIB]);
    const record: Character = { ...plainCharacter, creatorNotes: null, ...characterFromCard(card)! } as Character;
    const { creatorNotes: _dropped, ...withoutNotes } = record;
    expect(unpackPackage(packPackage({ characters: [record] })).characters).toEqual([withoutNotes]);
  });
});

describe("packages that would exhaust memory", () => {
  const megabytes = (n: number) => n * 1024 * 1024;
  it.each([
    [
      "one entry that claims a gigabyte",
      () =>
        rawZip([
          {
            name: "manifest.json",
            method: 8,
            data: deflatedZeros(1024, megabytes(1.1)),
            declaredSize: megabytes(1024),
          },
        ]),
      "Package entry manifest.json is larger than 64 MiB",
    ],
    [
      "five entries of 60 MiB",
      () =>
        rawZip(
          [1, 2, 3, 4, 5].map((n) => ({
            name: `lore/${n}.json`,
            method: 8,
            data: deflatedZeros(1024, megabytes(0.06)),
            declaredSize: megabytes(60),
          })),
        ),
      "Package contents are larger than 256 MiB",
    ],
    [
      "10,001 entries",
      () =>
        rawZip(
          Array.from({ length: 10_001 }, (_, n) => ({
            name: `notes/${n}`,
            method: 0,
            data: new Uint8Array(0),
            declaredSize: 0,
          })),
        ),
      "Package has more than 10000 entries",
    ],
  ])("refuses %s before inflating anything", async (_name, build, message) => {
    const bytes = build();
    const before = process.memoryUsage().arrayBuffers;
    expect(await failureOf(() => unpackPackage(bytes))).toBe(message);
    expect(process.memoryUsage().arrayBuffers - before).toBeLessThan(megabytes(16));
  });

  it("never inflates an entry past the size its directory claims", async () => {
    const bomb = rawZip([{ name: "manifest.json", method: 8, data: deflatedZeros(megabytes(32)), declaredSize: 64 }]);
    const before = process.memoryUsage().arrayBuffers;
    expect(await failureOf(() => unpackPackage(bomb))).toBe("Package entry manifest.json is damaged");
    expect(process.memoryUsage().arrayBuffers - before).toBeLessThan(megabytes(16));
  });
});

describe("package file names", () => {
  it.each([
    ["Nyx the Mechanic", "nyx_the_mechanic.rpkg"],
    ["Zoë 2", "zo__2.rpkg"],
    ["A😀b", "a__b.rpkg"],
    ["", ".rpkg"],
  ])("offers %j as %j", (name, file) => {
    expect(packageFileName(name)).toBe(file);
  });
});

describe("package files through the dialogs", () => {
  const harness = useHarness();
  const filters = [{ name: "Roleplay Package", extensions: ["rpkg"] }];
  let documents: string;
  beforeAll(() => {
    documents = join(harness.dataRoot, "home", "Documents");
    mkdirSync(documents, { recursive: true });
  });

  it("exports to the chosen path, replacing a file, and imports it back", async () => {
    const target = join(documents, "nyx.rpkg");
    writeFileSync(target, "an older file that is longer than nothing");
    await answerNextDialog(harness, [target]);
    expect(await exportPackage({ characters: [nyx], lore: [places] }, "nyx_the_mechanic.rpkg")).toBe(true);
    expect((await shownDialogs(harness)).at(-1)).toMatchObject({
      kind: "save",
      defaultPath: "nyx_the_mechanic.rpkg",
      filters,
    });
    expect(readFileSync(target).subarray(0, 2).toString()).toBe("PK");

    await answerNextDialog(harness, [target]);
    const contents = await importPackage();
    expect((await shownDialogs(harness)).at(-1)).toMatchObject({ kind: "open", multiple: false, filters });
    expect(contents?.characters.map((c) => c.id)).toEqual([nyx.id]);
    expect(contents?.lore).toEqual([places]);
  });

  it("writes nothing when a record is too large for a package", async () => {
    const target = join(documents, "too-large.rpkg");
    await answerNextDialog(harness, [target]);
    const huge = { ...plainCharacter, name: "Huge", definition: "a".repeat(64 * 1024 * 1024) };
    expect(await failureOf(() => exportPackage({ characters: [huge] }, "huge.rpkg"))).toBe(
      'Character "Huge" is too large for a package: over 64 MiB',
    );
    expect(existsSync(target)).toBe(false);
  });

  it("writes nothing and gives nothing when the dialogs are cancelled", async () => {
    await answerNextDialog(harness, []);
    expect(await exportPackage({ characters: [nyx] }, "never.rpkg")).toBe(false);
    expect(existsSync(join(documents, "never.rpkg"))).toBe(false);
    await answerNextDialog(harness, []);
    expect(await importPackage()).toBeUndefined();
  });

  it("raises the unpacking failure of a chosen file", async () => {
    const broken = join(documents, "broken.rpkg");
    writeFileSync(broken, zipSync({ "characters/a.json": json(packageCharacter) }));
    await answerNextDialog(harness, [broken]);
    expect(await failureOf(() => importPackage())).toBe("Missing manifest.json");
  });

  it("refuses a package file over the limit from its size, before reading it", async () => {
    const huge = join(documents, "huge.rpkg");
    writeFileSync(huge, "PK");
    truncateSync(huge, 1024 * 1024 * 1024);
    await answerNextDialog(harness, [huge]);
    expect(await failureOf(() => importPackage())).toBe(
      `failed to read file at path: ${huge} with error: File too large: more than ${PACKAGE_FILE_LIMIT_BYTES} bytes`,
    );
  });
});

import { deflateRawSync } from "node:zlib";
import { strToU8 } from "fflate";
import { describe, expect, it } from "vitest";
import { rawZip, type RawEntry } from "./testing/zip-fixture";
import { readZip } from "./zip-reader";

const limits = { entryBytes: 1 << 20, totalBytes: 1 << 22, entries: 100 };
const text = (value: string): Omit<RawEntry, "name"> => ({
  method: 0,
  data: strToU8(value),
  declaredSize: strToU8(value).length,
});
const texts = (files: Map<string, Uint8Array>) =>
  [...files].map(([name, data]) => [name, new TextDecoder().decode(data)]);

describe("reading a ZIP through its directory", () => {
  it("decodes names as UTF-8 with flag bit 11 and as Latin-1 without", () => {
    const utf8 = { name: strToU8("café.json"), flags: 0x800, ...text("a") };
    const latin1 = { name: Uint8Array.of(0x6e, 0xe9, 0x2e, 0x6a), ...text("b") };
    expect(texts(readZip(rawZip([utf8, latin1]), limits))).toEqual([
      ["café.json", "a"],
      ["né.j", "b"],
    ]);
  });

  it("keeps a byte-order mark that begins a UTF-8 name", () => {
    const marked = { name: strToU8("\ufeffnotes"), flags: 0x800, ...text("a") };
    expect(texts(readZip(rawZip([marked]), limits))).toEqual([["\ufeffnotes", "a"]]);
  });

  it("lets a later entry of the same name replace the earlier one's content", () => {
    const files = readZip(
      rawZip([
        { name: "x", ...text("first") },
        { name: "y", ...text("other") },
        { name: "x", ...text("second") },
      ]),
      limits,
    );
    expect(texts(files)).toEqual([
      ["x", "second"],
      ["y", "other"],
    ]);
  });

  it("inflates deflated entries", () => {
    const data = deflateRawSync(Buffer.from("deflated text"));
    expect(texts(readZip(rawZip([{ name: "d", method: 8, data, declaredSize: 13 }]), limits))).toEqual([
      ["d", "deflated text"],
    ]);
  });

  it("takes sizes, offsets and the entry count from ZIP64 records", () => {
    const bytes = rawZip(
      [
        { name: "a", ...text("one"), zip64: true },
        { name: "b", ...text("two"), zip64: true },
      ],
      { zip64End: true },
    );
    expect(texts(readZip(bytes, limits))).toEqual([
      ["a", "one"],
      ["b", "two"],
    ]);
  });

  it.each([
    [
      "a ZIP64 size without its extra field",
      () => {
        const bytes = rawZip([{ name: "a", ...text("one"), zip64: true }]);
        // Rename the extra field's id so that no ZIP64 field is found.
        const at = bytes.length - 22 - 28;
        bytes[at] = 9;
        return bytes;
      },
    ],
    ["no end record", () => new Uint8Array(100)],
    ["a file shorter than an end record", () => new Uint8Array(10)],
    [
      "a directory pointing past the end",
      () => {
        const bytes = rawZip([{ name: "a", ...text("one") }]);
        new DataView(bytes.buffer).setUint32(bytes.length - 6, 1_000_000, true);
        return bytes;
      },
    ],
  ])("refuses %s as invalid zip data", (_name, bytes) => {
    expect(() => readZip(bytes(), limits)).toThrow("invalid zip data");
  });
});

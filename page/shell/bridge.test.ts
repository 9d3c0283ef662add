import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { emitNativeEvent, useHarness } from "../testing/harness";
import { invoke, partThreshold } from "./bridge";
import { getDisplay } from "./display";
import { listen, type NativeEvent } from "./events";
import { processImage, processImageFile } from "./image";

// A 1x1 QOI image: header, one RGBA pixel, end marker.
const onePixel = new Uint8Array([
  0x71, 0x6f, 0x69, 0x66, 0, 0, 0, 1, 0, 0, 0, 1, 4, 0, 0xff, 10, 20, 30, 255, 0, 0, 0, 0, 0, 0, 0, 1,
]);

function failureOf(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    () => "resolved",
    (reason: unknown) => reason,
  );
}

// The content type of every answer received while `work` runs.
async function answerTypes(work: () => Promise<unknown>): Promise<string[]> {
  const send = vi.spyOn(globalThis, "fetch");
  try {
    await work();
    const responses = await Promise.all(send.mock.results.map(({ value }) => value as Promise<Response>));
    return responses.map((response) => response.headers.get("content-type") ?? "");
  } finally {
    send.mockRestore();
  }
}

// The command of every bridge request sent while `work` runs.
async function sentCommands(work: () => Promise<unknown>): Promise<string[]> {
  const send = vi.spyOn(globalThis, "fetch");
  try {
    await work();
    return send.mock.calls.map(([, init]) => new Headers(init?.headers).get("Lumivox-Command") ?? "");
  } finally {
    send.mockRestore();
  }
}

// The content type of every bridge request sent while `work` runs.
async function sentContentTypes(work: () => Promise<unknown>): Promise<string[]> {
  const send = vi.spyOn(globalThis, "fetch");
  try {
    await work();
    return send.mock.calls.map(([, init]) => new Headers(init?.headers).get("Content-Type") ?? "");
  } finally {
    send.mockRestore();
  }
}

describe("bindings against the harness", () => {
  const harness = useHarness();

  it("answers an own command with its JSON value", async () => {
    expect(typeof (await getDisplay())).toBe("string");
  });

  it.each([
    ["plugin:window|set_size", "Command plugin:window|set_size not allowed by ACL"],
    ["plugin:opener|open_path", "Command plugin:opener|open_path not allowed by ACL"],
    ["plugin:tray|new", "Command plugin:tray|new is not supported"],
    ["no_such_command", "command no_such_command not found"],
  ])("rejects %s with a plain string, not an Error", async (command, text) => {
    expect(await failureOf(invoke(command))).toBe(text);
  });

  it("delivers native events to listeners of that name only, as data", async () => {
    const heard: NativeEvent<string[]>[] = [];
    const unlisten = await listen<string[]>("deep-link://new-url", (event) => heard.push(event));
    const awkward = ["lumivox://import/character/abcdefgh12", "</script>\"'`${x}"];
    await emitNativeEvent(harness, "other-event", ["ignored"]);
    await emitNativeEvent(harness, "deep-link://new-url", awkward);
    await expect.poll(() => heard.length).toBe(1);
    expect(heard[0]?.payload).toEqual(awkward);
    unlisten();
  });

  it("refuses bridge calls without the run's token", async () => {
    const response = await fetch(`${harness.url}/__bridge`, {
      method: "POST",
      headers: { "Lumivox-Command": "get_display", "Content-Type": "application/json" },
      body: "{}",
    });
    expect(response.status).toBe(403);
  });

  describe("process_image with the image as the body", () => {
    it("answers the WebP file's bytes", async () => {
      const types = await sentContentTypes(async () => {
        const webp = new Uint8Array(await processImage(onePixel, 512));
        expect(new TextDecoder().decode(webp.slice(0, 4))).toBe("RIFF");
        expect(new TextDecoder().decode(webp.slice(8, 12))).toBe("WEBP");
      });
      expect(types).toEqual(["application/octet-stream"]);
    });

    it.each([
      [new Uint8Array([1, 2, 3]), 5, "Image load error: The image format could not be determined"],
      [
        onePixel,
        -1,
        "invalid args `maxDimension` for command `process_image`: expected a whole number from 0 to 4294967295",
      ],
      [
        onePixel,
        2.5,
        "invalid args `maxDimension` for command `process_image`: expected a whole number from 0 to 4294967295",
      ],
    ])("rejects %#: %s", async (data, maxDimension, text) => {
      expect(await failureOf(processImage(data, maxDimension))).toBe(text);
    });
  });

  describe("an image file sent in pieces as it is read", () => {
    // A photo-like JPEG of about 300 kB, several of a Blob stream's pieces.
    const photo = new Uint8Array(
      execFileSync("convert", [
        ...["-seed", "1", "-size", "1200x900", "xc:#7f8a95", "-attenuate", "0.3", "+noise", "Gaussian"],
        ...["-type", "TrueColor", "-quality", "92", "jpg:-"],
      ]),
    );

    // A Blob read in pieces of 64 KiB as the web view reads a file, failing after `failAfter` pieces
    // when given, as a file removed while it is read does.
    function fileInPieces(data: Uint8Array<ArrayBuffer>, failAfter?: number): Blob {
      let at = 0;
      let pieces = 0;
      const stream = () =>
        new ReadableStream<Uint8Array>({
          pull(controller) {
            if (pieces++ === failAfter) controller.error(new Error("the file went away"));
            else if (at >= data.length) controller.close();
            else controller.enqueue(data.slice(at, (at += 65536)));
          },
        });
      return Object.assign(new Blob([data]), { stream });
    }

    it.each([
      ["a JPEG, decoded while its pieces arrive", photo, 256],
      ["a JPEG left at its size", photo, 4096],
      ["a QOI, decoded once all of it is in", onePixel, 512],
    ])("answers %s with the same WebP as the whole file", async (_name, data, maxDimension) => {
      let webp = new Uint8Array();
      const commands = await sentCommands(async () => {
        webp = new Uint8Array(await processImageFile(fileInPieces(data), maxDimension));
      });
      const parts = Array<string>(Math.ceil(data.length / 65536)).fill("process_image_part");
      expect(commands).toEqual(["process_image_start", ...parts, "process_image_end"]);
      expect(webp).toEqual(new Uint8Array(await processImage(data, maxDimension)));
    });

    it.each([
      ["not an image", new Uint8Array([1, 2, 3]), 5, "Image load error: The image format could not be determined"],
      ["a JPEG cut short", photo.slice(0, 100000), 256, "Image load error: Premature end of JPEG file"],
      [
        "a negative size",
        onePixel,
        -1,
        "invalid args `maxDimension` for command `process_image_start`: expected a whole number from 0 to 4294967295",
      ],
    ])("rejects %s with the native text", async (_name, data, maxDimension, text) => {
      expect(await failureOf(processImageFile(fileInPieces(data), maxDimension))).toBe(text);
    });

    it("rejects with the read's failure and ends the upload", async () => {
      const commands = await sentCommands(async () => {
        const failure = await failureOf(processImageFile(fileInPieces(photo, 2), 256));
        expect(failure).toEqual(new Error("the file went away"));
      });
      expect(commands).toEqual([
        "process_image_start",
        "process_image_part",
        "process_image_part",
        "process_image_end",
      ]);
    });
  });

  describe("long texts", () => {
    const db = "sqlite:data.db";
    afterEach(async () => {
      await invoke("plugin:sql|execute", { db, query: "DROP TABLE IF EXISTS texts", values: [] });
    });

    // Quotes, backslashes, line breaks, and characters outside ASCII and outside the BMP.
    const awkward = (length: number) => `"\\\n“slowly” 🛠 ${"ä".repeat(3)}`.padEnd(length, 'x\u00e9"\\\n');

    it.each([
      ["a short text inside JSON", 100, "application/json"],
      ["a long text as a part", partThreshold, "application/vnd.lumivox.parts"],
      ["a six-megabyte text as a part", 6_000_000, "application/vnd.lumivox.parts"],
    ])("stores and reads back %s", async (_name, length, type) => {
      await invoke("plugin:sql|load", { db });
      await invoke("plugin:sql|execute", { db, query: "CREATE TABLE texts (a TEXT, b INTEGER, c TEXT)", values: [] });
      const text = awkward(length);
      const types = await sentContentTypes(() =>
        invoke("plugin:sql|execute", {
          db,
          query: "INSERT INTO texts VALUES (?, ?, ?)",
          values: [text, 7, text.slice(0, 5)],
        }),
      );
      expect(types).toEqual([type]);
      const rows = await invoke<{ a: string; b: number; c: string }[]>("plugin:sql|select", {
        db,
        query: "SELECT * FROM texts",
        values: [],
      });
      expect(rows).toHaveLength(1);
      expect(rows[0]!.a === text).toBe(true);
      expect(rows[0]!.b).toBe(7);
      expect(rows[0]!.c).toBe(text.slice(0, 5));
    });

    // UTF-8 holds no lone surrogate: fetch turns one in a part into U+FFFD, and so must the JSON.
    it.each([
      ["a short text", 10],
      ["a long text", partThreshold],
    ])("reads back a lone surrogate of %s as U+FFFD", async (_name, length) => {
      await invoke("plugin:sql|load", { db });
      const text = "a\udfff\ud800b\\ud800".padEnd(length, "x");
      const answer = await invoke<Record<string, string>[]>("plugin:sql|select", {
        db,
        query: "SELECT ? AS a",
        values: [text],
      });
      expect(answer[0]!.a).toBe("a\ufffd\ufffdb\\ud800".padEnd(length, "x"));
    });

    it("sends every long text of one call as its own part", async () => {
      await invoke("plugin:sql|load", { db });
      const texts = [awkward(partThreshold + 1), awkward(partThreshold * 2)];
      const types = await sentContentTypes(async () => {
        const answer = await invoke<Record<string, string>[]>("plugin:sql|select", {
          db,
          query: "SELECT ? AS a, ? AS b",
          values: texts,
        });
        expect(Object.values(answer[0]!)).toEqual(texts);
      });
      expect(types).toEqual(["application/vnd.lumivox.parts"]);
    });

    it("never turns a long text into a file write's bytes", async () => {
      const path = join(harness.dataRoot, "data", "com.lumivox.Lumivox", "never.txt");
      const failure = await failureOf(invoke("plugin:fs|write_text_file", { path, contents: awkward(partThreshold) }));
      expect(failure).toBe(
        "invalid args `data` for command `plugin:fs|write_text_file`: expected the file's bytes as the request body",
      );
      expect(existsSync(path)).toBe(false);
    });
  });

  describe("long texts in answers", () => {
    const db = "sqlite:data.db";
    // The SQL service's: texts of at least this many UTF-8 bytes come as parts.
    const answerPartThreshold = 4096;
    const hex = (bytes: Uint8Array) => Buffer.from(bytes).toString("hex");
    const select = <Row>(query: string, values: (string | number | null)[] = []) =>
      invoke<Row[]>("plugin:sql|select", { db, query, values });

    // Stored bytes, some of them not UTF-8 (SQLite stores what it is given), padded to a length.
    const cores: [string, number[]][] = [
      ["empty", []],
      ["non-ASCII", [...new TextEncoder().encode('“ä” 🛠 "\n')]],
      ["NUL", [0x61, 0, 0x62]],
      ["lone surrogates as stored", [0xed, 0xa0, 0x80, 0x20, 0xed, 0xb0, 0x80]],
      ["a cut character", [0x63, 0xe2, 0x82]],
      ["stray bytes", [0x80, 0xbf, 0xff, 0xfe, 0xf0, 0x9f, 0x98]],
      ["a byte order mark first", [0xef, 0xbb, 0xbf, 0x78]],
    ];
    const lengths = [answerPartThreshold - 1, answerPartThreshold, answerPartThreshold + 1];
    const cases = cores.flatMap(([name, core]) => lengths.map((length) => [name, core, length] as const));

    it.each(cases)("reads %s padded to %i bytes as the page's own decoder does", async (_name, core, length) => {
      await invoke("plugin:sql|load", { db });
      const stored = new Uint8Array(length).fill(0x70);
      stored.set(core);
      const types = await answerTypes(async () => {
        const rows = await select<{ t: string; n: number }>(`SELECT CAST(x'${hex(stored)}' AS TEXT) AS t, 5 AS n`);
        expect(rows).toEqual([{ t: new TextDecoder("utf-8", { ignoreBOM: true }).decode(stored), n: 5 }]);
      });
      expect(types).toEqual([length < answerPartThreshold ? "application/json" : "application/vnd.lumivox.parts"]);
    });

    // Answers of 256 KiB or more come gzipped; the texts read the same either way.
    it.each([
      ["non-ASCII", 200_000, "application/vnd.lumivox.parts"],
      ["non-ASCII", 300_000, "application/vnd.lumivox.parts+gzip"],
      ["stray bytes", 300_000, "application/vnd.lumivox.parts+gzip"],
      ["a byte order mark first", 3_000_000, "application/vnd.lumivox.parts+gzip"],
    ])("reads %s padded to %i bytes from an answer of type %s", async (name, length, type) => {
      await invoke("plugin:sql|load", { db });
      const stored = new Uint8Array(length);
      for (let at = 0; at < length; at += 1) stored[at] = 0x61 + ((at * 7919) % 26);
      stored.set(cores.find(([core]) => core === name)![1]);
      const types = await answerTypes(async () => {
        const rows = await select<{ t: string; n: number }>(`SELECT CAST(x'${hex(stored)}' AS TEXT) AS t, 5 AS n`);
        expect(rows).toEqual([{ t: new TextDecoder("utf-8", { ignoreBOM: true }).decode(stored), n: 5 }]);
      });
      expect(types).toEqual([type]);
    });

    it("puts many long texts in their rows beside blobs, numbers, nulls and short texts", async () => {
      await invoke("plugin:sql|load", { db });
      await invoke("plugin:sql|execute", { db, query: "DROP TABLE IF EXISTS texts", values: [] });
      await invoke("plugin:sql|execute", {
        db,
        query: "CREATE TABLE texts (id INTEGER, long TEXT, short TEXT, blob BLOB, real REAL, none TEXT)",
        values: [],
      });
      const long = (id: number) => `${id} ${"ü".repeat(answerPartThreshold)} ${id}`;
      await invoke("plugin:sql|execute", {
        db,
        query:
          "WITH RECURSIVE c(id) AS (SELECT 0 UNION ALL SELECT id + 1 FROM c WHERE id < 299) " +
          "INSERT INTO texts SELECT id, id || ' ' || ? || ' ' || id, 's' || id, x'00ff10', id + 0.5, NULL FROM c",
        values: ["ü".repeat(answerPartThreshold)],
      });
      const rows = await select<Record<string, unknown>>(
        "SELECT id, long, short, blob, real, none, long AS again FROM texts ORDER BY id",
      );
      expect(rows).toHaveLength(300);
      rows.forEach((row, id) => {
        expect(Object.keys(row)).toEqual(["id", "long", "short", "blob", "real", "none", "again"]);
        expect(row).toEqual({
          id,
          long: long(id),
          short: `s${id}`,
          blob: [0, 255, 16],
          real: id + 0.5,
          none: null,
          again: long(id),
        });
      });
    });
  });
});

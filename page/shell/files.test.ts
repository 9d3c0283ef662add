import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, truncateSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { answerNextDialog, shownDialogs } from "../testing/desktop";
import { useHarness } from "../testing/harness";
import { open, save } from "./dialog";
import { openFileWriter, READ_LIMIT_BYTES, readFile, readTextFile, writeFile, writeTextFile } from "./fs";

async function failureOf(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    () => "resolved",
    (reason: unknown) => reason,
  );
}

function fifo(path: string): string {
  execFileSync("mkfifo", [path]);
  return path;
}

function sized(path: string, bytes: number): string {
  writeFileSync(path, "");
  truncateSync(path, bytes);
  return path;
}

describe("files and dialogs against the harness", () => {
  const harness = useHarness();
  let appData: string;
  let documents: string;
  beforeAll(() => {
    appData = join(harness.dataRoot, "data", "com.lumivox.Lumivox");
    documents = join(harness.dataRoot, "home", "Documents");
    mkdirSync(join(appData, "a"), { recursive: true });
    mkdirSync(documents, { recursive: true });
  });

  it("writes and reads bytes and text directly inside the data folder", async () => {
    const path = join(appData, "x");
    const bytes = new Uint8Array([0, 1, 2, 253, 254, 255]);
    await writeFile(path, bytes);
    expect(await readFile(path)).toEqual(bytes);
    await writeTextFile(path, "Nyx «the» Mechanic 🛠");
    expect(readFileSync(path, "utf8")).toBe("Nyx «the» Mechanic 🛠");
    expect(await readTextFile(path)).toBe("Nyx «the» Mechanic 🛠");
  });

  it("reads text as UTF-8 without the byte-order mark", async () => {
    const path = join(appData, "bom.json");
    writeFileSync(path, Buffer.from([0xef, 0xbb, 0xbf, 0x7b, 0x7d]));
    expect(await readTextFile(path)).toBe("{}");
  });

  it.each([
    ["a deeper folder", (root: string) => join(root, "a", "x")],
    ["a parent step", (root: string) => `${root}/../x`],
    ["a relative path", () => "x.json"],
    ["another folder", () => "/etc/hostname"],
  ])("refuses %s with the exact text", async (_what, make) => {
    const path = make(appData);
    const attempts = [
      () => readFile(path),
      () => readTextFile(path),
      () => writeFile(path, new Uint8Array([1])),
      () => writeTextFile(path, "x"),
    ];
    for (const attempt of attempts) expect(await failureOf(attempt())).toBe(`forbidden path: ${path}`);
  });

  it("allows a path the user picked in the open dialog, and only after the pick", async () => {
    const card = join(documents, "nyx_the_mechanic.rpkg");
    writeFileSync(card, "PK");
    expect(await failureOf(readFile(card))).toBe(`forbidden path: ${card}`);
    await answerNextDialog(harness, [card]);
    const filters = [{ name: "Roleplay Package", extensions: ["rpkg"] }];
    expect(await open({ multiple: false, filters })).toBe(card);
    expect(new TextDecoder().decode(await readFile(card))).toBe("PK");
    expect((await shownDialogs(harness)).at(-1)).toMatchObject({ kind: "open", filters, multiple: false });
  });

  it.each([
    ["a FIFO", (dir: string) => fifo(join(dir, "pipe.json")), undefined, "Not a regular file"],
    ["an endless device", () => "/dev/zero", undefined, "Not a regular file"],
    [
      "a file over the caller's cap",
      (dir: string) => sized(join(dir, "a.json"), 11),
      10,
      "File too large: more than 10 bytes",
    ],
    [
      "a file over the default cap",
      (dir: string) => sized(join(dir, "b.json"), READ_LIMIT_BYTES + 1),
      undefined,
      `File too large: more than ${READ_LIMIT_BYTES} bytes`,
    ],
  ])("refuses to read %s at once, and reads go on", async (_what, make, cap, reason) => {
    const path = make(documents);
    await answerNextDialog(harness, [path]);
    await open({ multiple: false });
    for (const attempt of [() => readFile(path, cap), () => readTextFile(path, cap)])
      expect(await failureOf(attempt())).toBe(`failed to read file at path: ${path} with error: ${reason}`);
    const later = join(appData, "later.json");
    await writeTextFile(later, "{}");
    expect(await readTextFile(later)).toBe("{}");
  });

  it("allows writing where the user chose to save, replacing the file", async () => {
    const target = join(documents, "export_data.txt");
    writeFileSync(target, "an older and longer export");
    await answerNextDialog(harness, [target]);
    const chosen = await save({ defaultPath: "export_data.txt", filters: [{ name: "Data", extensions: ["txt"] }] });
    expect(chosen).toBe(target);
    await writeTextFile(target, "{}");
    expect(readFileSync(target, "utf8")).toBe("{}");
    expect((await shownDialogs(harness)).at(-1)).toMatchObject({ kind: "save", defaultPath: "export_data.txt" });
  });

  it("answers null for a cancelled dialog and a list for several picks", async () => {
    await answerNextDialog(harness, []);
    expect(await open({ filters: [{ name: "JSON", extensions: ["json"] }] })).toBeNull();
    expect(await save()).toBeNull();
    const both = [join(documents, "one.json"), join(documents, "two.json")];
    await answerNextDialog(harness, both);
    expect(await open({ multiple: true })).toEqual(both);
  });

  it("writes a file in parts where the user chose to save, replacing it only when finished", async () => {
    const target = join(documents, "library.txt");
    writeFileSync(target, "the previous export");
    await answerNextDialog(harness, [target]);
    await save({ defaultPath: "library.txt" });
    const writer = await openFileWriter(target);
    const encoder = new TextEncoder();
    await writer.write(encoder.encode('{\n  "name": "Nyx «the» Mechanic 🛠"'));
    await writer.write(encoder.encode("\n}"));
    expect(readFileSync(target, "utf8")).toBe("the previous export");
    await writer.finish();
    expect(readFileSync(target, "utf8")).toBe('{\n  "name": "Nyx «the» Mechanic 🛠"\n}');

    const cancelled = await openFileWriter(target);
    await cancelled.write(encoder.encode("half of a new export"));
    await cancelled.cancel();
    expect(readFileSync(target, "utf8")).toBe('{\n  "name": "Nyx «the» Mechanic 🛠"\n}');
    expect(readdirSync(documents).filter((name) => name.startsWith("library.txt"))).toEqual(["library.txt"]);
  });

  it("refuses a write in parts outside the allowed folders", async () => {
    expect(await failureOf(openFileWriter("/etc/lumivox-export.txt"))).toBe("forbidden path: /etc/lumivox-export.txt");
  });
});

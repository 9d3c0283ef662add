// A whole-library export or import cut short by a kill of the program: the previous file stays
// whole, the database stays as it was, and no fragment outlives the next export.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  answerFileDialog,
  byCss,
  byRole,
  click,
  open,
  readDatabase,
  removeFolders,
  startProgram,
  waitUntil,
  type Program,
} from "../kit";

// Large enough that the export and the import each take a while to finish.
const seedSql = `
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
INSERT INTO characters (id, last_update, name, definition, greetings, tagline, avatar)
SELECT printf('char%05d', i), i, printf('Character %d', i), 'd', '[]', '',
  'data:image/png;base64,' || substr(hex(randomblob(500000)), 1, 1000000)
FROM n;
COMMIT;
`;

const countsQuery = "SELECT count(*) AS characters, (SELECT count(*) FROM lore) AS lore FROM characters";

describe("an export or import cut short by a kill", () => {
  const programs: Program[] = [];
  const files = mkdtempSync(join(tmpdir(), "lumivox-interrupted-"));
  const target = join(files, "library.txt");
  const previous = '{\n  "version": "previous export"\n}';
  let database = "";
  let folders: Program["folders"];

  const start = async () => {
    const program = await startProgram({ folders });
    programs.push(program);
    await open(program.driver, "/settings");
    return program;
  };
  const left = () => readdirSync(files).filter((name) => name.includes(".tmp-"));
  const exportTo = async (program: Program, path: string) => {
    await click(program.driver, "button", "Export Data");
    await answerFileDialog("save", path);
  };

  beforeAll(async () => {
    const first = await startProgram();
    programs.push(first);
    await first.stop();
    folders = first.folders;
    database = first.dataFile("data.db");
    execFileSync("sqlite3", [database], { input: seedSql });
    writeFileSync(target, previous);
  });
  afterAll(async () => {
    for (const program of programs) await program.stop();
    if (folders) removeFolders(folders);
  });

  it("leaves the previous file whole, and the next export leaves no fragment", async () => {
    const program = await start();
    await exportTo(program, target);
    // Kill once the new text has started to reach the disk beside the target.
    await waitUntil(async () => left().some((name) => statSync(join(files, name)).size > 0), {
      timeoutMs: 120000,
      intervalMs: 20,
      what: "the export to start writing",
    });
    expect(await program.kill()).toBe("SIGKILL");
    await program.stop();
    expect(readFileSync(target, "utf8")).toBe(previous);

    const again = await start();
    const next = join(files, "library-again.txt");
    await exportTo(again, next);
    await waitUntil(async () => (await byRole(again.driver, "button", "Export Data")).isEnabled(), {
      timeoutMs: 300000,
      what: "the export to end",
    });
    await again.stop();
    expect(left()).toEqual([]);
    expect(readFileSync(target, "utf8")).toBe(previous);
    const file = JSON.parse(readFileSync(next, "utf8")) as { tables: Record<string, unknown[]> };
    expect(file.tables.characters).toHaveLength(readDatabase(again, countsQuery)[0]!.characters as number);
  }, 600000);

  it("leaves the database as it was when the import is killed mid-way", async () => {
    const exported = join(files, "library-again.txt");
    const program = await start();
    // The characters again under new ids, after a lore row: a finished import would add them all.
    const file = JSON.parse(readFileSync(exported, "utf8")) as { tables: Record<string, unknown[]> };
    const renamed = (file.tables.characters as { id: string }[]).map((row) => ({ ...row, id: `new-${row.id}` }));
    const importFile = join(files, "import.txt");
    writeFileSync(
      importFile,
      JSON.stringify({
        version: "x",
        tables: {
          lore: [{ id: "lore0001", last_update: 1, name: "World", entries: "[]" }],
          characters: renamed,
        },
      }),
    );
    await program.stop();
    const before = readDatabase(program, countsQuery);
    const running = await start();
    const journal = `${database}-journal`;
    await (await byCss(running.driver, "input[type=file]")).sendKeys(importFile);
    await waitUntil(async () => statSync(journal, { throwIfNoEntry: false })?.size !== undefined, {
      timeoutMs: 120000,
      intervalMs: 10,
      what: "the import to start writing",
    });
    // A few batches in; the journal lives until the transaction ends, so the import is still open.
    await new Promise((done) => setTimeout(done, 300));
    expect(statSync(journal, { throwIfNoEntry: false })).toBeDefined();
    expect(await running.kill()).toBe("SIGKILL");
    await running.stop();
    // The next start finds the journal the kill left and rolls the import back.
    const after = await start();
    await after.stop();
    expect(readDatabase(after, countsQuery)).toEqual(before);
    expect(readDatabase(after, "PRAGMA integrity_check")).toEqual([{ integrity_check: "ok" }]);
  }, 600000);
});

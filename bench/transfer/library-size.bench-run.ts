// Whole-library export, reset and import in the real program on a large library: 1,000
// characters with ~200 KB avatars and 200 chats of 1,000 messages of ~500 B. Prints the export
// and import times as ratios of a floor (the sqlite3 command dumping the same tables as JSON) and
// the peak resident memory of the program and of its web process as ratios of the export file's
// size.
//   scripts/build test -DLUMIVOX_SANITIZE=OFF
//   npx vitest run --config bench/transfer/vitest.config.ts
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { WebDriver } from "selenium-webdriver";
import { afterAll, expect, it } from "vitest";
import {
  answerFileDialog,
  byCss,
  byRole,
  byText,
  click,
  open,
  readDatabase,
  removeFolders,
  startProgram,
  waitUntil,
  type Program,
} from "../../tests/desktop/kit";

const characterCount = 1000;
const avatarBytes = 200_000;
const chatCount = 200;
const messagesPerChat = 1000;
const files = mkdtempSync(join(tmpdir(), "lumivox-transfer-bench-"));
const programs: Program[] = [];

afterAll(async () => {
  for (const program of programs) {
    await program.stop();
    removeFolders(program.folders);
  }
  rmSync(files, { recursive: true, force: true });
});

// The rows are made by SQLite itself: seeding through the page would cost more than the run.
const seedSql = `
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${characterCount})
INSERT INTO characters (id, last_update, name, definition, greetings, tagline, avatar)
SELECT printf('char%05d', i), 1700000000000 + i, printf('Character %d', i), 'A traveller from the coast.',
  '["Hello there."]', 'Tagline', 'data:image/png;base64,' || substr(hex(randomblob(${avatarBytes / 2})), 1, ${avatarBytes})
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${chatCount}),
  m(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM m WHERE j < ${messagesPerChat - 1})
INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens)
SELECT printf('chat%05d', i), 1700000000000 + i, printf('Chat %d', i), 'char00001',
  json_array('char00001', printf('char%05d', i + 1)), '[]', 1700000000000,
  (SELECT json_group_array(json_object(
      'id', printf('m%d-%d', i, j), 'characterId', CASE j % 2 WHEN 0 THEN 'char00001' ELSE printf('char%05d', i + 1) END,
      'content', substr(hex(randomblob(180)), 1, 360), 'reasoning', '',
      'meta', json_object('model', 'bench-model', 'createdAt', 1700000000000 + j, 'timeTaken', 1.25, 'tokens', 90),
      'activeIndex', 0, 'alternatives', json('[]')))
   FROM m),
  0, 90 * ${messagesPerChat}
FROM n;
COMMIT;
`;

// The first start adds rows of its own (the default character), so the seeded database gives the counts.
const countsQuery = ["characters", "chats"]
  .map((table) => `SELECT '${table}' AS name, count(*) AS rows FROM ${table}`)
  .join(" UNION ALL ");

function countsIn(database: string): { name: string; rows: number }[] {
  return JSON.parse(execFileSync("sqlite3", ["-json", database, countsQuery], { encoding: "utf8" })) as {
    name: string;
    rows: number;
  }[];
}

function seconds(since: number): number {
  return (performance.now() - since) / 1000;
}

/** Seconds the sqlite3 command takes to dump the exported tables as JSON. */
function dumpFloor(database: string): number {
  const tables = execFileSync(
    "sqlite3",
    [
      database,
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name != '_lumivox_migrations'",
    ],
    { encoding: "utf8" },
  )
    .split("\n")
    .filter(Boolean);
  const started = performance.now();
  execFileSync("sqlite3", ["-json", database, ...tables.map((table) => `SELECT * FROM "${table}"`)], {
    stdio: ["ignore", "ignore", "inherit"],
  });
  return seconds(started);
}

function status(pid: number): string {
  return readFileSync(`/proc/${pid}/status`, "utf8");
}

function statusField(pid: number, field: string): number {
  const match = new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(status(pid));
  return match ? Number(match[1]) * 1024 : 0;
}

/** The program started on these folders and the web processes it runs. */
function processesOf(program: Program): { main: number; web: number[] } {
  const ids = readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .map(Number);
  const dataHome = `XDG_DATA_HOME=${program.folders.env.XDG_DATA_HOME}`;
  const main = ids.find((pid) => {
    try {
      return (
        readFileSync(`/proc/${pid}/comm`, "utf8").trim() === "lumivox" &&
        readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(dataHome)
      );
    } catch {
      return false;
    }
  });
  if (main === undefined) throw new Error("the program's process was not found");
  const web = ids.filter((pid) => {
    try {
      return (
        readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces") &&
        new RegExp(`^PPid:\\s+${main}$`, "m").test(status(pid))
      );
    } catch {
      return false;
    }
  });
  return { main, web };
}

/** Starts each process's peak resident memory again from its present size. */
function resetPeaks(pids: number[]): void {
  for (const pid of pids) writeFileSync(`/proc/${pid}/clear_refs`, "5");
}

function peaks(processes: { main: number; web: number[] }): { main: number; web: number } {
  return {
    main: statusField(processes.main, "VmHWM"),
    web: Math.max(...processes.web.map((pid) => statusField(pid, "VmHWM"))),
  };
}

const pageText = (driver: WebDriver) => driver.executeScript<string>("return document.body.innerText");

const ratio = (value: number, floor: number) => `${(value / floor).toFixed(2)}×`;

/** One phase's time against the dump's, and its peaks against the export file's size. */
function report(
  phase: string,
  elapsed: number,
  timeFloor: number,
  peak: { main: number; web: number },
  fileSize: number,
): void {
  console.log(
    `${phase}: ${elapsed.toFixed(2)} s = ${ratio(elapsed, timeFloor)} the sqlite3 -json dump (${timeFloor.toFixed(2)} s); ` +
      `peak resident memory: program ${mib(peak.main)} = ${ratio(peak.main, fileSize)}, ` +
      `web process ${mib(peak.web)} = ${ratio(peak.web, fileSize)} the export file (${mib(fileSize)})`,
  );
}

const mib = (bytes: number) => `${(bytes / 2 ** 20).toFixed(0)} MiB`;

it("exports and imports back a library of 1,000 characters and 200 long chats", async (context) => {
  // The program's own log says why an export or import failed.
  context.onTestFailed(() => console.log(programs.at(-1)?.output()));
  const first = await startProgram();
  programs.push(first);
  await first.stop();
  const database = first.dataFile("data.db");
  let started = performance.now();
  execFileSync("sqlite3", [database], { input: seedSql, stdio: ["pipe", "inherit", "inherit"] });
  console.log(`seeded with sqlite3 in ${seconds(started).toFixed(1)} s; data.db ${mib(statSync(database).size)}`);
  const counts = countsIn(database);
  const timeFloor = dumpFloor(database);

  const program = await startProgram({ folders: first.folders });
  programs.push(program);
  const { driver } = program;
  const processes = processesOf(program);
  expect(processes.web.length).toBeGreaterThan(0);
  await open(driver, "/settings");
  resetPeaks([processes.main, ...processes.web]);

  const exported = join(files, "library.txt");
  started = performance.now();
  await click(driver, "button", "Export Data");
  // The chooser opens once the whole export text is built.
  await answerFileDialog("save", exported, { timeoutMs: 300000, intervalMs: 250 });
  // The button is enabled again once the file is written.
  await waitUntil(async () => (await byRole(driver, "button", "Export Data")).isEnabled(), {
    timeoutMs: 900000,
    intervalMs: 250,
    what: "the export to end",
  });
  const exportSeconds = seconds(started);
  const fileSize = statSync(exported).size;
  const exportPeaks = peaks(processes);
  const file = JSON.parse(readFileSync(exported, "utf8")) as { tables: Record<string, unknown[]> };
  expect(counts.map(({ name }) => file.tables[name]?.length)).toEqual(counts.map(({ rows }) => rows));
  report("export", exportSeconds, timeFloor, exportPeaks, fileSize);

  await click(driver, "button", "Reset Data");
  await byText(driver, "All data has been reset", { timeoutMs: 120000 });
  // The toast may lie over the button a click aims at.
  await waitUntil(async () => !(await pageText(driver)).includes("All data has been reset"), { timeoutMs: 60000 });
  resetPeaks([processes.main, ...processes.web]);

  started = performance.now();
  // The web view's own file chooser belongs to the WebDriver session, which fills it with the
  // files sent to the input.
  await (await byCss(driver, "input[type=file]")).sendKeys(exported);
  await byText(driver, "Data imported successfully", { timeoutMs: 900000, intervalMs: 250 });
  const importSeconds = seconds(started);
  const importPeaks = peaks(processes);
  await program.stop();
  report("import", importSeconds, timeFloor, importPeaks, fileSize);
  expect(readDatabase(program, countsQuery)).toEqual(counts);
});

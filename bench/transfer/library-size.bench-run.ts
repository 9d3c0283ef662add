// Whole-library export, reset and import in the real program on a large library: 1,000
// characters with ~200 KB avatars and 200 chats of 1,000 messages of ~500 B, then the same library
// twice over. Each run prints the export and import times as ratios of a floor measured in the
// same run (the sqlite3 command dumping the same tables as JSON), and the peak resident memory of
// the program plus its web process beside their idle size (the bound is idle + 256 MiB, whatever
// the library's size), and the longest and 95th-percentile gap between the page's animation
// frames (the bound is 100 ms) beside those of the idle page under the same load.
// LUMIVOX_TRANSFER_RUNS sets the runs per library (default 5). LUMIVOX_TRANSFER_HUGE=1 runs
// instead a library whose characters table holds 1.2 GiB, exported and imported back once, its
// rows compared.
//   scripts/build test -DLUMIVOX_SANITIZE=OFF
//   npx vitest run --config bench/transfer/vitest.config.ts
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { WebDriver } from "selenium-webdriver";
import { afterAll, describe, expect, it } from "vitest";
import {
  answerFileDialog,
  byCss,
  byRole,
  byText,
  click,
  open,
  removeFolders,
  startProgram,
  waitUntil,
  type Program,
} from "../../tests/desktop/kit";

const runs = Number(process.env.LUMIVOX_TRANSFER_RUNS ?? 5);
const huge = process.env.LUMIVOX_TRANSFER_HUGE === "1";
const memoryAllowance = 256 * 2 ** 20;
const files = mkdtempSync(join(tmpdir(), "lumivox-transfer-bench-"));
const programs: Program[] = [];

afterAll(async () => {
  for (const program of programs) {
    await program.stop();
    removeFolders(program.folders);
  }
  rmSync(files, { recursive: true, force: true });
});

interface Library {
  characters: number;
  avatarBytes: number;
  chats: number;
  messagesPerChat: number;
}

// The rows are made by SQLite itself: seeding through the page would cost more than the run.
const seedSql = ({ characters, avatarBytes, chats, messagesPerChat }: Library) => `
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${characters})
INSERT INTO characters (id, last_update, name, definition, greetings, tagline, avatar)
SELECT printf('char%05d', i), 1700000000000 + i, printf('Character %d', i), 'A traveller from the coast.',
  '["Hello there."]', 'Tagline', 'data:image/png;base64,' || substr(hex(randomblob(${avatarBytes / 2})), 1, ${avatarBytes})
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${chats}),
  m(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM m WHERE j < ${messagesPerChat - 1})
INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens)
SELECT printf('chat%05d', i), 1700000000000 + i, printf('Chat %d', i), 'char00001',
  json_array('char00001', printf('char%05d', i % ${characters} + 1)), '[]', 1700000000000,
  (SELECT json_group_array(json_object(
      'id', printf('m%d-%d', i, j), 'characterId', CASE j % 2 WHEN 0 THEN 'char00001' ELSE printf('char%05d', i % ${characters} + 1) END,
      'content', substr(hex(randomblob(180)), 1, 360), 'reasoning', '',
      'meta', json_object('model', 'bench-model', 'createdAt', 1700000000000 + j, 'timeTaken', 1.25, 'tokens', 90),
      'activeIndex', 0, 'alternatives', json('[]')))
   FROM m),
  0, 90 * ${messagesPerChat}
FROM n;
COMMIT;
`;

// The first start adds rows of its own (the default character), so the seeded database gives the
// counts; the digests compare every row.
const countsQuery = ["characters", "chats"]
  .map(
    (table) =>
      `SELECT '${table}' AS name, count(*) AS rows, hex(sha3_query('SELECT * FROM ${table} ORDER BY id')) AS digest FROM ${table}`,
  )
  .join(" UNION ALL ");

type Counts = { name: string; rows: number; digest: string }[];

function countsIn(database: string): Counts {
  return JSON.parse(execFileSync("sqlite3", ["-json", database, countsQuery], { encoding: "utf8" })) as Counts;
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
    maxBuffer: 2 ** 32,
  });
  return seconds(started);
}

const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

function status(pid: number): string {
  return readFileSync(`/proc/${pid}/status`, "utf8");
}

function statusField(pid: number, field: string): number {
  const match = new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(status(pid));
  return match ? Number(match[1]) * 1024 : 0;
}

interface Processes {
  main: number;
  web: number[];
}

/** The program started on these folders and the web processes it runs. */
function processesOf(program: Program): Processes {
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
function resetPeaks({ main, web }: Processes): void {
  for (const pid of [main, ...web]) writeFileSync(`/proc/${pid}/clear_refs`, "5");
}

/** Resident memory of the program plus its largest web process, now or at its peak. */
function memory({ main, web }: Processes, field: "VmRSS" | "VmHWM"): number {
  return statusField(main, field) + Math.max(...web.map((pid) => statusField(pid, field)));
}

const pageText = (driver: WebDriver) => driver.executeScript<string>("return document.body.innerText");

const mib = (bytes: number) => `${(bytes / 2 ** 20).toFixed(0)} MiB`;

interface Measured {
  seconds: number;
  floor: number;
  peak: number;
  idle: number;
  /** The gaps between animation frames of the page, in ms. */
  frames: Frames;
}

// Notes every gap between animation frames from now on: a long one is a frozen screen. Beside
// them, the longest wait between turns of the page's main thread: a frame late while the main
// thread turns freely was held by drawing, not by the page's own work.
const watchFrames = (driver: WebDriver) =>
  driver.executeScript(`
    const watch = { last: performance.now(), gaps: [], turn: performance.now(), longestTurn: 0 };
    window.__frames = watch;
    const tick = (now) => {
      watch.gaps.push(now - watch.last);
      watch.last = now;
      if (window.__frames === watch) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    const turns = new MessageChannel();
    turns.port1.onmessage = () => {
      const now = performance.now();
      watch.longestTurn = Math.max(watch.longestTurn, now - watch.turn);
      watch.turn = now;
      if (window.__frames === watch) turns.port2.postMessage(0);
      else turns.port1.close();
    };
    turns.port2.postMessage(0);
  `);

interface Frames {
  longest: number;
  p95: number;
  longestTurn: number;
}

// The gap still open counts too: a screen frozen at the end of the operation shows there.
const framesSeen = async (driver: WebDriver): Promise<Frames> => {
  const { gaps, longestTurn } = await driver.executeScript<{ gaps: number[]; longestTurn: number }>(
    "const watch = window.__frames; window.__frames = undefined; return { gaps: [...watch.gaps, performance.now() - watch.last], longestTurn: watch.longestTurn };",
  );
  const sorted = [...gaps].sort((a, b) => a - b);
  return { longest: sorted.at(-1) ?? 0, p95: sorted[Math.floor(0.95 * (sorted.length - 1))] ?? 0, longestTurn };
};

// The frames of the same page doing nothing, under the same load: the floor for the gaps above.
async function idleFrames(driver: WebDriver): Promise<Frames> {
  await watchFrames(driver);
  await new Promise((done) => setTimeout(done, 5000));
  return framesSeen(driver);
}

const framesText = ({ longest, p95, longestTurn }: Frames) =>
  `frames longest ${longest.toFixed(0)} ms, p95 ${p95.toFixed(0)} ms, longest main-thread turn ${longestTurn.toFixed(0)} ms`;

function report(phase: string, { seconds: elapsed, floor, peak, idle, frames }: Measured): string {
  return (
    `${phase} ${elapsed.toFixed(2)} s = ${(elapsed / floor).toFixed(2)}× dump (${floor.toFixed(2)} s), ` +
    `peak ${mib(peak)} = idle ${mib(idle)} + ${mib(peak - idle)}, ${framesText(frames)}`
  );
}

async function seededProgram(library: Library): Promise<{ program: Program; counts: Counts; database: string }> {
  const first = await startProgram();
  programs.push(first);
  await first.stop();
  const database = first.dataFile("data.db");
  const started = performance.now();
  execFileSync("sqlite3", [database], { input: seedSql(library), stdio: ["pipe", "inherit", "inherit"] });
  console.log(`seeded with sqlite3 in ${seconds(started).toFixed(1)} s; data.db ${mib(statSync(database).size)}`);
  const counts = countsIn(database);
  const program = await startProgram({ folders: first.folders });
  programs.push(program);
  await open(program.driver, "/settings");
  return { program, counts, database };
}

async function exportTo(program: Program, processes: Processes, path: string, floor: number): Promise<Measured> {
  const { driver } = program;
  const idle = memory(processes, "VmRSS");
  resetPeaks(processes);
  await click(driver, "button", "Export Data");
  await answerFileDialog("save", path, { timeoutMs: 60000, intervalMs: 50 });
  // The export starts once the path is chosen; the button is enabled again once the file is whole.
  // Frames count from then: while the save dialog is up, the web view is not drawn.
  const started = performance.now();
  await watchFrames(driver);
  await waitUntil(async () => (await byRole(driver, "button", "Export Data")).isEnabled(), {
    timeoutMs: 1800000,
    intervalMs: 50,
    what: "the export to end",
  });
  return {
    seconds: seconds(started),
    floor,
    peak: memory(processes, "VmHWM"),
    idle,
    frames: await framesSeen(driver),
  };
}

async function resetLibrary(program: Program): Promise<void> {
  const { driver } = program;
  await click(driver, "button", "Reset Data");
  await byText(driver, "All data has been reset", { timeoutMs: 300000 });
  // The toast may lie over the button a click aims at.
  await waitUntil(async () => !(await pageText(driver)).includes("All data has been reset"), { timeoutMs: 60000 });
}

async function importFrom(program: Program, processes: Processes, path: string, floor: number): Promise<Measured> {
  const { driver } = program;
  const idle = memory(processes, "VmRSS");
  resetPeaks(processes);
  await watchFrames(driver);
  const started = performance.now();
  // The web view's own file chooser belongs to the WebDriver session, which fills it with the
  // files sent to the input.
  await (await byCss(driver, "input[type=file]")).sendKeys(path);
  await byText(driver, "Data imported successfully", { timeoutMs: 1800000, intervalMs: 50 });
  const measured = {
    seconds: seconds(started),
    floor,
    peak: memory(processes, "VmHWM"),
    idle,
    frames: await framesSeen(driver),
  };
  await waitUntil(async () => !(await pageText(driver)).includes("Data imported successfully"), { timeoutMs: 60000 });
  return measured;
}

// The bridge's own floor: the seconds to carry the exported file's bytes to the page in one answer,
// and back to the file in one request. An export carries the library both ways, an import once.
async function bridgeFloor(driver: WebDriver, path: string): Promise<{ read: number; write: number }> {
  await driver.manage().setTimeouts({ script: 1800000 });
  const floor = await driver.executeAsyncScript<{ read: number; write: number; failure?: string }>(
    `
    const [path, done] = arguments;
    const call = (command, init) =>
      fetch("/__bridge", { method: "POST", ...init, headers: { "Lumivox-Command": encodeURIComponent(command), ...init.headers } })
        .then(async (response) => {
          if (!response.ok) throw new Error(await response.text());
          return response.arrayBuffer();
        });
    const started = performance.now();
    call("plugin:fs|read_file", { headers: { "Content-Type": "application/json" }, body: JSON.stringify({ path, maxBytes: 2 ** 32 }) })
      .then((bytes) => {
        const read = performance.now();
        return call("plugin:fs|write_file", {
          headers: { "Content-Type": "application/octet-stream", "Lumivox-Args": encodeURIComponent(JSON.stringify({ path })) },
          body: bytes,
        }).then(() => done({ read: (read - started) / 1000, write: (performance.now() - read) / 1000 }));
      })
      .catch((failure) => done({ read: NaN, write: NaN, failure: String(failure) }));
    `,
    path,
  );
  if (floor.failure !== undefined) throw new Error(`the bridge floor could not be measured: ${floor.failure}`);
  return floor;
}

const within = (measured: Measured) => ({
  time: measured.seconds <= 3 * measured.floor,
  memory: measured.peak <= measured.idle + memoryAllowance,
  frames: measured.frames.longest <= 100,
});

describe.skipIf(huge)("export and import of a large library", () => {
  const base: Library = { characters: 1000, avatarBytes: 200_000, chats: 200, messagesPerChat: 1000 };
  it.for([
    ["the bench library", base],
    ["a library twice its size", { ...base, characters: 2000, chats: 400 }],
  ] as const)("exports and imports back %s", async ([, library], context) => {
    // The program's own log says why an export or import failed.
    context.onTestFailed(() => console.log(programs.at(-1)?.output()));
    const { program, counts, database } = await seededProgram(library);
    const processes = processesOf(program);
    expect(processes.web.length).toBeGreaterThan(0);
    let exported = "";
    const results: { exported: Measured; imported: Measured }[] = [];
    for (let run = 1; run <= runs; run++) {
      const idlePage = await idleFrames(program.driver);
      const floor = dumpFloor(database);
      // A new name each run: the chooser would ask before replacing a file.
      if (exported !== "") rmSync(exported);
      exported = join(files, `library-${library.characters}-${run}.txt`);
      const exportedRun = await exportTo(program, processes, exported, floor);
      const size = statSync(exported).size;
      await resetLibrary(program);
      const importedRun = await importFrom(program, processes, exported, floor);
      results.push({ exported: exportedRun, imported: importedRun });
      console.log(
        `run ${run} (${mib(size)} file, load ${loadAverage()}): ${report("export", exportedRun)}; ${report("import", importedRun)}; ` +
          `idle page ${framesText(idlePage)}`,
      );
    }
    // Last, so that the file's copies in memory weigh on no measured run.
    const { read, write } = await bridgeFloor(program.driver, exported);
    console.log(
      `bridge floor for the ${mib(statSync(exported).size)} file: ${read.toFixed(2)} s to the page, ${write.toFixed(2)} s back ` +
        `(${((read + write) / dumpFloor(database)).toFixed(2)}× dump)`,
    );
    await program.stop();
    // The last import read back every row of the file: the digests compare them with the seeded ones.
    expect(countsIn(database)).toEqual(counts);
    const met = results.flatMap(({ exported: e, imported: i }) => [within(e), within(i)]);
    console.log(
      `${library.characters} characters, ${runs} runs: time within 3× dump in ${met.filter((m) => m.time).length}/${met.length}, ` +
        `memory within idle + 256 MiB in ${met.filter((m) => m.memory).length}/${met.length}, ` +
        `no frame over 100 ms in ${met.filter((m) => m.frames).length}/${met.length} exports and imports`,
    );
  });
});

describe.runIf(huge)("a characters table of 1.2 GiB", () => {
  it("exports and imports back with every row equal", async (context) => {
    context.onTestFailed(() => console.log(programs.at(-1)?.output()));
    const library: Library = { characters: 1200, avatarBytes: 2 ** 20, chats: 1, messagesPerChat: 1 };
    const { program, counts, database } = await seededProgram(library);
    const processes = processesOf(program);
    const floor = dumpFloor(database);
    const exported = join(files, "huge.txt");
    const exportedRun = await exportTo(program, processes, exported, floor);
    await resetLibrary(program);
    const importedRun = await importFrom(program, processes, exported, floor);
    console.log(
      `${mib(statSync(exported).size)} file: ${report("export", exportedRun)}; ${report("import", importedRun)}`,
    );
    await program.stop();
    expect(countsIn(database)).toEqual(counts);
  });
});

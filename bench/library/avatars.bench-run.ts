// Avatars in the real program: a 5 MB camera-sized JPEG chosen in the character editor until
// the character is stored and its card shows the cached thumbnail, and the character list of
// 1,000 characters with thumbnails until every card image has loaded. Each is reported beside a
// floor measured in the same run (a 64x48 PNG through the same flow; the same list empty).
//   scripts/build test -DLUMIVOX_SANITIZE=OFF
//   npx vitest run --config bench/library/vitest.config.ts
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { WebDriver } from "selenium-webdriver";
import { afterAll, beforeAll, expect, it } from "vitest";
import { imageChunks, pngFile } from "../../page/library/testing/png-fixture";
import {
  byCss,
  click,
  currentPath,
  open,
  removeFolders,
  runSql,
  startProgram,
  waitForValue,
  waitUntil,
  type Program,
  type Statement,
} from "../../tests/desktop/kit";

const runs = 3;
let program: Program;
let files: string;

beforeAll(async () => {
  files = mkdtempSync(join(tmpdir(), "lumivox-avatar-bench-"));
  execFileSync("convert", [
    "-size",
    "4000x3000",
    "xc:gray50",
    "-attenuate",
    "0.65",
    "+noise",
    "Gaussian",
    "-quality",
    "92",
    join(files, "photo.jpg"),
  ]);
  writeFileSync(join(files, "small.png"), pngFile(imageChunks(64, 48)));
  program = await startProgram({ path: "/about" });
});
afterAll(async () => {
  await program?.stop();
  if (program) removeFolders(program.folders);
  rmSync(files, { recursive: true, force: true });
});

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

// Runs in the page: how many card images have finished loading.
const shownCards = "return document.querySelectorAll('[data-character-id]').length";
const loadedCards =
  "return [...document.querySelectorAll('[data-character-id] img')].filter((img) => img.complete && img.naturalWidth > 0).length";

async function createWithAvatar(driver: WebDriver, file: string): Promise<number> {
  await open(driver, "/create-character");
  await (await byCss(driver, "input[name=name]")).sendKeys("Bench");
  await (await byCss(driver, "textarea[name=definition]")).sendKeys("A character made by the benchmark.");
  const started = performance.now();
  await (await byCss(driver, "form input[type=file]")).sendKeys(file);
  // The fitted avatar, or the failure the page reported instead.
  const outcome = await waitForValue(
    () =>
      driver.executeScript<string>(
        "return document.querySelector('img[data-avatar-image]') ? 'shown' : document.querySelector('[data-testid=toasts] [role=alert]')?.innerText ?? ''",
      ),
    (value) => value !== "",
    { timeoutMs: 120000, what: "the avatar" },
  );
  expect(outcome).toBe("shown");
  await click(driver, "button", "Create", { exact: true });
  await waitUntil(async () => (await currentPath(driver)) === "/characters", { timeoutMs: 120000 });
  await waitUntil(async () => (await driver.executeScript<number>(loadedCards)) > 0, { timeoutMs: 120000 });
  return performance.now() - started;
}

it("fits, stores and caches a 5 MB photo chosen in the editor", async () => {
  const { driver } = program;
  const photo = join(files, "photo.jpg");
  const timed = async (file: string) => {
    const times: number[] = [];
    for (let run = 0; run < runs; run++) {
      await runSql(driver, [["DELETE FROM characters"]]);
      times.push(await createWithAvatar(driver, file));
    }
    return median(times);
  };
  const floor = await timed(join(files, "small.png"));
  const photoMs = await timed(photo);
  console.log(
    `avatar of a ${(statSync(photo).size / 1e6).toFixed(1)} MB 4000x3000 JPEG: ${photoMs.toFixed(0)} ms end to end; ` +
      `64x48 PNG floor ${floor.toFixed(0)} ms; ratio ${(photoMs / floor).toFixed(2)}`,
  );
  expect(photoMs).toBeGreaterThan(0);
});

it("opens a list of 1,000 characters with thumbnails", async () => {
  const { driver } = program;
  await open(driver, "/about");
  const ids = Array.from({ length: 1000 }, (_, n) => `bench-${String(n).padStart(5, "0")}`);
  const rows: Statement[] = [["DELETE FROM characters"]];
  for (let start = 0; start < ids.length; start += 100) {
    const chunk = ids.slice(start, start + 100);
    const values = chunk.map(
      () => "(?, 1, ?, 'A benchmark character.', '[]', 'Tagline', 'data:image/webp;base64,UklGRg==')",
    );
    rows.push([
      `INSERT INTO characters (id, last_update, name, definition, greetings, tagline, avatar) VALUES ${values.join(", ")}`,
      chunk.flatMap((id) => [id, `Character ${id}`]),
    ]);
  }
  await runSql(driver, rows);
  // One 512-pixel thumbnail stored under every id.
  const failure = await driver.executeAsyncScript<string | null>(
    `
const [ids, done] = arguments;
(async () => {
  const canvas = document.createElement("canvas");
  canvas.width = 512; canvas.height = 512;
  const context = canvas.getContext("2d");
  context.fillStyle = "#5080c0"; context.fillRect(0, 0, 512, 512);
  context.fillStyle = "#f0c040"; context.beginPath(); context.arc(256, 200, 120, 0, 7); context.fill();
  const thumbnail = await new Promise((made) => canvas.toBlob(made, "image/webp", 0.9));
  const open = indexedDB.open("cache", 1);
  await new Promise((opened) => (open.onsuccess = opened));
  const transaction = open.result.transaction("thumbnails", "readwrite");
  for (const id of ids) transaction.objectStore("thumbnails").put(thumbnail, id + "_512");
  await new Promise((committed) => (transaction.oncomplete = committed));
  open.result.close();
})().then(() => done(null), (error) => done(String(error)));
`,
    ids,
  );
  expect(failure).toBeNull();
  // Shown: every card is on screen (the screen shows once its avatars were read from the cache);
  // loaded: every card's image has been decoded too.
  const timed = async (expected: number) => {
    const shown: number[] = [];
    const loaded: number[] = [];
    for (let run = 0; run < runs; run++) {
      // In-page navigation: a fresh load would add the default user character to an empty table.
      await click(driver, "link", "Lore");
      await waitUntil(async () => (await currentPath(driver)) === "/lore");
      const started = performance.now();
      await click(driver, "link", "Characters");
      await waitUntil(
        async () =>
          expected === 0
            ? (await driver.executeScript<number>(
                "return document.body.innerText.includes('no characters') ? 1 : 0",
              )) === 1
            : (await driver.executeScript<number>(shownCards)) === expected,
        { timeoutMs: 60000 },
      );
      shown.push(performance.now() - started);
      await waitUntil(async () => (await driver.executeScript<number>(loadedCards)) === expected, { timeoutMs: 60000 });
      loaded.push(performance.now() - started);
    }
    return { shown: median(shown), loaded: median(loaded) };
  };
  const full = await timed(1000);
  await runSql(driver, [["DELETE FROM characters"]]);
  const floor = await timed(0);
  console.log(
    `character list of 1000 with thumbnails: shown in ${full.shown.toFixed(0)} ms, every card image decoded in ` +
      `${full.loaded.toFixed(0)} ms; empty list floor ${floor.shown.toFixed(0)} ms; ratios ` +
      `${(full.shown / floor.shown).toFixed(2)} and ${(full.loaded / floor.shown).toFixed(2)}`,
  );
  expect(full.shown).toBeGreaterThan(0);
});

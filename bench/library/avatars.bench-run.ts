// Avatars in the real program: a 5 MB camera-sized JPEG chosen in the character editor until
// the editor shows it fitted, beside decode, fit and encode of the same file alone
// (bridge_floors); the same photo until the character is stored and its card shows the cached
// thumbnail. Each is reported beside a floor measured in the same run (the native work alone; a
// 64x48 PNG through the same flow). The character list has its own benchmark.
//   scripts/build test -DLUMIVOX_SANITIZE=OFF -DLUMIVOX_BENCH=ON
//   LUMIVOX_BENCH_FLOORS=build/test npx vitest run --config bench/library/vitest.config.ts
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { WebDriver } from "selenium-webdriver";
import { afterAll, beforeAll, expect, it } from "vitest";
import { imageChunks, pngFile } from "../../page/library/testing/png-fixture";
import {
  byCss,
  click,
  open,
  removeFolders,
  runSql,
  startProgram,
  waitForValue,
  type Program,
} from "../../tests/desktop/kit";
import { bridgeFloors } from "../bridge/floor-table";
import { median } from "../timing";

const runs = 3;
const floors = bridgeFloors(resolve(process.env.LUMIVOX_BENCH_FLOORS ?? "build/bench"));
let program: Program;
let files: string;

beforeAll(async () => {
  files = mkdtempSync(join(tmpdir(), "lumivox-avatar-bench-"));
  // A colour photo: a grey image with noise would be written as a greyscale JPEG.
  execFileSync("convert", [
    "-seed",
    "1",
    "-size",
    "4000x3000",
    "xc:#7f8a95",
    "-attenuate",
    "0.32",
    "+noise",
    "Gaussian",
    "-type",
    "TrueColor",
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

// Runs in the page: notes when the file is chosen, when the fitted avatar shows decoded (or the
// failure the page reported instead), when Create is clicked and when the list shows the new
// card's image from the thumbnail cache, looking at every frame; and how long each image's
// processing takes from sending its first byte until its answer has been read, whether it went
// whole (process_image) or in pieces (process_image_start, _part, _end).
const watchEditorScript = `
const times = (window.benchTimes = { processImage: [] });
const send = window.fetch;
let upload;
window.fetch = async (url, init) => {
  const started = performance.now();
  const command = new Headers(init?.headers).get("Lumivox-Command");
  if (command === "process_image_start") upload = { started, sent: 0 };
  if (command === "process_image_part") upload.sent += init.body.byteLength;
  const response = await send(url, init);
  if (command === "process_image" || command === "process_image_end") {
    const answer = await response.clone().arrayBuffer();
    const [from, sent] = command === "process_image" ? [started, init.body.byteLength] : [upload.started, upload.sent];
    times.processImage.push([performance.now() - from, sent, answer.byteLength]);
  }
  return response;
};
document.addEventListener("change", () => (times.chosen = performance.now()), { capture: true, once: true });
document.addEventListener(
  "click",
  (event) => {
    if (event.target.closest("button[title='Create character']")) times.created = performance.now();
  },
  { capture: true },
);
const decoded = (img) => img !== null && img.complete && img.naturalWidth > 0;
const look = (now) => {
  if (times.fitted === undefined && decoded(document.querySelector("img[data-avatar-image]"))) times.fitted = now;
  const failure = document.querySelector("[data-testid=toasts] .alert-error");
  if (failure) times.failure = failure.innerText;
  if (times.created !== undefined && decoded(document.querySelector("[data-character-id] img"))) times.cached = now;
  if (times.cached === undefined && times.failure === undefined) requestAnimationFrame(look);
};
requestAnimationFrame(look);
`;
// Null where WebDriver answered an unset time.
interface EditorTimes {
  chosen?: number | null;
  fitted?: number | null;
  failure?: string | null;
  created?: number | null;
  cached?: number | null;
  /** Each call: milliseconds, bytes sent, bytes answered. */
  processImage: [number, number, number][];
}
const editorTimes = (driver: WebDriver) => driver.executeScript<EditorTimes>("return window.benchTimes");

// From choosing the file in a fresh editor until it shows the fitted avatar decoded, in the
// page's clock; and each process_image call of the way.
async function chooseAvatar(driver: WebDriver, file: string): Promise<EditorTimes> {
  await open(driver, "/create-character");
  await (await byCss(driver, "input[name=name]")).sendKeys("Bench");
  await (await byCss(driver, "textarea[name=definition]")).sendKeys("A character made by the benchmark.");
  await driver.executeScript(watchEditorScript);
  await (await byCss(driver, "form input[type=file]")).sendKeys(file);
  const fitted = await waitForValue(
    () => editorTimes(driver),
    (times) => times.fitted != null || times.failure != null,
    { timeoutMs: 120000, what: "the avatar" },
  );
  expect(fitted.failure ?? null).toBeNull();
  return fitted;
}

// Fitted: from choosing the file until the editor shows the fitted avatar. Stored: from the click
// on Create until the list shows the card's thumbnail (record written, thumbnail made and cached).
async function createWithAvatar(
  driver: WebDriver,
  file: string,
): Promise<{ fitted: number; stored: number; calls: [number, number, number][] }> {
  await chooseAvatar(driver, file);
  await click(driver, "button", "Create", { exact: true });
  const done = await waitForValue(
    () => editorTimes(driver),
    (times) => times.cached != null || times.failure != null,
    { timeoutMs: 120000, what: "the card's thumbnail" },
  );
  expect(done.failure ?? null).toBeNull();
  return { fitted: done.fitted! - done.chosen!, stored: done.cached! - done.created!, calls: done.processImage };
}

// Turns of the editor and of the native work alone, so that both see the same load.
it("shows a 5 MB photo chosen in the editor, beside decode, fit and encode alone", async () => {
  const { driver } = program;
  const photo = join(files, "photo.jpg");
  const shown: number[] = [];
  const calls: number[] = [];
  const alone: number[] = [];
  for (let run = 0; run < 7; run++) {
    const times = await chooseAvatar(driver, photo);
    shown.push(times.fitted! - times.chosen!);
    calls.push(times.processImage[0]![0]);
    alone.push(floors.measure("image", photo, "1024", "3"));
  }
  console.log(
    `avatar shown in the editor: ${median(shown).toFixed(0)} ms (process_image call ${median(calls).toFixed(0)} ms); ` +
      `decode, fit and encode alone ${median(alone).toFixed(0)} ms; ratio ${(median(shown) / median(alone)).toFixed(2)} (target 1.5)`,
  );
  expect(median(shown)).toBeGreaterThan(0);
});

it("fits, stores and caches a 5 MB photo chosen in the editor", async () => {
  const { driver } = program;
  const photo = join(files, "photo.jpg");
  const timed = async (file: string) => {
    const fitted: number[] = [];
    const stored: number[] = [];
    const avatarCalls: number[] = [];
    const thumbnailCalls: number[] = [];
    let sizes = "";
    for (let run = 0; run < runs; run++) {
      await runSql(driver, [["DELETE FROM characters"]]);
      const times = await createWithAvatar(driver, file);
      fitted.push(times.fitted);
      stored.push(times.stored);
      const [avatar, thumbnail] = times.calls;
      avatarCalls.push(avatar![0]);
      thumbnailCalls.push(thumbnail![0]);
      sizes = `${(avatar![1] / 1e6).toFixed(2)} MB sent, ${(avatar![2] / 1e3).toFixed(0)} kB WebP back`;
    }
    return {
      fitted: median(fitted),
      stored: median(stored),
      total: median(fitted) + median(stored),
      avatarCall: median(avatarCalls),
      thumbnailCall: median(thumbnailCalls),
      sizes,
    };
  };
  const floor = await timed(join(files, "small.png"));
  const photoTimes = await timed(photo);
  const figures = (times: typeof floor) =>
    `${times.total.toFixed(0)} ms (fitted and shown ${times.fitted.toFixed(0)} ms, of which process_image at 1024 ` +
    `${times.avatarCall.toFixed(0)} ms with ${times.sizes}; stored and cached ${times.stored.toFixed(0)} ms, of which ` +
    `process_image at 512 ${times.thumbnailCall.toFixed(0)} ms)`;
  console.log(
    `avatar of a ${(statSync(photo).size / 1e6).toFixed(1)} MB 4000x3000 JPEG: ${figures(photoTimes)}; ` +
      `64x48 PNG floor ${figures(floor)}; ratio ${(photoTimes.total / floor.total).toFixed(2)}`,
  );
  expect(photoTimes.total).toBeGreaterThan(0);
});

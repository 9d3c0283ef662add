// The character list of 1,000 characters with thumbnails in the real program, beside floors of the
// same run: its first screen with every card's image decoded, beside the same list empty; and the
// longest frame while scrolling it to the end, beside the longest of as many frames standing still
// on the same screen.
//   scripts/build test -DLUMIVOX_SANITIZE=OFF
//   npx vitest run --config bench/library/vitest.config.ts bench/library/character-list.bench-run.ts
import type { WebDriver } from "selenium-webdriver";
import { afterAll, beforeAll, expect, it } from "vitest";
import {
  click,
  removeFolders,
  runSql,
  startProgram,
  waitUntil,
  type Program,
  type Statement,
} from "../../tests/desktop/kit";
import { median } from "../timing";

const runs = Number(process.env.LUMIVOX_BENCH_RUNS ?? 5);
const count = 1000;
let program: Program;

const ids = Array.from({ length: count }, (_, n) => `bench-${String(n).padStart(5, "0")}`);

beforeAll(async () => {
  // Seeded before the page loads: a start-up that finds the table empty adds its default user character.
  program = await startProgram({ seed: seedRows(), path: "/about" });
  // A scroll to the end takes some hundred frames.
  await program.driver.manage().setTimeouts({ script: 300000 });
  // Only the seeded characters: the first start added its default user character beside them.
  await runSql(program.driver, [["DELETE FROM characters WHERE id NOT LIKE 'bench-%'"]]);
  await storeThumbnails(program.driver);
});
afterAll(async () => {
  await program?.stop();
  if (program) removeFolders(program.folders);
});

// One in three has no tagline and shows a definition of many lines, so rows differ in height.
function seedRows(): Statement[] {
  const rows: Statement[] = [];
  for (let start = 0; start < ids.length; start += 100) {
    const chunk = ids.slice(start, start + 100);
    rows.push([
      `INSERT INTO characters (id, last_update, name, definition, greetings, tagline) VALUES ${chunk.map(() => "(?, ?, ?, ?, '[]', ?)").join(", ")}`,
      chunk.flatMap((id, at) => {
        const n = start + at;
        const long = n % 3 === 0;
        const definition = long ? Array.from({ length: 9 }, (_, line) => `Line ${line} of ${id}.`).join("\n") : "d";
        return [id, n, `Character ${id}`, definition, long ? "" : "Tagline"];
      }),
    ]);
  }
  return rows;
}

async function storeThumbnails(driver: WebDriver): Promise<void> {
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
}

// Runs in the page: the lore screen is in place and nothing of the character list is left.
const loreShownScript = `
return location.pathname === "/lore" && document.querySelector("[data-character-id]") === null &&
  !document.body.innerText.includes("no characters") && document.querySelector("[class*='page-']") === null;
`;

// Runs in the page: opens the character list from the sidebar and looks at every frame for the
// first where the list's cards (or its empty text) are on screen and every card in the window
// shows its image decoded. The time is from the click, in the page's clock.
const openListScript = `
const [expected, done] = arguments;
const main = document.querySelector("#main");
const inView = (element) => {
  const box = element.getBoundingClientRect();
  const view = main.getBoundingClientRect();
  return box.bottom > view.top && box.top < view.bottom && box.right > view.left && box.left < view.right;
};
const decoded = (card) => {
  const img = card.querySelector("img");
  return img !== null && img.complete && img.naturalWidth > 0;
};
const look = (now) => {
  const cards = [...document.querySelectorAll("[data-character-id]")].filter(inView);
  const there = expected === 0 ? document.body.innerText.includes("no characters") : cards.length > 0;
  if (there && cards.every(decoded)) done({ shown: now - started, cards: cards.length });
  else requestAnimationFrame(look);
};
const started = performance.now();
document.querySelector("#sidebar a[href='/characters']").click();
requestAnimationFrame(look);
`;

// Runs in the page: as many frames standing still as the scroll took, then scrolls the list's
// view half its height each frame until its end, noting each frame's length and every card seen
// in the view. Lengths are between frames' times, in the page's clock.
const scrollScript = `
const [stillFrames, done] = arguments;
const main = document.querySelector("#main");
const seen = [];
const known = new Set();
const note = () => {
  const view = main.getBoundingClientRect();
  for (const card of document.querySelectorAll("[data-character-id]")) {
    const box = card.getBoundingClientRect();
    const id = card.dataset.characterId;
    if (box.bottom > view.top && box.top < view.bottom && !known.has(id)) {
      known.add(id);
      seen.push([id, box.top - view.top + main.scrollTop]);
    }
  }
};
const still = [];
const scrolling = [];
let last;
const stand = (now) => {
  if (last !== undefined) still.push(now - last);
  last = now;
  if (still.length < stillFrames) requestAnimationFrame(stand);
  else {
    last = undefined;
    requestAnimationFrame(scroll);
  }
};
const scroll = (now) => {
  if (last !== undefined) scrolling.push(now - last);
  last = now;
  note();
  if (main.scrollTop + main.clientHeight >= main.scrollHeight - 1 && scrolling.length > 0) {
    // Cards seen in the order they stand on the page.
    seen.sort((a, b) => a[1] - b[1]);
    // Read by a later call: the driver now and then fails to read so long an answer of an async script.
    window.benchScroll = JSON.stringify({ still, scrolling, seen: seen.map(([id]) => id) });
    done(true);
  } else {
    main.scrollTop += main.clientHeight / 2;
    requestAnimationFrame(scroll);
  }
};
main.scrollTop = 0;
requestAnimationFrame(stand);
`;

// Runs in the page: hides every card, or shows them again. Scrolled hidden, the list costs the web
// view its scrolling and the window's updates, with no card painted: the floor of a scrolling frame.
const hideCardsScript = `
const [hidden] = arguments;
document.querySelector("#bench-hidden-cards")?.remove();
if (hidden) {
  const style = document.createElement("style");
  style.id = "bench-hidden-cards";
  style.textContent = "[data-character-id] { visibility: hidden !important; }";
  document.head.append(style);
}
`;

async function scrollFrames(
  driver: WebDriver,
  stillFrames: number,
): Promise<{ still: number[]; scrolling: number[]; seen: string[] }> {
  await driver.executeAsyncScript(scrollScript, stillFrames);
  return JSON.parse(await driver.executeScript<string>("return window.benchScroll")) as {
    still: number[];
    scrolling: number[];
    seen: string[];
  };
}

async function openList(driver: WebDriver, expected: number): Promise<{ shown: number; cards: number }> {
  // In-page navigation: a fresh load would add the default user character to an empty table.
  await click(driver, "link", "Lore");
  // Until the list has gone: a click while it still leaves would keep it instead of opening it.
  await waitUntil(() => driver.executeScript<boolean>(loreShownScript));
  return driver.executeAsyncScript<{ shown: number; cards: number }>(openListScript, expected);
}

const max = (values: number[]) => Math.max(...values);

// Each run scrolls some hundred frames: on a loaded machine five take longer than the default bound.
it("opens and scrolls a list of 1,000 characters with thumbnails", async () => {
  const { driver } = program;
  // Newest first, as the list opens.
  const order = [...ids].reverse();
  const shown: number[] = [];
  const longest: number[] = [];
  const typical: number[] = [];
  const stillLongest: number[] = [];
  const hiddenLongest: number[] = [];
  const hiddenTypical: number[] = [];
  let cards = 0;
  let frames = 0;
  for (let run = 0; run < runs; run++) {
    const opened = await openList(driver, count);
    shown.push(opened.shown);
    cards = opened.cards;
    const frameTimes = await scrollFrames(driver, frames || 200);
    expect(frameTimes.seen).toEqual(order);
    frames = frameTimes.scrolling.length;
    longest.push(max(frameTimes.scrolling));
    typical.push(median(frameTimes.scrolling));
    stillLongest.push(max(frameTimes.still));
    await driver.executeScript(hideCardsScript, true);
    const hidden = await scrollFrames(driver, 1);
    await driver.executeScript(hideCardsScript, false);
    hiddenLongest.push(max(hidden.scrolling));
    hiddenTypical.push(median(hidden.scrolling));
    console.log(
      `run ${run + 1}: first screen ${opened.shown.toFixed(0)} ms, longest scrolling frame ${longest.at(-1)!.toFixed(0)} ms, ` +
        `with the cards hidden ${hiddenLongest.at(-1)!.toFixed(0)} ms, longest still frame ${stillLongest.at(-1)!.toFixed(0)} ms`,
    );
  }
  await runSql(driver, [["DELETE FROM characters"]]);
  const floor: number[] = [];
  for (let run = 0; run < runs; run++) floor.push((await openList(driver, 0)).shown);
  const list = (values: number[]) => values.map((value) => value.toFixed(0)).join(", ");
  console.log(
    `character list of ${count} with thumbnails, ${runs} runs:\n` +
      `  first screen with its ${cards} card images decoded: median ${median(shown).toFixed(0)} ms (${list(shown)}); ` +
      `empty list floor median ${median(floor).toFixed(0)} ms (${list(floor)}); ratio ${(median(shown) / median(floor)).toFixed(2)}\n` +
      `  scrolling to the end, half a view a frame (${frames} frames, every card seen in order): longest frame ` +
      `${max(longest).toFixed(0)} ms (per run ${list(longest)}), median frame ${median(typical).toFixed(0)} ms; ` +
      `standing still floor: longest frame ${max(stillLongest).toFixed(0)} ms (per run ${list(stillLongest)}); ` +
      `scrolling floor, the same scroll with the cards hidden: longest frame ${max(hiddenLongest).toFixed(0)} ms ` +
      `(per run ${list(hiddenLongest)}), median frame ${median(hiddenTypical).toFixed(0)} ms`,
  );
  expect(median(shown)).toBeGreaterThan(0);
}, 1800000);

// A character list of 1,000 in the real program: only the cards near the view are in the page,
// each showing its own thumbnail, every card is reached by scrolling and by the keyboard, and
// search and sort order the whole list.
import type { WebDriver } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { byCss, choose, Key, open, removeFolders, runSql, startProgram, type, waitUntil, type Program } from "../kit";

const count = 1000;
// Character n: its name, and an update time that orders the list otherwise than the names do.
const characters = Array.from({ length: count }, (_, n) => ({
  id: `list-${String(n).padStart(4, "0")}`,
  name: `${n % 2 === 0 ? "Name" : "Émile"} ${String(n).padStart(4, "0")}`,
  lastUpdate: (n * 7919) % count,
  // Every third has no tagline and shows its long definition, so rows differ in height.
  long: n % 3 === 0,
}));
// Each thumbnail's width tells whose it is.
const thumbnailWidth = (n: number) => 40 + (n % 200);
const collator = new Intl.Collator();
const ids = (list: typeof characters) => list.map((character) => character.id);
const newestFirst = ids([...characters].sort((a, b) => b.lastUpdate - a.lastUpdate));

function seed(): [string, (string | number)[]][] {
  const statements: [string, (string | number)[]][] = [];
  for (let start = 0; start < count; start += 100) {
    const chunk = characters.slice(start, start + 100);
    statements.push([
      `INSERT INTO characters (id, last_update, name, definition, greetings, tagline) VALUES ${chunk.map(() => "(?, ?, ?, ?, '[]', ?)").join(", ")}`,
      chunk.flatMap((character) => [
        character.id,
        character.lastUpdate,
        character.name,
        character.long ? `First line of ${character.name}.\nSecond line.\nThird line.\nFourth line.` : "d",
        character.long ? "" : `Tagline of ${character.name}`,
      ]),
    ]);
  }
  return statements;
}

// A scroll through 1,000 cards takes some hundred frames.
const scrolling = 300000;

// Runs in the page: scrolls the list's view from the top to the end a view at a time,
// waiting two frames each step, and answers every card seen in the view in the order they stand.
const scrollThroughScript = `
const done = arguments[0];
const main = document.querySelector("#main");
const seen = new Map();
const frame = () => new Promise((next) => requestAnimationFrame(next));
(async () => {
  main.scrollTop = 0;
  for (;;) {
    await frame();
    await frame();
    const view = main.getBoundingClientRect();
    for (const card of document.querySelectorAll("[data-character-id]")) {
      const box = card.getBoundingClientRect();
      if (box.bottom > view.top && box.top < view.bottom && !seen.has(card.dataset.characterId))
        seen.set(card.dataset.characterId, [box.top - view.top + main.scrollTop, box.left]);
    }
    if (main.scrollTop + main.clientHeight >= main.scrollHeight - 1) break;
    main.scrollTop += main.clientHeight;
  }
  done([...seen].sort(([, a], [, b]) => a[0] - b[0] || a[1] - b[1]).map(([id]) => id));
})();
`;

const scrolledThrough = (driver: WebDriver) => driver.executeAsyncScript<string[]>(scrollThroughScript);

// Runs in the page: the cards in the page, and for those in the view whether each shows its
// image decoded and at which width.
const drawnScript = `
const main = document.querySelector("#main").getBoundingClientRect();
const cards = [...document.querySelectorAll("[data-character-id]")];
const inView = cards.filter((card) => {
  const box = card.getBoundingClientRect();
  return box.bottom > main.top && box.top < main.bottom;
});
return {
  drawn: cards.length,
  inView: inView.map((card) => {
    const img = card.querySelector("img");
    return { id: card.dataset.characterId, width: img && img.complete ? img.naturalWidth : null, text: card.innerText };
  }),
};
`;
interface Drawn {
  drawn: number;
  inView: { id: string; width: number | null; text: string }[];
}

describe("a character list of 1,000", () => {
  let program: Program;
  let driver: WebDriver;
  beforeAll(async () => {
    program = await startProgram({ seed: seed(), path: "/about" });
    driver = program.driver;
    // Scrolling through the list takes some hundred frames.
    await driver.manage().setTimeouts({ script: 300000 });
    // Only the seeded characters: the start-up adds its default user character beside them.
    await runSql(driver, [["DELETE FROM characters WHERE id NOT LIKE 'list-%'"]]);
    // A thumbnail for each character under its id, as the cache holds them, and a count of the
    // cache's reads from now on.
    const failure = await driver.executeAsyncScript<string | null>(
      `
const [widths, done] = arguments;
(async () => {
  const open = indexedDB.open("cache", 1);
  await new Promise((opened) => (open.onsuccess = opened));
  const transaction = open.result.transaction("thumbnails", "readwrite");
  for (const [id, width] of widths) {
    const canvas = new OffscreenCanvas(width, 32);
    canvas.getContext("2d").fillRect(0, 0, width, 32);
    transaction.objectStore("thumbnails").put(await canvas.convertToBlob({ type: "image/png" }), id + "_512");
  }
  await new Promise((committed) => (transaction.oncomplete = committed));
  open.result.close();
})().then(() => done(null), (error) => done(String(error)));
`,
      characters.map((character, n) => [character.id, thumbnailWidth(n)]),
    );
    expect(failure).toBeNull();
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  it("draws only the cards near the view, each with its own thumbnail, reading only theirs", async () => {
    await open(driver, "/about");
    await driver.executeScript(`
const get = IDBObjectStore.prototype.get;
window.thumbnailReads = 0;
IDBObjectStore.prototype.get = function (...args) {
  if (this.name === "thumbnails") window.thumbnailReads++;
  return get.apply(this, args);
};
document.querySelector("#sidebar a[href='/characters']").click();
`);
    await byCss(driver, "[data-character-id]");
    const first = newestFirst.slice(0, 6);
    let drawn: Drawn | undefined;
    await waitUntil(async () => {
      drawn = await driver.executeScript<Drawn>(drawnScript);
      return drawn.inView.length >= first.length && drawn.inView.every((card) => card.width !== null);
    });
    expect(drawn!.inView.slice(0, first.length).map((card) => card.id)).toEqual(first);
    for (const card of drawn!.inView) {
      const n = characters.findIndex((character) => character.id === card.id);
      expect(card.width).toBe(thumbnailWidth(n));
      const character = characters[n]!;
      const text = card.text.replace(/\s+/g, " ");
      expect(text).toContain(character.name);
      expect(text).toContain(character.long ? `First line of ${character.name}. Second line.` : "Tagline of");
    }
    expect(drawn!.drawn).toBeLessThan(100);
    expect(await driver.executeScript<number>("return window.thumbnailReads")).toBeLessThan(200);
  });

  it(
    "reaches every card by scrolling to the end, in the list's order, the last with its thumbnail",
    async () => {
      await open(driver, "/characters");
      await byCss(driver, "[data-character-id]");
      expect(await scrolledThrough(driver)).toEqual(newestFirst);
      const last = characters.findIndex((character) => character.id === newestFirst.at(-1));
      await waitUntil(async () => {
        const { inView } = await driver.executeScript<Drawn>(drawnScript);
        return inView.at(-1)?.id === newestFirst.at(-1) && inView.at(-1)?.width === thumbnailWidth(last);
      });
    },
    scrolling,
  );

  it(
    "searches and sorts the whole list",
    async () => {
      await open(driver, "/characters");
      await byCss(driver, "[data-character-id]");
      await choose(driver, "Sort characters", "Name");
      const byName = [...characters].sort((a, b) => collator.compare(a.name, b.name));
      expect(await scrolledThrough(driver)).toEqual(ids(byName));

      await type(await byCss(driver, "input[placeholder='Search by name']"), "émile 01");
      const found = byName.filter((character) => character.name.startsWith("Émile 01"));
      expect(found).toHaveLength(50);
      await waitUntil(async () => (await driver.executeScript<Drawn>(drawnScript)).drawn <= found.length);
      expect(await scrolledThrough(driver)).toEqual(ids(found));

      await choose(driver, "Sort characters", "Oldest Updated");
      expect(await scrolledThrough(driver)).toEqual(ids([...found].sort((a, b) => a.lastUpdate - b.lastUpdate)));

      await type(await byCss(driver, "input[placeholder='Search by name']"), "nobody", { replace: true });
      await waitUntil(async () => (await driver.executeScript<Drawn>(drawnScript)).drawn === 0);
      expect(await driver.executeScript<string>("return document.querySelector('#main').innerText")).toContain(
        "no characters",
      );
    },
    scrolling,
  );

  // Runs in the page: the card holding the focus, and whether the focused element is in the view.
  const focusedScript = `
const card = document.activeElement.closest("[data-character-id]");
const box = document.activeElement.getBoundingClientRect();
const view = document.querySelector("#main").getBoundingClientRect();
return { id: card?.dataset.characterId ?? null, inView: box.top >= view.top && box.bottom <= view.bottom };
`;
  type Focused = { id: string | null; inView: boolean };
  const focusedCard = () => driver.executeScript<Focused>(focusedScript);
  // The view scrolls to the focused card smoothly, over some frames, the focus staying where it is.
  async function cameIntoView(id: string | undefined): Promise<void> {
    await waitUntil(async () => {
      const focused = await focusedCard();
      expect(focused.id).toBe(id);
      return focused.inView;
    });
  }

  // Presses Tab (with Shift: `back`) until the focus reaches another card, each press leaving it on a card.
  async function toNextCard(back = false): Promise<Focused> {
    const from = (await focusedCard()).id;
    // Each card's link, menu button and menu entries take a stop each.
    for (let press = 0; press < 8; press++) {
      const keys = driver.actions();
      await (back ? keys.keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT) : keys.sendKeys(Key.TAB)).perform();
      const focused = await focusedCard();
      expect(focused.id).not.toBeNull();
      if (focused.id !== from) return focused;
    }
    throw new Error(`The focus stayed on ${from}`);
  }

  it("moves the focus by keyboard past the cards first drawn, scrolling each into view", async () => {
    await open(driver, "/characters");
    await byCss(driver, "[data-character-id]");
    const { drawn } = await driver.executeScript<Drawn>(drawnScript);
    await driver.executeScript("document.querySelector('[data-character-id] a').focus()");
    for (let at = 1; at <= drawn + 1; at++) expect((await toNextCard()).id).toBe(newestFirst[at]);
    await cameIntoView(newestFirst[drawn + 1]);
    for (let at = drawn; at >= 0; at--) expect((await toNextCard(true)).id).toBe(newestFirst[at]);
    await cameIntoView(newestFirst[0]);
  });

  it(
    "keeps the focused card while the view scrolls away from it, and moves on from it by keyboard",
    async () => {
      await open(driver, "/characters");
      await byCss(driver, "[data-character-id]");
      await driver.executeScript(`document.querySelector('[data-character-id="${newestFirst[2]}"] a').focus()`);
      expect(await scrolledThrough(driver)).toEqual(newestFirst);
      expect((await focusedCard()).id).toBe(newestFirst[2]);
      expect((await driver.executeScript<Drawn>(drawnScript)).drawn).toBeLessThan(100);
      expect((await toNextCard()).id).toBe(newestFirst[3]);
      await cameIntoView(newestFirst[3]);
      expect((await toNextCard(true)).id).toBe(newestFirst[2]);
      await cameIntoView(newestFirst[2]);
    },
    scrolling,
  );
});

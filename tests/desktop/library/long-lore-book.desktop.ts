// A lore book of thousands of entries from the maker's service, opened by a link: the editor shows
// at once, holds what is near the view, and builds on as the user scrolls while the page answers.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { currentPath, removeFolders, startProgram, waitForValue, waitUntil, type Program } from "../kit";

const bookId = "lorebook5000";
const entryCount = 5000;

describe("a 5,000-entry lore book by link", () => {
  let program: Program;
  beforeAll(async () => {
    program = await startProgram({ service: true });
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  const shownEntries = () =>
    program.driver.executeScript<number>("return document.querySelectorAll('[data-lore-entry]').length");

  it("opens the editor with its first entries soon, and the rest as it is scrolled", async () => {
    const { driver, service } = program;
    const entries = Array.from({ length: entryCount }, (_, index) => ({
      id: `entry-${index}`,
      name: `Place ${index}`,
      content: `The place numbered ${index} lies by the river. `.repeat(4),
    }));
    service!.addLoreBook(bookId, { name: "Atlas", entries });
    await waitUntil(() => program.output().includes("Deep link startup URLs: null"), { timeoutMs: 30000 });
    const linked = Date.now();
    await waitUntil(
      async () => {
        // The listener comes a moment after that line; a link that came sooner is launched again.
        if (!program.output().includes("Received deep link URLs: "))
          expect(await program.launchAgain([`lumivox://import/lore/${bookId}`])).toBe(0);
        return (await currentPath(driver)) === `/lore/${bookId}` && (await shownEntries()) > 0;
      },
      { timeoutMs: 30000, intervalMs: 200, what: "the lore editor" },
    );
    // Before the page built its entries in slices it took about a minute.
    expect(Date.now() - linked).toBeLessThan(15000);
    // The page holds what is near the view, not the whole book.
    const first = await shownEntries();
    expect(first).toBeLessThan(entryCount / 4);
    // Scrolled to the end again and again, the editor builds on, answering throughout.
    const calls: number[] = [];
    let shown = first;
    for (let scroll = 0; scroll < 5; scroll++) {
      const before = shown;
      shown = await waitForValue(
        async () => {
          const began = Date.now();
          const count = await driver.executeScript<number>(
            "const main = document.getElementById('main'); main.scrollTop = main.scrollHeight; return document.querySelectorAll('[data-lore-entry]').length",
          );
          calls.push(Date.now() - began);
          return count;
        },
        (count) => count > before,
        { timeoutMs: 20000, intervalMs: 100, what: "more entries" },
      );
    }
    expect(Math.max(...calls)).toBeLessThan(1500);
    const names = await driver.executeScript<string[]>(
      "return [...document.querySelectorAll('[data-lore-entry] input[name=entry-name]')].map((input) => input.value)",
    );
    expect(names).toEqual(entries.slice(0, names.length).map((entry) => entry.name));
  }, 120_000);
});

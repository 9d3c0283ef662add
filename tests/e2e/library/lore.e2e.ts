// The lore form in Chromium against the harness. In the real program WebKit's WebDriver clicks a
// button of the scrolled form where the form's layout has just moved, so these clicks stay here.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openSession, type Session } from "../browser";
import { load, push, sql } from "../frame/library";
import { notified, selectRows } from "./screens";

interface LoreRow {
  id: string;
  name: string;
  entries: string;
  last_update: number;
}

const entries = (...names: string[]) =>
  names.map((name) => ({ id: `entry-${name}-01`, name, content: `About ${name}` }));

describe("the lore screens", () => {
  let session: Session;
  beforeAll(async () => {
    session = await openSession({ path: "/about", width: 1280, height: 800 });
  });
  afterAll(async () => {
    await session?.close();
  });

  const page = () => session.page;
  const rows = () => selectRows<LoreRow>(page(), "SELECT * FROM lore ORDER BY rowid");
  const bookCard = (id: string) => page().locator(`[data-lore-id="${id}"]`);
  async function fresh(path: string, ...books: [string, string, ReturnType<typeof entries>][]): Promise<void> {
    await load(session, "/about");
    await sql(page(), "DELETE FROM lore");
    for (const [id, name, bookEntries] of books)
      await sql(page(), "INSERT INTO lore (id, last_update, name, entries) VALUES (?, 1, ?, ?)", [
        id,
        name,
        JSON.stringify(bookEntries),
      ]);
    await push(page(), path);
  }
  const entryNames = () =>
    page()
      .locator("[data-lore-entry] input[name=entry-name]")
      .evaluateAll((inputs) => inputs.map((input) => (input as HTMLInputElement).value));

  it("saves a book without entries", async () => {
    await fresh("/create-lore");
    await page().locator("input[name=name]").fill("Empty");
    await page().getByTitle("Delete this entry").click();
    await page().getByTitle("Create lore book").click();
    await notified(page(), "Lore created");
    expect((await rows()).map((row) => [row.name, row.entries])).toEqual([["Empty", "[]"]]);
  });

  it("reorders, adds and deletes entries and writes them in their new order", async () => {
    await fresh("/lore", ["places-0001", "Places", entries("a", "b", "c")]);
    await bookCard("places-0001").locator("a").click();
    await page().waitForURL((url) => url.pathname === "/lore/places-0001");
    const moveUp = page().getByTitle("Move entry up");
    const moveDown = page().getByTitle("Move entry down");
    expect(await moveUp.first().isDisabled()).toBe(true);
    expect(await moveDown.last().isDisabled()).toBe(true);
    await moveDown.first().click();
    expect(await entryNames()).toEqual(["b", "a", "c"]);
    await moveUp.last().click();
    expect(await entryNames()).toEqual(["b", "c", "a"]);
    await page().getByTitle("Delete this entry").nth(1).click();
    await page().getByTitle("Add a new lore entry").click();
    await page().locator("input[name=entry-name]").last().fill("d");
    await page().locator("[data-entry-content]").last().fill("About d");
    await page().getByTitle("Save lore book changes").click();
    await notified(page(), "Lore updated");
    await page().waitForURL((url) => url.pathname === "/lore");
    const [row] = await rows();
    expect(JSON.parse(row!.entries).map((entry: { name: string }) => entry.name)).toEqual(["b", "a", "d"]);
    expect(row!.last_update).toBeGreaterThan(1);
  });
});

// The lore list and form screens in Chromium against the harness, dialogs answered by the harness.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { answerNextDialog, shownDialogs } from "../../../page/testing/desktop";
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
  let documents: string;
  beforeAll(async () => {
    session = await openSession({ path: "/about", width: 1280, height: 800 });
    documents = join(session.harness.dataRoot, "home", "Documents");
    mkdirSync(documents, { recursive: true });
  });
  afterAll(async () => {
    await session?.close();
  });

  const page = () => session.page;
  const rows = () => selectRows<LoreRow>(page(), "SELECT * FROM lore ORDER BY rowid");
  const bookCard = (id: string) => page().locator(`[data-lore-id="${id}"]`);
  const shownBooks = () =>
    page()
      .locator("[data-lore-id] a")
      .evaluateAll((links) => links.map((link) => (link as HTMLElement).innerText.replace(/\s+/g, " ").trim()));
  async function menu(id: string, item: string): Promise<void> {
    await bookCard(id).getByTitle("More options").click();
    await bookCard(id).getByRole("button", { name: item, exact: true }).click();
  }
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

  it("creates a book: the new empty entry is refused until filled in", async () => {
    await fresh("/lore");
    await page().getByText("No lorebooks").waitFor();
    await page().getByRole("link", { name: "+ Create Lore" }).click();
    await page().waitForURL((url) => url.pathname === "/create-lore");
    await page().locator("input[name=name]").fill("Places");
    await page().getByTitle("Create lore book").click();
    await notified(page(), "Name is required on lore entries");
    expect(await rows()).toEqual([]);
    await page().locator("input[name=entry-name]").fill("Dock");
    await page().locator("[data-entry-content]").fill("Bay 7 leaks.");
    await page().getByTitle("Create lore book").click();
    await notified(page(), "Lore created");
    await page().waitForURL((url) => url.pathname === "/lore");
    const [row] = await rows();
    expect(row!.name).toBe("Places");
    expect(JSON.parse(row!.entries)).toEqual([
      { id: expect.stringMatching(/^[0-9A-Za-z]{11}$/), name: "Dock", content: "Bay 7 leaks." },
    ]);
    await expect.poll(shownBooks).toEqual(["Places Entries: 1"]);
  });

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

  it("duplicates a book with the same entry ids under the name (Copy)", async () => {
    await fresh("/lore", ["places-0001", "Places", entries("a")]);
    await menu("places-0001", "Duplicate");
    await expect.poll(shownBooks).toEqual(["Places Entries: 1", "Places (Copy) Entries: 1"]);
    const [original, copy] = await rows();
    expect(copy!.id).not.toBe(original!.id);
    expect(copy!.entries).toBe(original!.entries);
  });

  it("exports a book, imports the package, and fails the second import at its first book", async () => {
    await fresh("/lore", ["places-0001", "Places", entries("a")], ["people-0001", "People", entries("b")]);
    const target = join(documents, "places.rpkg");
    await answerNextDialog(session.harness, [target]);
    await menu("places-0001", "Export");
    await notified(page(), "Lorebook exported");
    expect((await shownDialogs(session.harness)).at(-1)).toMatchObject({ kind: "save", defaultPath: "places.rpkg" });
    const exported = await rows();

    await sql(page(), "DELETE FROM lore WHERE id = 'places-0001'");
    await answerNextDialog(session.harness, [target]);
    await page().getByRole("button", { name: "Import Lore" }).click();
    await notified(page(), "Imported 1 lorebook(s)");
    await expect.poll(shownBooks).toEqual(["People Entries: 1", "Places Entries: 1"]);
    expect((await rows()).find((row) => row.id === "places-0001")).toEqual(exported[0]);

    await answerNextDialog(session.harness, [target]);
    await page().getByRole("button", { name: "Import Lore" }).click();
    await notified(page(), "UNIQUE constraint failed");
    expect(await rows()).toHaveLength(2);
  });

  it("deletes a book after confirmation", async () => {
    await fresh("/lore", ["places-0001", "Places", entries("a")]);
    await menu("places-0001", "Delete");
    await page().getByText("Are you sure you want to delete this lorebook? This action cannot be undone.").waitFor();
    await page().getByTitle("Confirm deletion").click();
    await page().getByText("No lorebooks").waitFor();
    expect(await rows()).toEqual([]);
  });

  it("shows the store's failure for an unknown book and no form", async () => {
    await fresh("/lore/missing-01");
    await notified(page(), "Lore not found");
    expect(await page().locator("input[name=name]").count()).toBe(0);
  });
});

// The character list's search and sorts in Chromium against the harness, on three names whose
// orders differ: by any part of the name whatever its case, by name, by oldest update. In the real
// program WebKit's WebDriver picked another entry of the sort list than the one asked for.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openSession, type Session } from "../browser";
import { load, push, sql } from "../frame/library";

describe("the character list", () => {
  let session: Session;
  beforeAll(async () => {
    session = await openSession({ path: "/characters", width: 1280, height: 800 });
  });
  afterAll(async () => {
    await session?.close();
  });

  const page = () => session.page;
  const shownNames = () => page().locator("[data-character-id] h2").allInnerTexts();
  // Start-up makes a default user character in an empty table, so empty it after the load.
  async function fresh(path = "/characters"): Promise<void> {
    await load(session, "/about");
    await sql(page(), "DELETE FROM characters");
    if (path !== "/about") await push(page(), path);
  }

  it("filters by name and sorts three ways", async () => {
    await fresh("/about");
    for (const [id, name, time] of [
      ["c-000001", "Émile", 5],
      ["c-000002", "ada", 7],
      ["c-000003", "Zed Ada", 5],
    ] as const)
      await sql(
        page(),
        "INSERT INTO characters (id, last_update, name, definition, greetings, tagline) VALUES (?, ?, ?, 'd', '[]', '')",
        [id, time, name],
      );
    await push(page(), "/characters");
    await expect.poll(shownNames).toEqual(["ada", "Émile", "Zed Ada"]);
    await page().locator("select").selectOption("name");
    await expect.poll(shownNames).toEqual(["ada", "Émile", "Zed Ada"]);
    await page().locator("select").selectOption("oldest-update");
    await expect.poll(shownNames).toEqual(["Émile", "Zed Ada", "ada"]);
    await page().getByPlaceholder("Search by name").fill("ADA");
    await expect.poll(shownNames).toEqual(["Zed Ada", "ada"]);
    await page().getByPlaceholder("Search by name").fill("nobody");
    await page().getByText("no characters").waitFor();
  });
});

// A lore book saved with its last entry deleted, in Chromium against the harness. In the real
// program's suite this flow left the next file's program with dialogs that took no clicks.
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
  async function fresh(path: string): Promise<void> {
    await load(session, "/about");
    await sql(page(), "DELETE FROM lore");
    await push(page(), path);
  }
  it("saves a book without entries", async () => {
    await fresh("/create-lore");
    await page().locator("input[name=name]").fill("Empty");
    await page().getByTitle("Delete this entry").click();
    await page().getByTitle("Create lore book").click();
    await notified(page(), "Lore created");
    expect((await rows()).map((row) => [row.name, row.entries])).toEqual([["Empty", "[]"]]);
  });
});

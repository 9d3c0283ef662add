import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openSession, type Session } from "../browser";
import { addPreset, load, sql } from "./library";

type Seed = (session: Session) => Promise<void>;

// Only what needs the page's console stays here; the start-up's flows are tested in the real program.
describe("the start-up redirect", () => {
  let session: Session;
  beforeAll(async () => {
    session = await openSession({ path: "/about" });
  });
  afterAll(async () => {
    await session?.close();
  });

  async function startFresh(preset: string | undefined, seed: Seed): Promise<void> {
    await load(session, "/about");
    for (const table of ["generation_presets", "characters", "chats", "instruct_chats"]) {
      await sql(session.page, `DELETE FROM ${table}`);
    }
    await session.page.evaluate((preset) => {
      localStorage.clear();
      if (preset) localStorage.setItem("settings", JSON.stringify({ theme: "cyber", preset }));
    }, preset);
    // The next start makes the default user character again.
    await load(session, "/about");
    await seed(session);
  }

  it("reports a failed redirect query as [RouterError] and a notification, leaving the menu usable", async () => {
    await startFresh("the-preset", async (s) => addPreset(s.page, "the-preset"));
    await sql(session.page, "ALTER TABLE instruct_chats RENAME TO instruct_chats_gone");
    const consoleErrors: string[] = [];
    session.page.on("console", (message) => {
      if (message.type() === "error") consoleErrors.push(message.text());
    });
    try {
      await load(session, "/");
      const toast = session.page.locator("[data-testid=toasts] [role=alert]");
      await toast.first().waitFor();
      expect(await toast.first().textContent()).toContain("instruct_chats");
      expect(consoleErrors.some((text) => text.startsWith("[RouterError]"))).toBe(true);
      expect(await session.page.locator("#main").innerText()).toBe("");
      await session.page.locator("#sidebar").getByRole("link", { name: "About" }).click();
      await session.page.getByRole("heading", { name: "Acknowledgements" }).waitFor();
    } finally {
      await sql(session.page, "ALTER TABLE instruct_chats_gone RENAME TO instruct_chats");
    }
  });
});

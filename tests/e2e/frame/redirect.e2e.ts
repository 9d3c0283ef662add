import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openSession, type Session } from "../browser";
import { addCharacter, addChat, addInstructChat, addPreset, load, sql } from "./library";

type Seed = (session: Session) => Promise<void>;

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

  it.each<[string, string | undefined, string, Seed]>([
    ["no preset", undefined, "/intro", (s) => addCharacter(s.page, "second-character")],
    [
      "a deleted preset",
      "deleted-preset",
      "/intro",
      async (s) => {
        await addPreset(s.page, "other-preset");
        await addCharacter(s.page, "second-character");
      },
    ],
    ["a preset and only the default user character", "the-preset", "/intro", (s) => addPreset(s.page, "the-preset")],
    [
      "a preset and one more character",
      "the-preset",
      "/chats",
      async (s) => {
        await addPreset(s.page, "the-preset");
        await addCharacter(s.page, "second-character");
      },
    ],
    [
      "a preset and one instruct chat",
      "the-preset",
      "/chats",
      async (s) => {
        await addPreset(s.page, "the-preset");
        await addInstructChat(s.page, "instruct-chat-1");
      },
    ],
    [
      "a preset and one role-play chat",
      "the-preset",
      "/chats",
      async (s) => {
        await addPreset(s.page, "the-preset");
        await addChat(s.page, "roleplay-chat-1");
      },
    ],
  ])("with %s (preset %s) goes to %s in place of the root entry", async (_name, preset, target, seed) => {
    await startFresh(preset, seed);
    await load(session, "/");
    await session.page.waitForURL((url) => url.pathname === target);
    await expect.poll(() => session.page.locator("header h1").textContent()).toBe(target === "/chats" ? "Chats" : "");
    // The first navigation replaced the entry of "/": it holds the target and nothing leads back to "/".
    expect(await session.page.evaluate(() => history.state as unknown)).toMatchObject({ back: null, current: target });
  });

  it("shows the not-found screen with the title Error for an unknown path", async () => {
    await load(session, "/no/such/screen");
    await expect.poll(() => session.page.locator("header h1").textContent()).toBe("Error");
    await session.page.getByRole("heading", { name: "Uh Oh!" }).waitFor();
    expect(await session.page.getByText("An error occurred.").isVisible()).toBe(true);
  });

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

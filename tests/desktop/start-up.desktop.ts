// The first screen the page picks at start-up, and a failed start-up query, in the real program.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  byCss,
  byRole,
  click,
  open,
  removeFolders,
  runSql,
  shownText,
  startProgram,
  waitForPath,
  type Program,
  type Statement,
} from "./kit";

const preset: Statement = [
  "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model) VALUES ('the-preset', 1, 'The preset', 'openai-compatible', 'http://127.0.0.1:9', 'm')",
];
const secondCharacter: Statement = [
  "INSERT INTO characters (id, last_update, name, definition, greetings, tagline, avatar) VALUES ('second', 1, 'Second', 'd', '[]', '', NULL)",
];

describe("start-up", () => {
  let program: Program;
  beforeAll(async () => {
    program = await startProgram({
      seed: [preset],
      storage: { settings: JSON.stringify({ theme: "cyber", preset: "the-preset" }) },
    });
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  it("stays on Getting Started with a preset and no content of the user's own", async () => {
    await waitForPath(program.driver, "/intro");
    await byRole(program.driver, "heading", "Welcome to Lumivox");
  });

  it("goes to the chat library in place of the root entry with a preset and a character", async () => {
    await runSql(program.driver, [secondCharacter]);
    await open(program.driver, "/");
    await waitForPath(program.driver, "/chats");
    await shownText(program.driver, "header h1", "Chats");
    // The first navigation replaced the entry of "/": nothing leads back to it.
    expect(await program.driver.executeScript("return history.state")).toMatchObject({ back: null, current: "/chats" });
  });

  it("reports a failed start-up query as a notification and leaves the menu usable", async () => {
    await runSql(program.driver, [["ALTER TABLE instruct_chats RENAME TO instruct_chats_gone"]]);
    try {
      await open(program.driver, "/");
      await shownText(program.driver, "[data-testid=toasts] [role=alert]", /instruct_chats/);
      expect(await (await byCss(program.driver, "#main")).getText()).toBe("");
      await click(program.driver, "link", "About", { exact: true });
      await byRole(program.driver, "heading", "Acknowledgements");
    } finally {
      await runSql(program.driver, [["ALTER TABLE instruct_chats_gone RENAME TO instruct_chats"]]);
    }
  });
});

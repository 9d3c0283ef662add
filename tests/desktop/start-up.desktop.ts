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
  waitForValue,
  writeStorage,
  type Program,
  type Statement,
} from "./kit";

const preset: Statement = [
  "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model) VALUES ('the-preset', 1, 'The preset', 'openai-compatible', 'http://127.0.0.1:9', 'm')",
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

  const insert = {
    preset: (id: string): Statement => [
      "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model) VALUES (?, 1, ?, 'openai-compatible', 'http://127.0.0.1:9', 'm')",
      [id, `Preset ${id}`],
    ],
    character: (id: string): Statement => [
      "INSERT INTO characters (id, last_update, name, definition, greetings, tagline, avatar) VALUES (?, 1, ?, 'd', '[]', '', NULL)",
      [id, `Character ${id}`],
    ],
    chat: (id: string): Statement => [
      "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens) VALUES (?, 1, '', 'u', '[]', '[]', 1, '[]', 0, 0)",
      [id],
    ],
    instructChat: (id: string): Statement => [
      "INSERT INTO instruct_chats (id, last_update, name, system_prompt, create_date, archived, total_tokens, messages) VALUES (?, 1, 'i', 's', 1, 0, 0, '[]')",
      [id],
    ],
  };
  const title = () =>
    program.driver.executeScript<string | null>("return document.querySelector('header h1')?.textContent ?? null");

  it.each<[string, string | undefined, string, Statement[]]>([
    ["no preset", undefined, "/intro", [insert.character("second-character")]],
    [
      "a deleted preset",
      "deleted-preset",
      "/intro",
      [insert.preset("other-preset"), insert.character("second-character")],
    ],
    ["a preset and only the default user character", "the-preset", "/intro", [insert.preset("the-preset")]],
    [
      "a preset and one more character",
      "the-preset",
      "/chats",
      [insert.preset("the-preset"), insert.character("second")],
    ],
    [
      "a preset and one instruct chat",
      "the-preset",
      "/chats",
      [insert.preset("the-preset"), insert.instructChat("i-1")],
    ],
    ["a preset and one role-play chat", "the-preset", "/chats", [insert.preset("the-preset"), insert.chat("chat-1")]],
  ])("with %s (preset %s) goes to %s in place of the root entry", async (_name, active, target, seed) => {
    const { driver } = program;
    await runSql(
      driver,
      ["generation_presets", "characters", "chats", "instruct_chats"].map((table): Statement => [
        `DELETE FROM ${table}`,
      ]),
    );
    await driver.executeScript("localStorage.clear()");
    if (active) await writeStorage(driver, { settings: JSON.stringify({ theme: "cyber", preset: active }) });
    // This start makes the default user character again.
    await open(driver, "/about");
    await shownText(driver, "header h1", "About");
    await runSql(driver, seed);
    await open(driver, "/");
    await waitForPath(driver, target);
    await waitForValue(title, (shown) => shown === (target === "/chats" ? "Chats" : ""), { what: "the title" });
    // The first navigation replaced the entry of "/": nothing leads back to it.
    expect(await driver.executeScript("return history.state")).toMatchObject({ back: null, current: target });
  });

  it("shows the not-found screen with the title Error for an unknown path", async () => {
    const { driver } = program;
    await open(driver, "/no/such/screen");
    await shownText(driver, "header h1", "Error");
    await byRole(driver, "heading", "Uh Oh!");
    await shownText(driver, "#main", /An error occurred\./);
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

// Making a role-play chat and keeping the chat library in the real program.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  allByRole,
  byCss,
  byRole,
  byText,
  click,
  currentPath,
  Key,
  open,
  readDatabase,
  removeFolders,
  screenshot,
  startProgram,
  type,
  waitUntil,
  type Program,
} from "../kit";

const character = (id: string, name: string, greetings: string[]) =>
  [
    "INSERT INTO characters (id, last_update, name, definition, greetings, tagline) VALUES (?, 1, ?, 'd', ?, 'A tagline')",
    [id, name, JSON.stringify(greetings)],
  ] as [string, string[]];

describe("role-play chat library", () => {
  let program: Program;
  beforeAll(async () => {
    program = await startProgram({
      seed: [
        character("char0001", "Ada", ["Hello {{user}}, I am {{char}}.", "Welcome back"]),
        character("char0002", "Bob", []),
        [
          "INSERT INTO lore (id, last_update, name, entries) VALUES ('lore0001', 1, 'World', ?)",
          [
            JSON.stringify([
              { id: "e1", name: "Cities", content: "x" },
              { id: "e2", name: "Seas", content: "y" },
            ]),
          ],
        ],
      ],
      path: "/create-chat",
    });
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  it("creates a chat with greetings once a user character is chosen, and opens it", async () => {
    const { driver } = program;
    const create = await byRole(driver, "button", "Create Chat");
    expect(await create.isEnabled()).toBe(false);
    const picker = await byRole(driver, "textbox", "Search Characters");
    await picker.click();
    await type(picker, `ad${Key.ENTER}`);
    await type(picker, `Bo${Key.ENTER}`);
    await byCss(driver, "[data-selected-character=char0002]");
    expect(await create.isEnabled()).toBe(false);
    await byText(driver, 'Choose the character you play with its "User" button.');
    const [, bobUser] = await allByRole(driver, "radio", "User");
    await bobUser!.click();
    await waitUntil(() => create.isEnabled());

    const lore = await byRole(driver, "textbox", "Search Lore");
    await lore.click();
    await (await byRole(driver, "option", "World")).click();
    await byText(driver, "2/2");
    await byText(driver, "World").then((title) => title.click());
    await (await byRole(driver, "checkbox", "Seas")).click();
    await byText(driver, "1/2");
    await screenshot(driver, "chat-create");

    await create.click();
    // The chat opens, and without an active preset it sends the user on to the preset list.
    await waitUntil(async () => (await currentPath(driver)) !== "/create-chat", { timeoutMs: 30000 });
    expect(await currentPath(driver)).toMatch(/^\/(chat\/|presets$)/);
  });

  it("archives, duplicates and deletes from the library", async () => {
    const { driver } = program;
    await open(driver, "/chats");
    await byRole(driver, "heading", "Ada Bob");
    await screenshot(driver, "chat-library");

    await click(driver, "button", "More options");
    await click(driver, "button", "Archive", { exact: true });
    await byText(driver, "Chat archived");
    await byText(driver, "No chats yet. Make one to get started.");
    await (await byRole(driver, "checkbox", "Show archived")).click();
    await byRole(driver, "heading", "Ada Bob");

    await click(driver, "button", "More options");
    await click(driver, "button", "Duplicate", { exact: true });
    await byText(driver, "Chat duplicated");
    await waitUntil(async () => (await allByRole(driver, "heading", "Ada Bob")).length === 2);

    const [menu] = await allByRole(driver, "button", "More options");
    await menu!.click();
    await click(driver, "button", "Delete", { exact: true });
    await (await byCss(driver, 'dialog[open] button[title="Confirm deletion"]')).click();
    await byText(driver, "Chat deleted");
    await waitUntil(async () => (await allByRole(driver, "heading", "Ada Bob")).length === 1);

    await program.stop();
    const [chat] = readDatabase<{
      user_character: string;
      characters: string;
      lore: string;
      messages: string;
      archived: number;
    }>(program, "SELECT user_character, characters, lore, messages, archived FROM chats");
    expect(chat!.user_character).toBe("char0002");
    expect(JSON.parse(chat!.characters)).toEqual(["char0001", "char0002"]);
    expect(JSON.parse(chat!.lore)).toEqual([{ id: "lore0001", disabledEntries: ["e2"] }]);
    const messages = JSON.parse(chat!.messages) as { content: string; alternatives: { content: string }[] }[];
    expect(messages.map((message) => message.content)).toEqual(["Hello Bob, I am Ada."]);
    expect(messages[0]!.alternatives.map((variant) => variant.content)).toEqual(["Welcome back"]);
    expect(chat!.archived).toBe(1);
  });
});

describe("editing a chat whose user character was deleted", () => {
  let program: Program;
  beforeAll(async () => {
    program = await startProgram({
      seed: [
        character("char0001", "Ada", []),
        [
          "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens) VALUES ('chat0001', 1, 'Orphan', 'gone0001', '[\"char0001\",\"gone0001\"]', '[]', 1, '[]', 0, 0)",
          [],
        ],
      ],
      path: "/edit-chat/chat0001",
    });
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  it("keeps Update disabled until an existing user character is chosen", async () => {
    const { driver } = program;
    await byCss(driver, "[data-selected-character=char0001]");
    const update = await byRole(driver, "button", "Update", { exact: true });
    expect(await update.isEnabled()).toBe(false);
    await byText(driver, 'Choose the character you play with its "User" button.');

    await (await byRole(driver, "radio", "User")).click();
    await waitUntil(() => update.isEnabled());
    await update.click();
    await byText(driver, "Updated");
    await program.stop();
    const [chat] = readDatabase<{ user_character: string; characters: string }>(
      program,
      "SELECT user_character, characters FROM chats",
    );
    expect(chat).toEqual({ user_character: "char0001", characters: '["char0001"]' });
  });
});

describe("clearing an edited chat's summaries", () => {
  const message = (id: string, content: string, summary: string) => ({
    id,
    characterId: "char0001",
    content,
    reasoning: "",
    summary,
    activeIndex: 0,
    alternatives: [],
  });
  let program: Program;
  beforeAll(async () => {
    program = await startProgram({
      seed: [
        character("char0001", "Ada", []),
        [
          "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens) VALUES ('chat0002', 1, 'Before', 'char0001', '[\"char0001\"]', '[]', 1, ?, 0, 0)",
          [JSON.stringify([message("m1", "One", "first"), message("m2", "Two", "second")])],
        ],
      ],
      path: "/edit-chat/chat0002",
    });
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  it("keeps the cleared summaries gone when the renamed chat is then updated", async () => {
    const { driver } = program;
    const name = await byRole(driver, "textbox", "Chat name (optional)");
    await name.clear();
    await type(name, "After");
    await click(driver, "button", "Clear Summaries");
    await byText(driver, "Cleared summaries");

    await click(driver, "button", "Update", { exact: true });
    await byText(driver, "Updated");
    await program.stop();
    const [chat] = readDatabase<{ name: string; messages: string }>(program, "SELECT name, messages FROM chats");
    expect(chat!.name).toBe("After");
    const messages = JSON.parse(chat!.messages) as Record<string, unknown>[];
    expect(messages.map((stored) => [stored.content, "summary" in stored])).toEqual([
      ["One", false],
      ["Two", false],
    ]);
  });
});

// A chat row that no screen can read, left by an older import, in the real program's chat library.
import { afterAll, beforeAll, describe, it } from "vitest";
import { byText, removeFolders, startProgram, type Program } from "../kit";

const chat = (id: string, name: string, lists: { characters?: string; lore?: string; messages?: string }) =>
  [
    "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens) VALUES (?, 1, ?, 'u', ?, ?, 1, ?, 0, 0)",
    [id, name, lists.characters ?? "[]", lists.lore ?? "[]", lists.messages ?? "[]"],
  ] as [string, string[]];

describe("a chat that cannot be read", () => {
  let program: Program;
  beforeAll(async () => {
    program = await startProgram({
      seed: [
        chat("chat0001", "Readable tea", {}),
        chat("chat0002", "Broken", { messages: "not json" }),
        chat("chat0003", "Later coffee", {}),
      ],
      path: "/chats",
    });
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  it("lists the other chats and names it", async () => {
    const { driver } = program;
    await byText(driver, "These chats cannot be read and are not listed: Broken (chat0002)");
    await byText(driver, "Readable tea");
    await byText(driver, "Later coffee");
  });
});

// A chat whose messages are far longer than a short text reaches the screen through the page's
// bridge in the real program, characters outside ASCII intact.
import { afterAll, beforeAll, describe, it } from "vitest";
import { removeFolders, waitForValue, type Program } from "../kit";
import { messageTexts, startOnChat } from "./chat-support";

const contents = Array.from({ length: 40 }, (_, index) => `${index}: Grüße aus Köln 🌧 “leise” ${"ä".repeat(300)}`);
const messages = contents.map((content, index) => ({
  id: `m-${index}`,
  characterId: index % 2 ? "c-uma" : "c-ann",
  content,
  reasoning: "",
  activeIndex: 0,
  alternatives: [],
}));

describe("a long chat", () => {
  let program: Program;
  beforeAll(async () => {
    program = await startOnChat("/chat/long", [
      [
        "INSERT INTO characters (id, last_update, name, definition, greetings, tagline) VALUES ('c-ann', 1, 'Ann', 'Ann is kind.', '[]', ''), ('c-uma', 1, 'Uma', 'Uma asks.', '[]', '')",
      ],
      [
        "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens) VALUES ('long', 1, 'Long', 'c-uma', '[\"c-ann\",\"c-uma\"]', '[]', 1, ?, 0, 0)",
        [JSON.stringify(messages)],
      ],
    ]);
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  it("shows the newest messages as stored", async () => {
    await waitForValue(
      () => messageTexts(program.driver),
      (shown) => shown.length > 0 && JSON.stringify(shown) === JSON.stringify(contents.slice(-shown.length)),
      { what: "the newest messages" },
    );
  });
});

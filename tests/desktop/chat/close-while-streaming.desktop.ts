// Closing the window while a reply streams: the text shown at the close is the text stored, also
// in a chat long enough that the saves while streaming wait between themselves, and a page that
// never answers the close still lets the window close.
import { afterEach, describe, expect, it } from "vitest";
import { contentChunk } from "../../../tools/fake-openai/server";
import {
  byCss,
  endWith,
  Key,
  open,
  readDatabase,
  removeFolders,
  startProgram,
  waitForValue,
  type Program,
} from "../kit";
import { messageTexts, startOnChat, typeInInput } from "./chat-support";

const chatId = "desktop-closing";

// About 4.5 MB of earlier messages: each save of the reply rewrites the whole row, so the saves
// pause for several times their length and the last events wait for the next save.
const earlier = Array.from({ length: 1500 }, (_, index) => ({
  id: `m-${index}`,
  role: index % 2 ? "assistant" : "user",
  content: `${index}: ${"earlier words ".repeat(215)}`,
  reasoning: "",
  activeIndex: 0,
  alternatives: [],
}));

const words = Array.from({ length: 400 }, (_, index) => `word${index} `);

async function startOnLongChat(): Promise<Program> {
  return startOnChat(`/instruct/${chatId}`, [
    [
      "INSERT INTO instruct_chats (id, last_update, name, system_prompt, create_date, messages) VALUES (?, 1, 'Closing', '', 1, ?)",
      [chatId, JSON.stringify(earlier)],
    ],
  ]);
}

const lastText = async (program: Program) => (await messageTexts(program.driver)).at(-1) ?? "";

describe("closing the window while a reply streams", () => {
  const started: Program[] = [];
  afterEach(async () => {
    for (const program of started.splice(0)) {
      await program.stop();
      removeFolders(program.folders);
    }
  });

  // Two starts, and a long chat written and read twice: more time than a test of one start.
  it("stores the text shown at the close, which the next start shows", async () => {
    const program = await startOnLongChat();
    started.push(program);
    // Every word arrives, then the server keeps the reply open: it is still streaming at the close.
    program.modelServer!.enqueue({ kind: "stream", intervalMs: 2, events: words.map(contentChunk), hold: true });
    await typeInInput(program.driver, "Talk.", Key.ENTER);
    await byCss(program.driver, 'button[title="Stop generation"]');
    const shown = await waitForValue(
      () => lastText(program),
      (text) => text.endsWith(words.at(-1)!.trim()),
      { what: "the whole reply", timeoutMs: 30_000 },
    );

    expect(await endWith(program, () => program.driver.close())).toBe(0);
    const [stored] = readDatabase<{ content: string }>(
      program,
      `SELECT json_extract(messages, '$[#-1].content') AS content FROM instruct_chats WHERE id = '${chatId}'`,
    );
    expect(stored!.content.trim()).toBe(words.join("").trim());

    await program.stop();
    const again = await startProgram({ folders: program.folders });
    started.push(again);
    await open(again.driver, `/instruct/${chatId}`);
    await waitForValue(
      () => lastText(again),
      (text) => text === shown,
      { what: "the reply as shown at the close", timeoutMs: 30_000 },
    );
  }, 120_000);

  it("closes after a while when the page never answers", async () => {
    const program = await startProgram();
    started.push(program);
    // The page hears no native event any more, the close among them.
    await program.driver.executeScript("window.__lumivoxNativeEvent = () => undefined");
    const asked = Date.now();
    expect(await endWith(program, () => program.driver.close())).toBe(0);
    // It waited for the page before closing anyway.
    expect(Date.now() - asked).toBeGreaterThanOrEqual(2500);
  });
});

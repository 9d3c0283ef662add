// A reply of about a megabyte ends without freezing the page: streamed fast in short paragraphs,
// its end is formatted from the blocks already formatted while it streamed; one paragraph that
// never ends is parsed in a worker while its streamed view stays.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { contentChunk, finishChunk } from "../../../tools/fake-openai/server";
import { byCss, Key, removeFolders, type Program } from "../kit";
import { startOnChat, typeInInput } from "./chat-support";

const chatId = "desktop-long-reply";

describe("the end of a very long streamed reply", () => {
  let program: Program;
  beforeAll(async () => {
    program = await startOnChat(`/instruct/${chatId}`, [
      [
        "INSERT INTO instruct_chats (id, last_update, name, system_prompt, create_date, messages) VALUES (?, 1, 'Long', '', 1, '[]')",
        [chatId],
      ],
    ]);
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  /**
   * How long each script call took, timed until the Send button is back and the reply's formatted
   * HTML has taken the place of its streamed parts, so that the reply's end falls between calls.
   */
  const callsUntilFormatted = async () => {
    const calls: number[] = [];
    for (let formatted = false; !formatted;) {
      const began = Date.now();
      formatted = await program.driver.executeScript<boolean>(`
        const text = [...document.querySelectorAll('[data-message-card] .messageText')].at(-1);
        return document.querySelector('button[title="Send message"]') !== null &&
          text.querySelector(':scope > .contents, [data-plain-tail]') === null;`);
      calls.push(Date.now() - began);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return calls;
  };

  const paragraphs = 2500;
  const paragraph = (index: number) => `Paragraph ${index} ${"word ".repeat(76)}end.\n\n`;

  it("leaves the page answering script calls while the reply ends, and shows it formatted", async () => {
    const events = Array.from({ length: paragraphs }, (_, index) => contentChunk(paragraph(index)));
    program.modelServer!.enqueue({ kind: "stream", intervalMs: 4, events: [...events, finishChunk(), "[DONE]"] });
    await typeInInput(program.driver, "Write at length.", Key.ENTER);
    await byCss(program.driver, 'button[title="Stop generation"]');

    // A call is a few milliseconds; parsing the whole megabyte again took tens of seconds.
    expect(Math.max(...(await callsUntilFormatted()))).toBeLessThan(1000);

    const shown = await program.driver.executeScript<{ blocks: number; first: string; last: string }>(`
      const text = [...document.querySelectorAll('[data-message-card] .messageText')].at(-1);
      const blocks = text.querySelectorAll(':scope > p');
      return { blocks: blocks.length, first: blocks[0].textContent, last: blocks[blocks.length - 1].textContent };`);
    expect(shown).toEqual({
      blocks: paragraphs,
      first: paragraph(0).trim(),
      last: paragraph(paragraphs - 1).trim(),
    });
  });

  it("leaves the page answering while a reply of one long paragraph ends, then shows it formatted", async () => {
    const piece = (index: number) => `Piece ${index} ${"word ".repeat(200)}`;
    const pieces = Array.from({ length: 1000 }, (_, index) => piece(index));
    const events = pieces.map((text) => contentChunk(text));
    program.modelServer!.enqueue({ kind: "stream", intervalMs: 4, events: [...events, finishChunk(), "[DONE]"] });
    await typeInInput(program.driver, "Write one paragraph.", Key.ENTER);
    await byCss(program.driver, 'button[title="Stop generation"]');

    // Parsing the megabyte on the page's thread took seconds.
    expect(Math.max(...(await callsUntilFormatted()))).toBeLessThan(1000);

    const shown = await program.driver.executeScript<{ blocks: number; text: string }>(`
      const text = [...document.querySelectorAll('[data-message-card] .messageText')].at(-1);
      return { blocks: text.children.length, text: text.querySelector(':scope > p').textContent };`);
    expect(shown).toEqual({ blocks: 1, text: pieces.join("").trim() });
  });
});

// Fast models and hostile servers in the real program: a long paragraph streamed at a thousand
// events a second, or at five thousand after the page was held up, leaves the page answering and
// Stop working, and an event past the size limit
// ends the reply with its error while the text before it stays.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { contentChunk, finishChunk } from "../../../tools/fake-openai/server";
import { byCss, Key, readDatabase, removeFolders, waitForValue, waitUntil, type Program } from "../kit";
import { cardButton, messageTexts, startOnChat, typeInInput } from "./chat-support";

const chatId = "desktop-fast";

describe("a fast or hostile stream in the instruct chat", () => {
  let program: Program;
  beforeAll(async () => {
    program = await startOnChat(`/instruct/${chatId}`, [
      [
        "INSERT INTO instruct_chats (id, last_update, name, system_prompt, create_date, messages) VALUES (?, 1, 'Fast', '', 1, '[]')",
        [chatId],
      ],
    ]);
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  const send = (text: string) => typeInInput(program.driver, text, Key.ENTER);
  const sendButton = (timeoutMs: number) => byCss(program.driver, 'button[title="Send message"]', { timeoutMs });
  const lastText = async () => (await messageTexts(program.driver)).at(-1) ?? "";
  const toasts = () =>
    program.driver.executeScript<string>("return document.querySelector('[data-testid=toasts]').innerText");
  /** How long the page takes to answer a script call, in milliseconds. */
  const scriptCall = async () => {
    const began = Date.now();
    await program.driver.executeScript("return 1");
    return Date.now() - began;
  };

  /** Once a reply has ended, its text is formatted whole; a long one's HTML comes from a worker. */
  const formattedReply = async (card: number) => {
    await cardButton(program.driver, card, "Edit Message");
    await waitUntil(
      () =>
        program.driver.executeScript<boolean>(`
          const text = [...document.querySelectorAll('[data-message-card] .messageText')].at(-1);
          return text.querySelector(':scope > .contents, [data-plain-tail]') === null;`),
      { what: "the formatted reply" },
    );
  };

  const words = Array.from({ length: 60_000 }, (_, index) => `w${index % 1000} `);
  let stoppedText = "";

  it("answers script calls while one paragraph streams at 1,000 events a second, and Stop brings Send back", async () => {
    const asked = program.modelServer!.requests.length;
    program.modelServer!.enqueue({ kind: "stream", intervalMs: 1, events: words.map(contentChunk), hold: true });
    await send("Talk fast.");
    await byCss(program.driver, 'button[title="Stop generation"]');
    // About eight seconds in: the one paragraph is long enough to have frozen the page.
    await waitForValue(lastText, (text) => text.length > 40_000, { timeoutMs: 60_000, intervalMs: 500 });
    const calls: number[] = [];
    for (let call = 0; call < 10; call++) calls.push(await scriptCall());
    // A frame is a few milliseconds; a page that re-formats the paragraph per event needs seconds.
    expect(Math.max(...calls)).toBeLessThan(1500);

    const stop = await byCss(program.driver, 'button[title="Stop generation"]');
    const clicked = Date.now();
    await stop.click();
    await sendButton(5000);
    expect(Date.now() - clicked).toBeLessThan(5000);
    await program.modelServer!.requests[asked]!.closedByClient;
    await formattedReply(1);
    stoppedText = await lastText();
    const streamed = words.join("").trim();
    expect(streamed.startsWith(stoppedText)).toBe(true);
    expect(stoppedText.length).toBeGreaterThan(40_000);
  });

  const fastWords = Array.from({ length: 5000 * 60 }, (_, index) => `f${index} `);
  let fastStopped = "";

  it("keeps answering at 5,000 events a second after the page was held up, and stores what came up to Stop", async () => {
    const asked = program.modelServer!.requests.length;
    program.modelServer!.enqueue({ kind: "stream", intervalMs: 0.2, events: fastWords.map(contentChunk), hold: true });
    await send("Talk faster.");
    await byCss(program.driver, 'button[title="Stop generation"]');
    await waitForValue(lastText, (text) => text.length > 100_000, { timeoutMs: 90_000, intervalMs: 1000 });
    // The page held up for two seconds, as a long layout or a collection may: the events of those
    // seconds come in one read, and the page must not hold its thread until it has read them all.
    await program.driver.executeScript("const until = performance.now() + 2000; while (performance.now() < until);");
    const calls: number[] = [];
    for (let call = 0; call < 40; call++) {
      calls.push(await scriptCall());
      await new Promise((done) => setTimeout(done, 50));
    }
    expect(Math.max(...calls)).toBeLessThan(1000);

    const written = program.modelServer!.requests[asked]!.eventTimes.length;
    const stop = await byCss(program.driver, 'button[title="Stop generation"]');
    const clicked = Date.now();
    await stop.click();
    await sendButton(5000);
    expect(Date.now() - clicked).toBeLessThan(3000);
    await formattedReply(3);
    fastStopped = await lastText();
    const shownWords = fastStopped.split(" ").length;
    expect(fastWords.slice(0, shownWords).join("").trim()).toBe(fastStopped);
    // The page kept up: it had read the events written two seconds before the calls ended.
    expect(shownWords).toBeGreaterThan(written - 2 * 5000);
  });

  it("ends the reply with an error at an event past 8 MiB, keeping the text before it", async () => {
    program.modelServer!.enqueue({
      kind: "stream",
      intervalMs: 300,
      events: [
        contentChunk("Kept before the flood."),
        contentChunk("x".repeat(12 * 1024 * 1024)),
        finishChunk(),
        "[DONE]",
      ],
    });
    await send("Flood me.");
    await waitForValue(toasts, (shown) => shown.includes("larger than 8 MiB"), {
      timeoutMs: 30_000,
      what: "the oversized event's error",
    });
    await sendButton(10_000);
    expect(await lastText()).toBe("Kept before the flood.");
    expect(await scriptCall()).toBeLessThan(1500);
  });

  it("stores the texts the screen showed", async () => {
    await program.stop();
    const [row] = readDatabase<{ messages: string }>(
      program,
      `SELECT messages FROM instruct_chats WHERE id = '${chatId}'`,
    );
    const stored = (JSON.parse(row!.messages) as { role: string; content: string }[]).map(({ role, content }) => ({
      role,
      content,
    }));
    expect(stored).toEqual([
      { role: "user", content: "Talk fast." },
      { role: "assistant", content: stoppedText },
      { role: "user", content: "Talk faster." },
      { role: "assistant", content: fastStopped },
      { role: "user", content: "Flood me." },
      { role: "assistant", content: "Kept before the flood." },
    ]);
  });
});

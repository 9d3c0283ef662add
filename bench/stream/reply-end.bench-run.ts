// The end of a long reply in the real program: a reply of one paragraph of about a megabyte, one
// of the same size in short paragraphs, and one whose raw HTML makes its whole text parsed again,
// each streamed into an instruct chat. Per case: the longest script call from the first that finds
// the reply ended until its formatted HTML shows (that first call also waits for what was left of
// the stream). Beside it, a floor measured in the same run: the frame of the reply's text put into
// the page at once as one bare text.
//   scripts/build test -DLUMIVOX_SANITIZE=OFF
//   npx vitest run --config bench/stream/vitest.config.ts bench/stream/reply-end.bench-run.ts
import { afterAll, beforeAll, it } from "vitest";
import { contentChunk, finishChunk } from "../../tools/fake-openai/server";
import { byCss, Key, open, removeFolders, runSql, startProgram, type Program } from "../../tests/desktop/kit";
import { typeInInput } from "../../tests/desktop/chat/chat-support";

const chatId = "bench-reply-end";
let program: Program;

const cases: { name: string; events: string[] }[] = [
  {
    name: "one paragraph, 1 MiB",
    events: Array.from({ length: 1000 }, (_, index) => `Piece ${index} ${"word ".repeat(200)}`),
  },
  {
    name: "short paragraphs, 1 MiB",
    events: Array.from({ length: 2500 }, (_, index) => `Paragraph ${index} ${"word ".repeat(76)}end.\n\n`),
  },
  {
    name: "paragraphs with raw HTML, 256 KiB",
    events: Array.from({ length: 640 }, (_, index) => `Part ${index} <b>bold</b> ${"word ".repeat(76)}end.\n\n`),
  },
];

const formattedScript = `
const text = [...document.querySelectorAll('[data-message-card] .messageText')].at(-1);
return document.querySelector('button[title="Send message"]') !== null &&
  text.querySelector(':scope > .contents, [data-plain-tail]') === null;`;

// Runs in the page: the reply's text as one bare text in a new block, and the frame that shows it.
const bareTextScript = `
const done = arguments[arguments.length - 1];
const block = document.createElement("p");
block.className = "whitespace-pre-wrap";
requestAnimationFrame((before) => {
  block.textContent = arguments[0];
  [...document.querySelectorAll('[data-message-card] .messageText')].at(-1).after(block);
  requestAnimationFrame((after) => {
    block.remove();
    done(after - before);
  });
});
`;

beforeAll(async () => {
  program = await startProgram({ path: "/about", modelServer: true });
  await runSql(program.driver, [
    [
      "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model) VALUES ('p-fake', 1, 'Fake', 'openai-compatible', ?, 'fake-model')",
      [program.modelServer!.url],
    ],
    [
      "INSERT INTO instruct_chats (id, last_update, name, system_prompt, create_date, messages) VALUES (?, 1, 'Bench', '', 1, '[]')",
      [chatId],
    ],
  ]);
  await program.driver.executeScript(
    "localStorage.setItem('settings', JSON.stringify({ theme: 'cyber', preset: 'p-fake' }))",
  );
  await open(program.driver, `/instruct/${chatId}`);
  await program.driver.manage().setTimeouts({ script: 600_000 });
});

afterAll(async () => {
  await program?.stop();
  if (program) removeFolders(program.folders);
});

it("ends long replies", async () => {
  const { driver } = program;
  const fixed = (value: number) => value.toFixed(0);
  const lines: string[] = [];
  for (const { name, events } of cases) {
    program.modelServer!.enqueue({
      kind: "stream",
      intervalMs: 4,
      events: [...events.map(contentChunk), finishChunk(), "[DONE]"],
    });
    await typeInInput(driver, "Write at length.", Key.ENTER);
    await byCss(driver, 'button[title="Stop generation"]');
    const calls: number[] = [];
    for (let formatted = false; !formatted;) {
      const began = Date.now();
      const [shown, stop] = await driver.executeScript<[boolean, boolean]>(
        `return [(() => { ${formattedScript} })(), document.querySelector('button[title="Stop generation"]') !== null];`,
      );
      if (!stop) calls.push(Date.now() - began);
      formatted = shown;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const longest = Math.max(...calls);
    const floor = await driver.executeAsyncScript<number>(bareTextScript, events.join("").trim());
    lines.push(
      `${name}: longest script call from the end to the formatted HTML ${longest} ms over ${calls.length} calls (the text put in at once as bare text: a ${fixed(floor)} ms frame, ratio ${(longest / floor).toFixed(2)})`,
    );
    console.log(lines.at(-1));
  }
  console.log(lines.join("\n"));
});

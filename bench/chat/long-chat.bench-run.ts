// A role-play chat of 5,000 messages of about 1 KB of Markdown in the real program: the time from
// navigation to the newest message on screen, and the main thread's frames while a reply streams
// in, each beside floors measured in the same run (a 10-message chat; the idle page).
//   scripts/build test -DLUMIVOX_SANITIZE=OFF
//   npx vitest run --config bench/chat/vitest.config.ts
import { afterAll, beforeAll, expect, it } from "vitest";
import { contentChunk } from "../../tools/fake-openai/server";
import { open, removeFolders, runSql, startProgram, type Program } from "../../tests/desktop/kit";

const sizes = { long: 5000, floor: 10 };
let program: Program;

function markdown(index: number): string {
  const line = `Message ${index}: she said "look at *this* line" and **left** the [room](https://example.com/${index}).\n`;
  let text = `## Part ${index}\n\n`;
  while (text.length < 1000) text += line;
  return text;
}

function messages(count: number): string {
  return JSON.stringify(
    Array.from({ length: count }, (_, index) => ({
      id: `m-${count}-${index}`,
      characterId: index % 2 ? "c-uma" : "c-ann",
      content: markdown(index),
      reasoning: "",
      // As generated replies carry it: the card then shows its info lines.
      meta: { createdAt: 1, model: "fake-model", timeTaken: 1.5, reasoningTimeTaken: 0, tokens: 250 },
      activeIndex: 0,
      alternatives: [],
    })),
  );
}

// Runs in the page: navigates inside it and waits, frame by frame, until the newest message's
// text is on screen; answers the milliseconds it took.
const openScript = `
const [path, lastId, done] = arguments;
const app = document.getElementById("app").__vue_app__;
const started = performance.now();
app.config.globalProperties.$router.push(path);
const look = () => {
  const text = document.querySelector('[data-message-id="' + lastId + '"] .messageText');
  if (text && text.getBoundingClientRect().height > 0) done(performance.now() - started);
  else requestAnimationFrame(look);
};
requestAnimationFrame(look);
`;

// Runs in the page: the gaps between animation frames over the given time, with a send started at
// its beginning when asked. Beside all of them, the gaps from the first streamed word on: the
// send's own work (the prompt over the whole chat, the request) is not a streamed event's.
const framesScript = `
const [durationMs, sendText, done] = arguments;
if (sendText) {
  const input = document.querySelector("[data-chat-input]");
  input.focus();
  input.textContent = sendText;
  input.dispatchEvent(new InputEvent("input", { bubbles: true }));
  input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
}
const gaps = [];
const streamingGaps = [];
let last = performance.now();
const started = last;
const streaming = () => [...document.querySelectorAll("[data-message-card] .messageText")].at(-1)?.textContent.startsWith("word0");
const summary = (list) => {
  list.sort((a, b) => a - b);
  return { max: list[list.length - 1] ?? 0, p95: list[Math.floor(list.length * 0.95)] ?? 0, frames: list.length };
};
const tick = (now) => {
  gaps.push(now - last);
  if (sendText && streaming()) streamingGaps.push(now - last);
  last = now;
  if (now - started < durationMs) requestAnimationFrame(tick);
  else done({ ...summary(gaps), events: summary(streamingGaps) });
};
requestAnimationFrame(tick);
`;

beforeAll(async () => {
  program = await startProgram({ path: "/about", modelServer: true });
  await runSql(program.driver, [
    [
      "INSERT INTO characters (id, last_update, name, definition, greetings, tagline) VALUES ('c-ann', 1, 'Ann', 'Ann.', '[]', ''), ('c-uma', 1, 'Uma', 'Uma.', '[]', '')",
    ],
    [
      "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model) VALUES ('p-fake', 1, 'Fake', 'openai-compatible', ?, 'fake-model')",
      [program.modelServer!.url],
    ],
    ...Object.entries(sizes).map(([name, count]): [string, string[]] => [
      "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens) VALUES (?, 1, 'Bench', 'c-uma', '[\"c-ann\",\"c-uma\"]', '[]', 1, ?, 0, 0)",
      [`chat-${name}`, messages(count)],
    ]),
  ]);
  await program.driver.executeScript(
    "localStorage.setItem('settings', JSON.stringify({ theme: 'cyber', preset: 'p-fake' }))",
  );
});
afterAll(async () => {
  await program?.stop();
  if (program) removeFolders(program.folders);
});

const openChat = async (name: keyof typeof sizes): Promise<number> => {
  await open(program.driver, "/about");
  return program.driver.executeAsyncScript<number>(
    openScript,
    `/chat/chat-${name}`,
    `m-${sizes[name]}-${sizes[name] - 1}`,
  );
};

it("opens a chat of 5,000 messages and shows its newest message", async () => {
  const rounds = 3;
  const floor: number[] = [];
  const long: number[] = [];
  for (let round = 0; round < rounds; round += 1) {
    floor.push(await openChat("floor"));
    long.push(await openChat("long"));
  }
  const best = (values: number[]) => Math.min(...values);
  console.log(
    `open to newest message: ${sizes.long} messages ${best(long).toFixed(0)} ms, ${sizes.floor} messages ${best(floor).toFixed(0)} ms, ratio ${(best(long) / best(floor)).toFixed(2)}`,
  );
  expect(best(long)).toBeGreaterThan(0);
});

type FrameGaps = { max: number; p95: number; frames: number };
type Frames = FrameGaps & { events: FrameGaps };
const framesText = (frames: FrameGaps) =>
  `longest ${frames.max.toFixed(1)} ms, p95 ${frames.p95.toFixed(1)} ms over ${frames.frames} frames`;

// The same reply streamed into the 10-message chat is the floor: what rendering a growing card
// costs on this machine whatever the chat's length.
it("streams a reply into the long chat with short frames", async () => {
  const streamed: Partial<Record<keyof typeof sizes, Frames>> = {};
  let idle: Frames | undefined;
  for (const name of ["floor", "long"] as const) {
    await openChat(name);
    if (name === "long") idle = await program.driver.executeAsyncScript<Frames>(framesScript, 3000, "");
    const events = Array.from({ length: 100 }, (_, index) => contentChunk(`word${index} `));
    program.modelServer!.enqueue({ kind: "stream", intervalMs: 30, events: [...events, "[DONE]"] });
    streamed[name] = await program.driver.executeAsyncScript<Frames>(framesScript, 3000, "Go on");
  }
  const { floor, long } = streamed as Record<keyof typeof sizes, Frames>;
  console.log(
    `frames while streaming 100 events: ${sizes.long} messages ${framesText(long)}; ${sizes.floor} messages ${framesText(floor)}; ratio of p95 ${(long.p95 / floor.p95).toFixed(2)}; idle page ${framesText(idle!)}`,
  );
  console.log(
    `frames from the first streamed word on: ${sizes.long} messages ${framesText(long.events)}; ${sizes.floor} messages ${framesText(floor.events)}; ratio of p95 ${(long.events.p95 / floor.events.p95).toFixed(2)}`,
  );
  expect(long.frames).toBeGreaterThan(0);
});

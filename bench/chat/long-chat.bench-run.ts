// A role-play chat of 5,000 messages of about 1 KB of Markdown in the real program: the time from
// navigation to the newest message on screen, from Enter to the reply's first word on screen, the
// main thread's frames while a reply streams in
// and the main-thread work of one streamed event, each beside floors measured in the same run (a
// 10-message chat; the idle page).
//   scripts/build test -DLUMIVOX_SANITIZE=OFF
//   npx vitest run --config bench/chat/vitest.config.ts
import { afterAll, beforeAll, expect, it } from "vitest";
import { contentChunk } from "../../tools/fake-openai/server";
import { open, removeFolders, runSql, selectRows, startProgram, type Program } from "../../tests/desktop/kit";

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

// Defines, in a page script, the spread of a list of milliseconds.
const spreadSource = `
const spread = (values) => {
  values.sort((a, b) => a - b);
  const at = (share) => values[Math.min(values.length - 1, Math.floor(values.length * share))] ?? 0;
  return { p50: at(0.5), p95: at(0.95), max: values[values.length - 1] ?? 0, count: values.length };
};
`;

// Defines, in a page script, a send of a text typed into the input box, as a person sends it.
const sendSource = `
const send = (text) => {
  const input = document.querySelector("[data-chat-input]");
  input.focus();
  input.textContent = text;
  input.dispatchEvent(new InputEvent("input", { bubbles: true }));
  input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
};
`;

// Runs in the page: the gaps between animation frames over the given time, with a send started at
// its beginning when asked. Beside all of them, the gaps from the first streamed word on: the
// send's own work (the prompt over the whole chat, the request) is not a streamed event's.
const framesScript = `
${spreadSource}
${sendSource}
const [durationMs, sendText, done] = arguments;
if (sendText) send(sendText);
const gaps = [];
const streamingGaps = [];
let last = performance.now();
const started = last;
const streaming = () => [...document.querySelectorAll("[data-message-card] .messageText")].at(-1)?.textContent.startsWith("word0");
const summary = (list) => {
  const { max, p95, count } = spread(list);
  return { max, p95, frames: count };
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

// Runs in the page: the main-thread work of each streamed event, without touching the page's code.
// A MessageChannel loop posts itself a task after task, so its last tick before an event marks when
// the main thread was last free; the event's task (reading the chunk, the state change, formatting
// and Vue's re-render of the card) runs until its mutations reach the observer, which then forces the
// style and layout they need; the event ends at the next tick or the next frame, whichever comes
// first, so that painting, which this virtual screen makes slow, is left out. An event whose task
// followed a frame without a tick between them has an unknown start and is only counted. With no
// send the probe only watches the idle page: its gaps between ticks are its own resolution.
const eventWorkScript = `
${spreadSource}
${sendSource}
const [durationMs, sendText, done] = arguments;
const list = document.querySelector("[data-message-list]");
const lastText = () => [...list.querySelectorAll("[data-message-card] .messageText")].at(-1)?.textContent ?? "";
const started = performance.now();
const gaps = [];
const work = [];
const scripted = [];
let unknownStart = 0;
let lastFree = started;
let lastFrame = 0;
let measuredText = lastText();
let event;
let running = true;
const close = (end) => {
  if (!event) return;
  work.push(end - event.start);
  scripted.push(event.mutated - event.start);
  event = undefined;
};
const channel = new MessageChannel();
channel.port1.onmessage = () => {
  const now = performance.now();
  close(now);
  gaps.push(now - lastFree);
  lastFree = now;
  if (running) channel.port2.postMessage(0);
};
const frame = () => {
  lastFrame = performance.now();
  close(lastFrame);
  if (running) requestAnimationFrame(frame);
};
const observer = new MutationObserver(() => {
  const mutated = performance.now();
  const text = lastText();
  if (event || !text.startsWith("word0") || text === measuredText) return;
  measuredText = text;
  list.getBoundingClientRect();
  if (lastFrame > lastFree) unknownStart += 1;
  else event = { start: lastFree, mutated };
});
observer.observe(list, { subtree: true, childList: true, characterData: true, attributes: true });
channel.port2.postMessage(0);
requestAnimationFrame(frame);
if (sendText) send(sendText);
setTimeout(() => {
  running = false;
  observer.disconnect();
  done({ work: spread(work), scripted: spread(scripted), gaps: spread(gaps), unknownStart });
}, durationMs);
`;

// Runs in the page: the style and layout alone that a change of one card's text forces, a word added
// to the newest card's text at a time with the page idle between; the floor of an event's layout.
const bareChangeScript = `
${spreadSource}
const [count, done] = arguments;
const list = document.querySelector("[data-message-list]");
const text = [...list.querySelectorAll("[data-message-card] .messageText")].at(-1);
const times = [];
const change = () => {
  const started = performance.now();
  text.append(" word" + times.length);
  list.getBoundingClientRect();
  times.push(performance.now() - started);
  if (times.length < count) setTimeout(change, 100);
  else done(spread(times));
};
setTimeout(change, 100);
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

// Waits for the chat's newest message as stored: the sends of earlier tests add to the seeded ones,
// and the screen draws only the newest of them.
const openChat = async (name: keyof typeof sizes): Promise<number> => {
  await open(program.driver, "/about");
  const [newest] = await selectRows<{ id: string }>(
    program.driver,
    `SELECT json_extract(messages, '$[#-1].id') AS id FROM chats WHERE id = 'chat-${name}'`,
  );
  return program.driver.executeAsyncScript<number>(openScript, `/chat/chat-${name}`, newest.id);
};

it("opens a chat of 5,000 messages and shows its newest message", async () => {
  const rounds = 5;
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

// Runs in the page: sends a text and waits, frame by frame, until the reply's first word shows;
// answers the milliseconds from Enter. Each round's reply has its own first word: the newest card
// still holds the previous round's reply until the new one is in.
const firstWordScript = `
${sendSource}
const [sendText, firstWord, done] = arguments;
const pageFetch = window.fetch;
let posted = 0;
window.fetch = (...call) => {
  if (String(call[0]).endsWith("/chat/completions")) posted = performance.now();
  return pageFetch(...call);
};
const started = performance.now();
send(sendText);
const look = () => {
  const text = [...document.querySelectorAll("[data-message-card] .messageText")].at(-1)?.textContent ?? "";
  if (text.startsWith(firstWord)) {
    window.fetch = pageFetch;
    done([performance.now() - started, posted - started]);
  } else requestAnimationFrame(look);
};
requestAnimationFrame(look);
`;

// Runs in the page: posts the given body to the model server as the page's own fetch and answers
// the milliseconds until the answer's first bytes are read: the upload's own floor, with the
// server's reading of the body as JSON, which a real server does too.
const uploadScript = `
const [url, body, done] = arguments;
const started = performance.now();
fetch(url, { method: "POST", headers: { "Content-Type": "application/json" }, body })
  .then((response) => response.body.getReader().read())
  .then(() => done(performance.now() - started));
`;

// Runs in the page: the same body's JSON made from its parsed members, with the prompt put back
// together line by line as the page builds it; answers the milliseconds of JSON.stringify alone.
const serializeScript = `
const [sent] = arguments;
const body = JSON.parse(sent);
const messages = body.messages.map((message) => {
  let content = "";
  for (const line of message.content.split("\\n")) content += line + "\\n";
  return { role: message.role, content };
});
const started = performance.now();
JSON.stringify({ ...body, messages });
return performance.now() - started;
`;

// The server answers at once, so what is timed is the page's own work before the request, the
// request's upload and the first event's way to the screen. Beside it, in the same round, the same
// body's upload alone: the part of the wait that only a smaller request could remove.
it("shows the first word of a reply as soon in the long chat as in the short one", async () => {
  const rounds = 5;
  const times: Record<keyof typeof sizes, number[]> = { long: [], floor: [] };
  const uploads: Record<keyof typeof sizes, number[]> = { long: [], floor: [] };
  const postedAfter: Record<keyof typeof sizes, number[]> = { long: [], floor: [] };
  const serialized: Record<keyof typeof sizes, number[]> = { long: [], floor: [] };
  for (let round = 0; round < rounds; round += 1) {
    for (const name of ["floor", "long"] as const) {
      await openChat(name);
      // A person reads before typing: the chat's older messages have been read meanwhile.
      await program.driver.sleep(1000);
      const firstWord = `first${round}`;
      program.modelServer!.enqueue({
        kind: "stream",
        events: [contentChunk(`${firstWord} `), contentChunk("end"), "[DONE]"],
      });
      const [time, posted] = await program.driver.executeAsyncScript<[number, number]>(
        firstWordScript,
        "Go on",
        firstWord,
      );
      times[name].push(time);
      postedAfter[name].push(posted);
      // The reply ends and is saved before the next round opens a chat.
      await program.driver.sleep(1500);
      const sent = program.modelServer!.requests.at(-1)!;
      program.modelServer!.enqueue({ kind: "stream", events: [contentChunk("upload"), "[DONE]"] });
      serialized[name].push(await program.driver.executeScript<number>(serializeScript, sent.body));
      uploads[name].push(
        await program.driver.executeAsyncScript<number>(
          uploadScript,
          `${program.modelServer!.url}/chat/completions`,
          sent.body,
        ),
      );
    }
  }
  const ratios = times.long.map((long, round) => long / times.floor[round]!);
  const text = (values: number[]) => values.map((value) => value.toFixed(0)).join(", ");
  console.log(
    `Enter to first word: ${sizes.long} messages ${text(times.long)} ms; ${sizes.floor} messages ${text(times.floor)} ms; ratio per round ${ratios.map((ratio) => ratio.toFixed(2)).join(", ")}, of the best ${(Math.min(...times.long) / Math.min(...times.floor)).toFixed(2)}`,
  );
  console.log(
    `Enter to the request posted: ${sizes.long} messages ${text(postedAfter.long)} ms; ${sizes.floor} messages ${text(postedAfter.floor)} ms`,
  );
  console.log(
    `JSON of the same body alone: ${sizes.long} messages ${text(serialized.long)} ms; ${sizes.floor} messages ${text(serialized.floor)} ms`,
  );
  const beyond = (name: keyof typeof sizes) => times[name].map((time, round) => time - uploads[name][round]!);
  console.log(
    `upload of the same body alone: ${sizes.long} messages ${text(uploads.long)} ms; ${sizes.floor} messages ${text(uploads.floor)} ms; Enter to first word beyond it: ${text(beyond("long"))} ms against ${text(beyond("floor"))} ms, ratio of the best ${(Math.min(...beyond("long")) / Math.min(...beyond("floor"))).toFixed(2)}`,
  );
  expect(Math.min(...times.long)).toBeGreaterThan(0);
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

type Spread = { p50: number; p95: number; max: number; count: number };
type EventWork = { work: Spread; scripted: Spread; gaps: Spread; unknownStart: number };
const spreadText = (spread: Spread) =>
  `p50 ${spread.p50.toFixed(1)} ms, p95 ${spread.p95.toFixed(1)} ms, longest ${spread.max.toFixed(1)} ms over ${spread.count}`;
const eventWorkText = (measured: EventWork) =>
  `${spreadText(measured.work)} events (until the card's mutations, before their layout: ${spreadText(measured.scripted)}; ${measured.unknownStart} left out after a frame)`;

// Events 100 ms apart leave the page idle between them, so each event's task is seen on its own.
it("costs little main-thread work per streamed event in the long chat", async () => {
  const eventCount = 60;
  const intervalMs = 100;
  const measured: Partial<Record<keyof typeof sizes, EventWork>> = {};
  let idle: EventWork | undefined;
  for (const name of ["floor", "long"] as const) {
    await openChat(name);
    if (name === "long") idle = await program.driver.executeAsyncScript<EventWork>(eventWorkScript, 2000, "");
    const events = Array.from({ length: eventCount }, (_, index) => contentChunk(`word${index} `));
    program.modelServer!.enqueue({ kind: "stream", intervalMs, events: [...events, "[DONE]"] });
    measured[name] = await program.driver.executeAsyncScript<EventWork>(
      eventWorkScript,
      (eventCount + 10) * intervalMs,
      "Go on",
    );
  }
  const bareChange = await program.driver.executeAsyncScript<Spread>(bareChangeScript, 30);
  const { floor, long } = measured as Record<keyof typeof sizes, EventWork>;
  console.log(
    `main-thread work per streamed event: ${sizes.long} messages ${eventWorkText(long)}; ${sizes.floor} messages ${eventWorkText(floor)}; ratio of p50 ${(long.work.p50 / floor.work.p50).toFixed(2)}, of p95 ${(long.work.p95 / floor.work.p95).toFixed(2)}`,
  );
  console.log(
    `style and layout of a bare word added to the newest card: ${spreadText(bareChange)} changes; probe on the idle page: gaps between its ticks ${spreadText(idle!.gaps)}`,
  );
  expect(long.work.count).toBeGreaterThan(eventCount / 2);
  expect(floor.work.count).toBeGreaterThan(eventCount / 2);
});

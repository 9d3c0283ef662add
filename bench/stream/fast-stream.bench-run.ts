// Fast models in the real program: one paragraph streamed at 100, 1,000 and 5,000 events a second
// into a 10-message and a 5,000-message instruct chat. Per case: the main thread's frames, how long
// a script call waits, Stop until Send is back, whether the stored text is the text streamed up to
// Stop and the one shown, and the web process's memory against its idle size. Beside them, the
// idle page's frames and a floor: the same words added to the page as bare text at the same pace,
// its frames, script calls and memory growth. The web process's first growing text, bare or not,
// grows its allocators' arenas and caches once: the bare text is also read first in the process,
// and a second reply of the same length and a third of half of it follow the first in the same
// page. Their growth, and the growth per MiB between those two lengths, is what a reply itself costs. Then a 5,000-entry lore book
// opened by link beside a 10-entry one: time to the editor and the longest frame.
//   scripts/build test -DLUMIVOX_SANITIZE=OFF
//   npx vitest run --config bench/stream/vitest.config.ts                  # 60 s per case
//   LUMIVOX_BENCH_SECONDS=10 LUMIVOX_BENCH_RATES=1000 LUMIVOX_BENCH_SIZES=10,5000 npx vitest run ...
import { readdirSync, readFileSync } from "node:fs";
import { afterAll, beforeAll, expect, it } from "vitest";
import { contentChunk } from "../../tools/fake-openai/server";
import {
  byCss,
  currentPath,
  open,
  removeFolders,
  runSql,
  selectRows,
  startProgram,
  waitForValue,
  waitUntil,
  type Program,
} from "../../tests/desktop/kit";

const seconds = Number(process.env.LUMIVOX_BENCH_SECONDS ?? 60);
const listed = (name: string, all: number[]) => process.env[name]?.split(",").map(Number) ?? all;
const rates = listed("LUMIVOX_BENCH_RATES", [100, 1000, 5000]);
const chatSizes = listed("LUMIVOX_BENCH_SIZES", [10, 5000]);
let program: Program;

function markdown(index: number): string {
  const line = `Message ${index}: she said "look at *this* line" and **left** the [room](https://example.com/${index}).\n`;
  let text = `## Part ${index}\n\n`;
  while (text.length < 1000) text += line;
  return text;
}

const storedMessages = (count: number) =>
  JSON.stringify(
    Array.from({ length: count }, (_, index) => ({
      id: `m-${count}-${index}`,
      role: index % 2 ? "assistant" : "user",
      content: markdown(index),
      reasoning: "",
      activeIndex: 0,
      alternatives: [],
    })),
  );

// Defines, in a page script, the spread of a list of milliseconds.
const spreadSource = `
const spread = (values) => {
  values = [...values].sort((a, b) => a - b);
  const at = (share) => values[Math.min(values.length - 1, Math.floor(values.length * share))] ?? 0;
  return { p50: at(0.5), p95: at(0.95), max: values[values.length - 1] ?? 0, count: values.length };
};
`;

// Runs in the page: starts recording the gaps between animation frames into window.benchFrames.
const recordFramesScript = `
const record = { gaps: [], running: true };
window.benchFrames = record;
let last = performance.now();
const tick = (now) => {
  record.gaps.push(now - last);
  last = now;
  if (record.running) requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
`;

// Runs in the page, after recordFramesScript: the words the stream would add by each frame added to
// the newest card as bare text, in blocks of about 1 KiB, until the recording ends; the floor of a
// page that shows the stream's text as it comes.
const bareStreamScript = `
const rate = arguments[0];
const text = [...document.querySelectorAll("[data-message-card] .messageText")].at(-1);
const started = performance.now();
let added = 0;
let block;
const change = (now) => {
  let words = "";
  for (; added < ((now - started) * rate) / 1000; added++) words += "w" + added + " ";
  if (!block || block.textContent.length > 1024) {
    block = document.createElement("span");
    block.className = "block";
    text.append(block);
  }
  block.append(words);
  if (window.benchFrames.running) requestAnimationFrame(change);
};
requestAnimationFrame(change);
`;

// Runs in the page: ends the recording and answers its spread.
const framesSpreadScript = `
${spreadSource}
window.benchFrames.running = false;
return spread(window.benchFrames.gaps);
`;

// Runs in the page: a send of a text typed into the input box, as a person sends it.
const sendScript = `
const input = document.querySelector("[data-chat-input]");
input.focus();
input.textContent = arguments[0];
input.dispatchEvent(new InputEvent("input", { bubbles: true }));
input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
`;

// Runs in the page: clicks Stop and answers the milliseconds until a frame shows Send in its place.
const stopScript = `
const done = arguments[0];
const started = performance.now();
document.querySelector('button[title="Stop generation"]').click();
const look = () => {
  if (document.querySelector('button[title="Send message"]')) done(performance.now() - started);
  else requestAnimationFrame(look);
};
requestAnimationFrame(look);
`;

const lastCardText = `return [...document.querySelectorAll("[data-message-card] .messageText")].at(-1)?.textContent ?? ""`;
const lastCardStarts = `return ([...document.querySelectorAll("[data-message-card] .messageText")].at(-1)?.textContent ?? "").startsWith("w0 ")`;
const replyEnded = `return !([...document.querySelectorAll('[data-message-card] button[title="Edit Message"]')].at(-1)?.disabled ?? true)`;

type Spread = { p50: number; p95: number; max: number; count: number };

/** The resident memory of the program's web process, in MiB: the one started with its data folder. */
function webProcessMiB(): number {
  const dataHome = `XDG_DATA_HOME=${program.folders.env.XDG_DATA_HOME}\0`;
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/cmdline`, "utf8").includes("WebKitWebProcess")) continue;
      if (!readFileSync(`/proc/${entry}/environ`, "utf8").includes(dataHome)) continue;
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${entry}/status`, "utf8"));
      if (rss) return Number(rss[1]) / 1024;
    } catch {
      // A process that ended meanwhile.
    }
  }
  throw new Error("no web process of the program found");
}

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** How long each script call waits for the page, one every 50 ms for `durationMs`. */
async function scriptCalls(durationMs: number): Promise<number[]> {
  const calls: number[] = [];
  const until = Date.now() + durationMs;
  while (Date.now() < until) {
    const began = Date.now();
    await program.driver.executeScript("return 1");
    calls.push(Date.now() - began);
    await pause(50);
  }
  return calls;
}

/** The stored text of the chat's last message. */
async function lastStored(chatId: string): Promise<string> {
  const [row] = await selectRows<{ content: string }>(
    program.driver,
    `SELECT json_extract(messages, '$[#-1].content') AS content FROM instruct_chats WHERE id = '${chatId}'`,
  );
  return row!.content;
}

/**
 * One more reply streamed for `streamSeconds` into the open chat and stopped; answers its stored
 * size and the web process's growth over it, at its end and a few idle seconds later.
 */
async function furtherReply(chatId: string, rate: number, streamSeconds: number) {
  const { driver } = program;
  const beforeMiB = webProcessMiB();
  program.modelServer!.enqueue({
    kind: "stream",
    intervalMs: 1000 / rate,
    events: Array.from({ length: rate * (streamSeconds + 30) }, (_, index) => contentChunk(`w${index} `)),
    hold: true,
  });
  await driver.executeScript(sendScript, "Talk.");
  await waitUntil(() => driver.executeScript<boolean>(lastCardStarts), { timeoutMs: 60_000, what: "the first word" });
  await pause(streamSeconds * 1000);
  await driver.executeAsyncScript<number>(stopScript);
  await waitUntil(() => driver.executeScript<boolean>(replyEnded), { timeoutMs: 120_000, what: "the reply's end" });
  const endMiB = webProcessMiB();
  await pause(5000);
  const settledMiB = webProcessMiB();
  const replyMiB = (await lastStored(chatId)).length / (1024 * 1024);
  return { replyMiB, endGrowth: endMiB - beforeMiB, settledGrowth: settledMiB - beforeMiB };
}

beforeAll(async () => {
  program = await startProgram({ path: "/about", modelServer: true, service: true });
  await runSql(program.driver, [
    [
      "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model) VALUES ('p-fake', 1, 'Fake', 'openai-compatible', ?, 'fake-model')",
      [program.modelServer!.url],
    ],
    ...chatSizes.map((size): [string, string[]] => [
      "INSERT INTO instruct_chats (id, last_update, name, system_prompt, create_date, messages) VALUES (?, 1, 'Bench', '', 1, ?)",
      [`chat-${size}`, storedMessages(size)],
    ]),
  ]);
  await program.driver.executeScript(
    "localStorage.setItem('settings', JSON.stringify({ theme: 'cyber', preset: 'p-fake' }))",
  );
}, 120_000);
afterAll(async () => {
  await program?.stop();
  if (program) removeFolders(program.folders);
});

const fixed = (value: number, digits = 1) => value.toFixed(digits);

/** Opens the chat as stored at the start, on a fresh page, and lets it settle. */
async function openAfresh(chatId: string, size: number): Promise<void> {
  const { driver } = program;
  await runSql(driver, [["UPDATE instruct_chats SET messages = ? WHERE id = ?", [storedMessages(size), chatId]]]);
  await open(driver, `/instruct/${chatId}`);
  await byCss(driver, "[data-chat-input]");
  await pause(1000);
}

it("streams one paragraph fast into a short and a long chat", async () => {
  const { driver } = program;
  const lines: string[] = [];
  // The web process's first growing text costs its allocators' arenas and caches once; every case
  // after finds them in place. So the bare text's growth is read here too, before any reply.
  await openAfresh(`chat-${chatSizes[0]}`, chatSizes[0]!);
  const coldIdleMiB = webProcessMiB();
  await driver.executeScript(recordFramesScript);
  await driver.executeScript(bareStreamScript, rates[0]);
  await pause(seconds * 1000);
  await driver.executeScript(framesSpreadScript);
  const coldEndMiB = webProcessMiB();
  await pause(5000);
  lines.push(
    `bare text first in the process, ${rates[0]} words/s, ${seconds} s: web process ${fixed(coldIdleMiB)} MiB idle, +${fixed(coldEndMiB - coldIdleMiB)} MiB at the end, +${fixed(webProcessMiB() - coldIdleMiB)} MiB 5 s later`,
  );
  console.log(lines.at(-1));
  for (const size of chatSizes) {
    const chatId = `chat-${size}`;
    for (const rate of rates) {
      await openAfresh(chatId, size);
      await driver.executeScript(recordFramesScript);
      await pause(3000);
      const idleFrames = await driver.executeScript<Spread>(framesSpreadScript);
      const idleMiB = webProcessMiB();

      const words = Array.from({ length: rate * (seconds + 30) }, (_, index) => `w${index} `);
      const asked = program.modelServer!.requests.length;
      program.modelServer!.enqueue({
        kind: "stream",
        intervalMs: 1000 / rate,
        events: words.map(contentChunk),
        hold: true,
      });
      await driver.executeScript(sendScript, "Talk.");
      await waitUntil(() => driver.executeScript<boolean>(lastCardStarts), {
        timeoutMs: 60_000,
        what: "the first word",
      });
      await driver.executeScript(recordFramesScript);
      const calls = await scriptCalls(seconds * 1000);
      const frames = await driver.executeScript<Spread>(framesSpreadScript);
      const written = program.modelServer!.requests[asked]!.eventTimes.length;
      const stopMs = await driver.executeAsyncScript<number>(stopScript);
      const stopped = Date.now();
      await waitUntil(() => driver.executeScript<boolean>(replyEnded), { timeoutMs: 120_000, what: "the reply's end" });
      const endedMs = Date.now() - stopped;
      const shown = (await driver.executeScript<string>(lastCardText)).trim();
      const stored = await lastStored(chatId);
      const storedWords = stored === "" ? 0 : stored.split(" ").length;
      const wholeEvents = words.slice(0, storedWords).join("").trim() === stored;
      const endMiB = webProcessMiB();
      // What is kept rather than not yet collected: the same page after a few idle seconds.
      await pause(5000);
      const settledMiB = webProcessMiB();
      const replyMiB = stored.length / (1024 * 1024);

      const second = await furtherReply(chatId, rate, seconds);
      const half = await furtherReply(chatId, rate, seconds / 2);
      const perReplyMiB = (second.settledGrowth - half.settledGrowth) / Math.max(second.replyMiB - half.replyMiB, 1e-6);

      await openAfresh(chatId, size);
      const floorIdleMiB = webProcessMiB();
      await driver.executeScript(recordFramesScript);
      await driver.executeScript(bareStreamScript, rate);
      const floorCalls = await scriptCalls(seconds * 1000);
      const floorFrames = await driver.executeScript<Spread>(framesSpreadScript);
      const floorMiB = webProcessMiB() - floorIdleMiB;
      await pause(5000);
      const floorSettledMiB = webProcessMiB() - floorIdleMiB;
      lines.push(
        `${size} messages, ${rate} events/s, ${seconds} s: frames p95 ${fixed(frames.p95)} ms (idle page ${fixed(idleFrames.p95)} ms, ratio ${fixed(frames.p95 / idleFrames.p95, 2)}; its words as bare text ${fixed(floorFrames.p95)} ms, ratio ${fixed(frames.p95 / floorFrames.p95, 2)}), longest ${fixed(frames.max)} ms over ${frames.count} (bare text ${fixed(floorFrames.max)} ms over ${floorFrames.count}); script call longest ${Math.max(...calls)} ms, p95 ${spreadOf(calls).p95} ms over ${calls.length} (bare text: longest ${Math.max(...floorCalls)} ms, p95 ${spreadOf(floorCalls).p95} ms); Stop to Send ${fixed(stopMs)} ms, to the reply's end ${endedMs} ms; stored ${stored.length} chars = ${storedWords} of ${written} events written, whole events from the first: ${wholeEvents}, equals the shown text: ${stored === shown}; web process ${fixed(idleMiB)} MiB idle, ${fixed(endMiB)} MiB at the end (+${fixed(endMiB - idleMiB)} MiB, reply ${fixed(replyMiB, 2)} MiB, growth ${fixed((endMiB - idleMiB) / Math.max(replyMiB, 1e-6), 1)}x the reply; 5 s later +${fixed(settledMiB - idleMiB)} MiB; bare text after it +${fixed(floorMiB)} MiB, 5 s later +${fixed(floorSettledMiB)} MiB; in the same page a second reply of ${fixed(second.replyMiB, 2)} MiB +${fixed(second.endGrowth)} MiB at its end, +${fixed(second.settledGrowth)} MiB 5 s later (${fixed(second.settledGrowth / Math.max(second.replyMiB, 1e-6))}x it), then one of ${fixed(half.replyMiB, 2)} MiB +${fixed(half.endGrowth)} MiB, +${fixed(half.settledGrowth)} MiB 5 s later; growth per MiB of reply between those two lengths ${fixed(perReplyMiB)} MiB)`,
      );
      console.log(lines.at(-1));
      expect(wholeEvents).toBe(true);
    }
  }
  console.log(lines.join("\n"));
});

function spreadOf(values: number[]): Spread {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (share: number) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))] ?? 0;
  return { p50: at(0.5), p95: at(0.95), max: sorted.at(-1) ?? 0, count: sorted.length };
}

// Runs in the page: the time (Date.now()) at which a frame first shows a lore entry on the given path.
const editorShownScript = `
const [path, done] = arguments;
const look = () => {
  const entry = document.querySelector("[data-lore-entry]");
  if (location.pathname === path && entry && entry.getBoundingClientRect().height > 0) done(Date.now());
  else requestAnimationFrame(look);
};
requestAnimationFrame(look);
`;

it("opens a 5,000-entry lore book by link beside a 10-entry one", async () => {
  const { driver, service } = program;
  await waitUntil(() => program.output().includes("Deep link startup URLs: null"), { timeoutMs: 30000 });
  const lines: string[] = [];
  for (const count of [10, 5000]) {
    const id = `lorebook${count}`;
    service!.addLoreBook(id, {
      name: `Atlas ${count}`,
      entries: Array.from({ length: count }, (_, index) => ({
        id: `entry-${index}`,
        name: `Place ${index}`,
        content: `The place numbered ${index} lies by the river. `.repeat(4),
      })),
    });
    await open(driver, "/about");
    await pause(1000);
    await driver.executeScript(recordFramesScript);
    const linked = Date.now();
    const launches = program.output().split("Received deep link URLs: ").length;
    expect(await program.launchAgain([`lumivox://import/lore/${id}`])).toBe(0);
    await waitUntil(() => program.output().split("Received deep link URLs: ").length > launches, {
      timeoutMs: 30000,
      what: "the link",
    });
    const shownAt = await driver.executeAsyncScript<number>(editorShownScript, `/lore/${id}`);
    // The frames of the editor's first seconds, slices being built included.
    await pause(3000);
    const frames = await driver.executeScript<Spread>(framesSpreadScript);
    const entries = await waitForValue(
      () => driver.executeScript<number>("return document.querySelectorAll('[data-lore-entry]').length"),
      (shown) => shown > 0,
    );
    lines.push(
      `lore book of ${count} entries by link: editor shown after ${shownAt - linked} ms; frames longest ${fixed(frames.max)} ms, p95 ${fixed(frames.p95)} ms over ${frames.count}; ${entries} entries in the page; web process ${fixed(webProcessMiB())} MiB`,
    );
    console.log(lines.at(-1));
    expect(await currentPath(driver)).toBe(`/lore/${id}`);
  }
  console.log(lines.join("\n"));
});

// Streams 500 events from the fake server into chats of 10, 1000 and 5000 messages through the
// real session and the real SQL service, and reports events per second (server sending as fast
// as it can, and at 50 events/s) and the lag from an event's arrival to its saved state.
//   LUMIVOX_BUILD_DIR=build/engine scripts/with-keyring npx vitest run --config bench/engine/vitest.config.ts
import { createPinia, setActivePinia } from "pinia";
import { afterAll, beforeAll, expect, it } from "vitest";
import { openDatabase } from "@/data/database";
import type { Chat } from "@/data/records";
import { chatsRepository } from "@/data/repository";
import { createChatSession } from "@/engine/chat-session";
import { defaultSummaryOptions } from "@/engine/session-settings";
import { chatMessage, makeChat } from "@/engine/testing/session-fixtures";
import { startHarness, type Harness } from "@/testing/harness";
import { contentChunk, usageChunk, type Answer } from "../../tools/fake-openai/server";
import { startFakeServerThread, type FakeServerThread } from "./fake-server-thread";

const eventCount = 500;
let harness: Harness;
let worker: FakeServerThread["worker"];
let serverUrl = "";

const wallClock = () => performance.timeOrigin + performance.now();

let nextMessage: FakeServerThread["nextMessage"];

async function startServerThread(): Promise<void> {
  ({ worker, url: serverUrl, nextMessage } = await startFakeServerThread());
}

// Completion time of every save, with the highest event index its record holds.
const saves: { at: number; event: number; ms: number }[] = [];

beforeAll(async () => {
  harness = await startHarness();
  await openDatabase();
  await startServerThread();
  setActivePinia(createPinia());
  const update = chatsRepository.update.bind(chatsRepository);
  chatsRepository.update = async (id, record) => {
    const started = wallClock();
    const content = (record as Chat).messages.at(-1)?.content ?? "";
    await update(id, record);
    const last = /w(\d+)\s*$/.exec(content);
    saves.push({ at: wallClock(), event: last ? Number(last[1]) : -1, ms: wallClock() - started });
  };
});
afterAll(async () => {
  worker.postMessage({ type: "stop" });
  await worker.terminate();
  await harness.stop();
});

const filler = "The rain kept falling on the old harbour while the lanterns swung in the wind. ".repeat(3);

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]!;
}

async function run(size: number, intervalMs: number) {
  const { chatId, presetId } = await makeChat({
    characters: ["Bob"],
    serverUrl,
    messages: (ids) =>
      Array.from({ length: size }, (_, n) => chatMessage(n % 2 ? ids.Bob! : ids.Uma!, `${n}: ${filler}`)),
  });
  const session = await createChatSession(chatId, presetId, {
    template: undefined,
    summarization: { ...defaultSummaryOptions },
  });
  const events = Array.from({ length: eventCount }, (_, n) => contentChunk(` w${n}`));
  events.push(usageChunk(100, eventCount), "[DONE]");
  const answer: Answer = { kind: "stream", events, intervalMs };
  worker.postMessage({ type: "enqueue", answer });
  saves.length = 0;
  const started = wallClock();
  await session.processMessage("");
  const finished = wallClock();
  const times = nextMessage<{ times: number[] }>("times");
  worker.postMessage({ type: "times" });
  const sent = (await times).times;
  const lags: number[] = [];
  for (let n = 0; n < eventCount; n++) {
    const saved = saves.find((save) => save.event >= n);
    lags.push(saved ? saved.at - sent[n]! : Number.NaN);
  }
  const saveMs = saves.map((save) => save.ms);
  return {
    size,
    intervalMs,
    saves: saves.length,
    // The server's own pace, and the pace at which the reply was taken in and stored.
    sentPerSecond: (eventCount - 1) / ((sent[eventCount - 1]! - sent[0]!) / 1000),
    storedPerSecond: eventCount / ((finished - sent[0]!) / 1000),
    replyMs: finished - started,
    saveMeanMs: saveMs.reduce((a, b) => a + b, 0) / saveMs.length,
    lagP50: percentile(lags, 50),
    lagP95: percentile(lags, 95),
    lagFirst50: lags.slice(0, 50).reduce((a, b) => a + b, 0) / 50,
    lagLast50: lags.slice(-50).reduce((a, b) => a + b, 0) / 50,
    content: session.chat.messages.at(-1)!.content,
  };
}

it("streams 500 events into chats of 10, 1000 and 5000 messages", async () => {
  const rows = [];
  for (const size of [10, 1000, 5000]) {
    for (const intervalMs of [0, 20]) {
      const row = await run(size, intervalMs);
      expect(row.content.endsWith(`w${eventCount - 1}`)).toBe(true);
      rows.push(row);
    }
  }
  console.table(
    rows.map(({ content: _content, ...row }) =>
      Object.fromEntries(
        Object.entries(row).map(([key, value]) => [key, Number.isInteger(value) ? value : Number(value.toFixed(1))]),
      ),
    ),
  );
});

// The bytes the SQL service writes while a reply of 60 events, 100 ms apart, streams into chats of
// 10 and 5,000 messages of about 1 KB, against each chat's stored size, through the real session
// and the real SQL service; with the number of writes of the chat's row and the time from Enter
// to the first event.
//   LUMIVOX_BUILD_DIR=build/test scripts/with-keyring npx vitest run --config bench/engine/vitest.config.ts bench/engine/disk-writes.bench-run.ts
import { readFileSync } from "node:fs";
import { createPinia, setActivePinia } from "pinia";
import { afterAll, beforeAll, expect, it } from "vitest";
import { database, openDatabase } from "@/data/database";
import { createChatSession } from "@/engine/chat-session";
import { defaultSummaryOptions } from "@/engine/session-settings";
import { chatMessage, makeChat } from "@/engine/testing/session-fixtures";
import { startHarness, type Harness } from "@/testing/harness";
import { startFakeServerThread, type FakeServerThread } from "./fake-server-thread";
import { median } from "../timing";
import { contentChunk, usageChunk, type Answer } from "../../tools/fake-openai/server";

const eventCount = 60;
const intervalMs = 100;
const runs = 5;
let harness: Harness;
let worker: FakeServerThread["worker"];
let serverUrl = "";

async function startServerThread(): Promise<void> {
  ({ worker, url: serverUrl } = await startFakeServerThread());
}

/** Bytes the harness has handed to write(2) so far: the database, its journal and small answers. */
function bytesWritten(): number {
  const io = readFileSync(`/proc/${harness.pid}/io`, "utf8");
  return Number(/^wchar: (\d+)$/m.exec(io)![1]);
}

function markdown(index: number): string {
  const line = `Message ${index}: she said "look at *this* line" and **left** the [room](https://example.com/${index}).\n`;
  let text = `## Part ${index}\n\n`;
  while (text.length < 1000) text += line;
  return text;
}

beforeAll(async () => {
  harness = await startHarness();
  await openDatabase();
  await startServerThread();
  setActivePinia(createPinia());
  await database.execute("CREATE TEMP TABLE row_writes (chat_id TEXT)");
  await database.execute(
    "CREATE TEMP TRIGGER count_row_writes AFTER UPDATE OF messages ON chats BEGIN INSERT INTO row_writes VALUES (NEW.id); END",
  );
});
afterAll(async () => {
  worker.postMessage({ type: "stop" });
  await worker.terminate();
  await harness.stop();
});

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function run(size: number) {
  const { chatId, presetId } = await makeChat({
    characters: ["Bob"],
    serverUrl,
    messages: (ids) => Array.from({ length: size }, (_, n) => chatMessage(n % 2 ? ids.Bob! : ids.Uma!, markdown(n))),
  });
  const session = await createChatSession(chatId, presetId, {
    template: undefined,
    summarization: { ...defaultSummaryOptions },
  });
  const [{ stored }] = (await database.select<{ stored: number }>(
    "SELECT length(CAST(messages AS BLOB)) AS stored FROM chats WHERE id = ?",
    [chatId],
  )) as [{ stored: number }];
  const events = Array.from({ length: eventCount }, (_, n) => contentChunk(` w${n}`));
  const answer: Answer = { kind: "stream", events: [...events, usageChunk(100, eventCount), "[DONE]"], intervalMs };
  worker.postMessage({ type: "enqueue", answer });
  const atEnter = bytesWritten();
  const entered = performance.now();
  const reply = session.processMessage("Go on");
  while (!session.chat.messages.at(-1)!.content.startsWith("w0")) await sleep(2);
  const atFirstEvent = bytesWritten();
  // The first event is sent one interval after the request arrived.
  const firstEventMs = performance.now() - entered - intervalMs;
  await reply;
  const atEnd = bytesWritten();
  expect(session.chat.messages.at(-1)!.content.endsWith(`w${eventCount - 1}`)).toBe(true);
  const [{ writes }] = (await database.select<{ writes: number }>(
    "SELECT count(*) AS writes FROM row_writes WHERE chat_id = ?",
    [chatId],
  )) as [{ writes: number }];
  return {
    stored,
    fromEnter: (atEnd - atEnter) / stored,
    whileStreaming: (atEnd - atFirstEvent) / stored,
    writes: writes!,
    firstEventMs,
  };
}

it(`writes a bounded multiple of the chat's size while ${eventCount} events stream in`, async () => {
  for (const size of [10, 5000]) {
    const rows = [];
    for (let round = 0; round < runs; round += 1) rows.push(await run(size));
    const spread = (values: number[]) =>
      `median ${median(values).toFixed(2)} (${Math.min(...values).toFixed(2)} to ${Math.max(...values).toFixed(2)})`;
    console.log(
      `${size} messages, ${(rows[0]!.stored / 1e6).toFixed(2)} MB stored, ${runs} runs: bytes written while the ${eventCount} events stream ${spread(rows.map((row) => row.whileStreaming))} times the stored size; from Enter on ${spread(rows.map((row) => row.fromEnter))}; writes of the row ${rows.map((row) => row.writes).join(", ")} (the send's one among them); Enter to the first event, less the server's pause before it, ${spread(rows.map((row) => row.firstEventMs))} ms`,
    );
  }
});

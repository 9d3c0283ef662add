// Whole-chat saves (validate, serialise, bridge, UPDATE) through the real SQL service for chats of
// 10, 100, 1000 and 5000 messages of about 1 KB each. Prints p50/p95 latency per phase and the
// bytes each save writes: the bridge request and the stored `messages` column.
//   scripts/build data -DLUMIVOX_BUILD_APP=OFF
//   LUMIVOX_BUILD_DIR=build/data npx vitest run --config bench/data/vitest.config.ts
import { afterAll, beforeAll, expect, it } from "vitest";
import { database, openDatabase } from "@/data/database";
import { chatsInsertSchema } from "@/data/records";
import { chatsRepository } from "@/data/repository";
import { startHarness, type Harness } from "@/testing/harness";
import { benchChat } from "../bridge/chat-fixture";

const sizes = [10, 100, 1000, 5000];
const encoder = new TextEncoder();
let harness: Harness;
let bridgeBytes = 0;

beforeAll(async () => {
  harness = await startHarness();
  await openDatabase();
  // Counts the bytes of every SQL execute request the page sends.
  const send = globalThis.fetch;
  globalThis.fetch = (input, init) => {
    const headers = new Headers(init?.headers);
    if (headers.get("Lumivox-Command") === encodeURIComponent("plugin:sql|execute") && typeof init?.body === "string")
      bridgeBytes += encoder.encode(init.body).length;
    return send(input, init);
  };
});
afterAll(async () => {
  await harness.stop();
});

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]!;
}

const rows: Record<string, string | number>[] = [];

it.each(sizes)("saves a chat of %i messages", async (size) => {
  const chat = benchChat(size);
  const id = await chatsRepository.create(chat);
  const rounds = size >= 5000 ? 20 : size >= 1000 ? 40 : 100;
  const total: number[] = [];
  const validate: number[] = [];
  const serialise: number[] = [];
  let requestBytes = 0;
  for (let round = 0; round < rounds; round += 1) {
    chat.messages[size - 1]!.content += "x";
    let started = performance.now();
    const valid = chatsInsertSchema.parse(chat);
    validate.push(performance.now() - started);
    started = performance.now();
    JSON.stringify(valid.messages);
    serialise.push(performance.now() - started);
    bridgeBytes = 0;
    started = performance.now();
    await chatsRepository.update(id, chat);
    total.push(performance.now() - started);
    requestBytes = bridgeBytes;
  }
  const [stored] = await database.select<{ bytes: number }>(
    "SELECT length(CAST(messages AS BLOB)) AS bytes FROM chats WHERE id = ?",
    [id],
  );
  expect(stored?.bytes).toBeGreaterThan(size * 1000);
  rows.push({
    messages: size,
    rounds,
    "save p50 ms": Number(percentile(total, 50).toFixed(2)),
    "save p95 ms": Number(percentile(total, 95).toFixed(2)),
    "validate p50 ms": Number(percentile(validate, 50).toFixed(2)),
    "serialise p50 ms": Number(percentile(serialise, 50).toFixed(2)),
    "request bytes": requestBytes,
    "column bytes": stored?.bytes ?? 0,
  });
  await chatsRepository.delete(id);
});

it("reports", () => {
  console.table(rows);
  expect(rows).toHaveLength(sizes.length);
});

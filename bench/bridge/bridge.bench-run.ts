// The bridge through the loopback harness, each path beside a floor measured in the same run:
//  - avatar: a 5 MB JPEG from the page's call to the WebP bytes, beside decode, fit and encode
//    alone (bridge_floors, same build, same file);
//  - whole-chat saves of 5,000 messages (about 6 MB) and of 10 messages, each beside SQLite alone
//    rewriting that row of the same database file;
//  - a tiny command, beside a plain loopback request to a bare server on its own thread.
//   scripts/build bench -DCMAKE_BUILD_TYPE=Release -DLUMIVOX_BUILD_APP=OFF -DLUMIVOX_BENCH=ON
//   LUMIVOX_BUILD_DIR=build/bench npx vitest run --config bench/bridge/vitest.config.ts
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Worker } from "node:worker_threads";
import { afterAll, beforeAll, expect, it } from "vitest";
import { openDatabase } from "@/data/database";
import { chatsRepository } from "@/data/repository";
import { invoke } from "@/shell/bridge";
import { processImage } from "@/shell/image";
import { startHarness, type Harness } from "@/testing/harness";
import { medianMs } from "../timing";
import { benchChat } from "./chat-fixture";
import { bridgeFloors, floorTable } from "./floor-table";

const floors = bridgeFloors(resolve(process.env.LUMIVOX_BUILD_DIR ?? "build/bench"));
let harness: Harness;
let scratch: string;
const { rows, report } = floorTable("bridge ms");

beforeAll(async () => {
  harness = await startHarness();
  await openDatabase();
  scratch = mkdtempSync(join(tmpdir(), "lumivox-bridge-bench-"));
});
afterAll(async () => {
  await harness.stop();
  rmSync(scratch, { recursive: true, force: true });
});

it("avatar: 5 MB JPEG to WebP bytes", async () => {
  const file = join(scratch, "photo.jpg");
  execFileSync(floors.program, ["jpeg", file]);
  const jpeg = new Uint8Array(readFileSync(file));
  expect(jpeg.length).toBeGreaterThan(4_000_000);
  const bridge = await medianMs(7, () => processImage(jpeg, 1024));
  report(
    `avatar (${(jpeg.length / 1e6).toFixed(1)} MB JPEG)`,
    bridge,
    floors.measure("image", file, "1024", "7"),
    "1.3x",
  );
});

// Saves of a whole chat, each one character longer, beside SQLite alone rewriting that row of
// the same database file as often.
async function saveBesideFloor(size: number, rounds: number): Promise<{ ms: number; floorMs: number; bytes: number }> {
  const chat = benchChat(size);
  const id = await chatsRepository.create(chat);
  const ms = await medianMs(rounds, async () => {
    chat.messages[size - 1]!.content += "x";
    await chatsRepository.update(id, chat);
  });
  const text = join(scratch, "messages.json");
  writeFileSync(text, JSON.stringify(chat.messages));
  const database = join(harness.dataRoot, "data", "com.lumivox.Lumivox", "data.db");
  const floorMs = floors.measure("save", database, id, text, String(rounds));
  await chatsRepository.delete(id);
  return { ms, floorMs, bytes: readFileSync(text).length };
}

it("whole-chat save of 5,000 messages", async () => {
  const { ms, floorMs, bytes } = await saveBesideFloor(5000, 15);
  report(`save, 5,000 messages (${(bytes / 1e6).toFixed(1)} MB)`, ms, floorMs, "2x");
});

it("whole-chat save of 10 messages", async () => {
  const { ms, floorMs } = await saveBesideFloor(10, 200);
  report("save, 10 messages", ms, floorMs, "2 ms");
});

// A bare HTTP server on a thread of its own, answering every request with a tiny JSON body.
const plainServer = `
const { parentPort } = require("node:worker_threads");
const http = require("node:http");
const server = http.createServer((req, res) => {
  req.resume();
  req.on("end", () => res.writeHead(200, { "Content-Type": "application/json", "Content-Length": "4" }).end("null"));
});
server.keepAliveTimeout = 600000;
server.listen(0, "127.0.0.1", () => parentPort.postMessage(server.address().port));
parentPort.on("message", () => server.close(() => parentPort.close()));
`;

it("tiny command", async () => {
  const worker = new Worker(plainServer, { eval: true });
  const port = await new Promise<number>((done) => worker.once("message", done));
  const rounds = 3000;
  const floorMs = await medianMs(rounds, async () => {
    const response = await fetch(`http://127.0.0.1:${port}/__bridge`, {
      method: "POST",
      headers: { "Lumivox-Command": "get_display", "Content-Type": "application/json" },
      body: "{}",
    });
    await response.text();
  });
  worker.postMessage("stop");
  await new Promise((done) => worker.once("exit", done));
  const bridge = await medianMs(rounds, () => invoke("get_display"));
  report("tiny command", bridge, floorMs, "1.5x");
});

it("reports", () => {
  console.table(rows);
  for (const row of rows)
    console.log(`${row.path}: ${row["bridge ms"]} ms, ${row.ratio}x the floor, target ${row.target}`);
  expect(rows).toHaveLength(4);
});

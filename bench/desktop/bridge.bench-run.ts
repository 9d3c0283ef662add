// The bridge in the real program (WebKitGTK, the page's scheme), each path timed inside the page
// with the page's own functions and beside a floor measured in the same run:
//  - tiny command, beside a fetch of the 0.4 KB index.html from the same scheme;
//  - avatar: a 5 MB JPEG to WebP bytes, beside decode, fit and encode alone (bridge_floors);
//  - whole-chat saves of 5,000 and of 10 messages, each beside SQLite alone rewriting that row of
//    the program's own database file;
//  - the select of the 5,000-message chat with its messages as a raw part, beside the same select
//    answered as one JSON text with the messages escaped inside.
// bridge_floors comes from a benchmark build (see bench/bridge); the program from the test build.
//   LUMIVOX_BENCH_FLOORS=build/bench npx vitest run --config bench/desktop/vitest.config.ts
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import vue from "@vitejs/plugin-vue";
import { build, type Rollup } from "vite";
import { afterAll, beforeAll, expect, it } from "vitest";
import { removeFolders, startProgram, type Program } from "../../tests/desktop/kit";
import { bridgeFloors, floorTable } from "../bridge/floor-table";
import { median } from "../timing";

const floors = bridgeFloors(resolve(process.env.LUMIVOX_BENCH_FLOORS ?? "build/bench"));
let program: Program;
let scratch: string;
const { rows, report } = floorTable("program ms");

async function bundledEntry(): Promise<string> {
  const output = (await build({
    configFile: false,
    logLevel: "silent",
    plugins: [vue()],
    resolve: { alias: { "@": fileURLToPath(new URL("../../page", import.meta.url)) } },
    build: {
      write: false,
      target: "es2022",
      rollupOptions: {
        input: fileURLToPath(new URL("./entry.ts", import.meta.url)),
        output: { format: "iife", inlineDynamicImports: true },
      },
    },
  })) as Rollup.RollupOutput | Rollup.RollupOutput[];
  const result = Array.isArray(output) ? output[0]! : output;
  const chunk = result.output.find((item): item is Rollup.OutputChunk => item.type === "chunk" && item.isEntry);
  if (!chunk) throw new Error("the bench entry has no chunk");
  return chunk.code;
}

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), "lumivox-desktop-bench-"));
  program = await startProgram();
  const code = await bundledEntry();
  // Run as a script of the driver: the page's content policy refuses scripts from blob URLs.
  await program.driver.executeScript(code);
});
afterAll(async () => {
  await program?.stop();
  if (program) removeFolders(program.folders);
  rmSync(scratch, { recursive: true, force: true });
});

it("tiny command", async () => {
  const { bridge, floor: fetchMs } = await program.driver.executeScript<{ bridge: number; floor: number }>(
    "return window.bridgeBench.tiny(arguments[0]);",
    1000,
  );
  report("tiny command", bridge, fetchMs, "1.2x");
});

it("avatar: 5 MB JPEG to WebP bytes", async () => {
  const file = join(scratch, "photo.jpg");
  execFileSync(floors.program, ["jpeg", file]);
  const jpeg = readFileSync(file);
  const ms = await program.driver.executeScript<number>(
    "return window.bridgeBench.avatar(arguments[0], arguments[1]);",
    jpeg.toString("base64"),
    7,
  );
  report(`avatar (${(jpeg.length / 1e6).toFixed(1)} MB JPEG)`, ms, floors.measure("image", file, "1024", "7"), "1.3x");
});

// Saves of a whole chat in the page, each one character longer, beside SQLite alone rewriting
// that row of the program's database file as often. Both commit through the journal with its
// fsyncs, the floor's share of every save. They take turns in blocks, so that both see the same
// load of the disk; each side's figure is the median of its block medians.
async function saveBesideFloor(
  size: number,
  rounds: number,
  blocks = 5,
): Promise<{ ms: number; floorMs: number; bytes: number; id: string }> {
  const times: number[] = [];
  const floorTimes: number[] = [];
  let saved = { ms: 0, id: "", messages: "" };
  for (let block = 0; block < blocks; block += 1) {
    saved = await program.driver.executeScript<{ ms: number; id: string; messages: string }>(
      "return window.bridgeBench.save(arguments[0], arguments[1]);",
      size,
      Math.ceil(rounds / blocks),
    );
    const text = join(scratch, "messages.json");
    writeFileSync(text, saved.messages);
    times.push(saved.ms);
    floorTimes.push(
      floors.measure("save", program.dataFile("data.db"), saved.id, text, String(Math.ceil(rounds / blocks))),
    );
  }
  return { ms: median(times), floorMs: median(floorTimes), bytes: Buffer.byteLength(saved.messages), id: saved.id };
}

it("whole-chat saves", async () => {
  const long = await saveBesideFloor(5000, 15, 3);
  report(`save, 5,000 messages (${(long.bytes / 1e6).toFixed(1)} MB)`, long.ms, long.floorMs, "2x");
  const short = await saveBesideFloor(10, 100);
  report("save, 10 messages", short.ms, short.floorMs, "2x");
  // The JSON answer escapes the messages into the answer as every select did before parts.
  const read = await program.driver.executeScript<{ parts: number; json: number }>(
    "return window.bridgeBench.select(arguments[0], arguments[1]);",
    long.id,
    7,
  );
  report("select, 5,000 messages, text as a part", read.parts, read.json, "-");
});

it("reports", () => {
  console.table(rows);
  expect(rows).toHaveLength(5);
});

// A process killed while a reply streams into a long chat: the chat must open afterwards with
// everything that was saved before the kill.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it, vi } from "vitest";
import { database, openDatabase } from "@/data/database";
import { chatsRepository } from "@/data/repository";
import { startHarness, type Harness } from "@/testing/harness";
import { contentChunk } from "../../tools/fake-openai/server";
import { createChatSession } from "./chat-session";
import { defaultSummaryOptions } from "@/data/summary-options";
import { useFakeOpenAI } from "./testing/fixture";
import { chatMessage, makeChat } from "./testing/session-fixtures";

const server = useFakeOpenAI();
const dataRoot = mkdtempSync(join(tmpdir(), "lumivox-kill-"));
const journal = join(dataRoot, "data/com.lumivox.Lumivox/data.db-journal");
let harness: Harness | undefined;
afterAll(async () => {
  await harness?.stop();
  rmSync(dataRoot, { recursive: true, force: true });
});

const filler = "The rain kept falling on the old harbour while the lanterns swung in the wind. ".repeat(12);

/** Resolves at the first moment a write is under way: its rollback journal exists. */
async function writeUnderWay(): Promise<void> {
  while (!existsSync(journal)) await new Promise((resolve) => setImmediate(resolve));
}

it("opens the long chat after a kill in the middle of a save, with everything saved before it", async () => {
  harness = await startHarness({ dataRoot });
  await openDatabase();
  const { chatId, presetId } = await makeChat({
    characters: ["Bob"],
    serverUrl: server.url,
    messages: (ids) =>
      Array.from({ length: 3000 }, (_, n) => chatMessage(n % 2 ? ids.Bob! : ids.Uma!, `${n}: ${filler}`)),
  });
  const session = await createChatSession(chatId, presetId, {
    template: undefined,
    summarization: { ...defaultSummaryOptions },
  });
  const events = Array.from({ length: 200 }, (_, n) => contentChunk(`w${n} `));
  server.enqueue({ kind: "stream", events, intervalMs: 20, hold: true });
  const reply = session.processMessage("Go");
  reply.catch(() => undefined);

  // A save of the reply has ended: the stored chat holds some of its text.
  let saved = "";
  await vi.waitFor(
    async () => {
      saved = (await chatsRepository.get(chatId)).messages.at(-1)!.content;
      expect(saved).toMatch(/^w0/);
    },
    { timeout: 30000, interval: 50 },
  );
  await writeUnderWay();
  await harness.kill();
  const shown = session.chat.messages.at(-1)!.content;
  session.stopGeneration();
  await reply.catch(() => undefined);

  harness = await startHarness({ dataRoot });
  await openDatabase();
  expect(await database.select("PRAGMA integrity_check")).toEqual([{ integrity_check: "ok" }]);
  const reopened = await chatsRepository.get(chatId);
  expect(reopened.messages).toHaveLength(3002);
  expect(reopened.messages.at(-2)!.content).toBe("Go");
  const last = reopened.messages.at(-1)!.content;
  expect(last.startsWith(saved)).toBe(true);
  expect(shown.startsWith(last)).toBe(true);
}, 120000);

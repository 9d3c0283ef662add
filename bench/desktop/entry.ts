// Loaded into the real program's page by the desktop bridge benchmark: the page's own bridge
// functions, timed inside the page, so the figures hold the web view's fetch and the scheme.
import { openDatabase } from "@/data/database";
import { chatsRepository } from "@/data/repository";
import { invoke } from "@/shell/bridge";
import { processImage } from "@/shell/image";
import { benchChat } from "../bridge/chat-fixture";
import { median, medianMs } from "../timing";

// The web view's clock counts whole milliseconds: small calls are timed as a mean over many.
async function meanMs(rounds: number, run: () => Promise<unknown>): Promise<number> {
  await run();
  const started = performance.now();
  for (let round = 0; round < rounds; round += 1) await run();
  return (performance.now() - started) / rounds;
}

const bench = {
  /**
   * A tiny command, and a fetch of the page's 0.4 KB index.html from the same scheme. They take
   * turns in blocks, so that both see the same load; each is the median of its block means.
   */
  async tiny(rounds: number, blocks = 10): Promise<{ bridge: number; floor: number }> {
    const floors: number[] = [];
    const bridges: number[] = [];
    for (let block = 0; block < blocks; block += 1) {
      floors.push(await meanMs(rounds / blocks, async () => (await fetch("/index.html")).arrayBuffer()));
      bridges.push(await meanMs(rounds / blocks, () => invoke("get_display")));
    }
    return { bridge: median(bridges), floor: median(floors) };
  },
  async avatar(base64: string, rounds: number): Promise<number> {
    const jpeg = Uint8Array.from(atob(base64), (char) => char.charCodeAt(0));
    return medianMs(rounds, () => processImage(jpeg, 1024));
  },
  /** Saves of a whole chat; answers the chat's id and its stored messages for the floor. */
  async save(size: number, rounds: number): Promise<{ ms: number; id: string; messages: string }> {
    await openDatabase();
    const chat = benchChat(size);
    const id = await chatsRepository.create(chat);
    const ms = await medianMs(rounds, async () => {
      chat.messages[size - 1]!.content += "x";
      await chatsRepository.update(id, chat);
    });
    return { ms, id, messages: JSON.stringify(chat.messages) };
  },
  /**
   * Reads a chat's row as the page does, its messages coming as a raw part, and as one JSON
   * answer with the text escaped inside, which a caller not taking parts gets.
   */
  async select(id: string, rounds: number): Promise<{ parts: number; json: number }> {
    const query = "SELECT * FROM chats WHERE id = ?";
    const parts = await medianMs(rounds, () =>
      invoke("plugin:sql|select", { db: "sqlite:data.db", query, values: [id] }),
    );
    const json = await medianMs(rounds, async () => {
      const response = await fetch("/__bridge", {
        method: "POST",
        headers: { "Lumivox-Command": encodeURIComponent("plugin:sql|select"), "Content-Type": "application/json" },
        body: JSON.stringify({ db: "sqlite:data.db", query, values: [id] }),
      });
      return JSON.parse(await response.text()) as unknown;
    });
    return { parts, json };
  },
};

declare global {
  interface Window {
    bridgeBench?: typeof bench;
  }
}

window.bridgeBench = bench;

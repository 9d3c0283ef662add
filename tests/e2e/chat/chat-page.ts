// Shared by the chat screens' browser tests: a page on the harness with the chat fixture loaded,
// a fake model server, and chats opened on their screens.
import { fileURLToPath, URL } from "node:url";
import type { Locator, Page } from "playwright-core";
import { startFakeOpenAI, type FakeOpenAI } from "../../../tools/fake-openai/server";
import { openSession, type Session } from "../browser";
import { loadFixture } from "../frame/fixture/build";
import { load, push, setStoreField } from "../frame/library";
import type { MessageSpec } from "./fixture-entry";

export const chatFixtureEntry = fileURLToPath(new URL("./fixture-entry.ts", import.meta.url));

/** A page on the harness with only the chat fixture loaded, for the formatter's tests. */
export async function openFixturePage(): Promise<Session> {
  const session = await openSession({ path: "/about" });
  await load(session, "/about");
  await loadFixture(session.page, session.harness.url, chatFixtureEntry, "chatFixture");
  return session;
}

export interface ChatPage {
  session: Session;
  page: Page;
  server: FakeOpenAI;
  /** A role-play chat made through the record stores and opened on its screen. */
  openRoleplay(
    characters: string[],
    messages?: MessageSpec[],
  ): Promise<{ chatId: string; ids: Record<string, string> }>;
  input(): Locator;
  /** Types into the input box; "\n" is typed as Shift+Enter. */
  type(text: string): Promise<void>;
  cards(): Locator;
  close(): Promise<void>;
}

export async function openChatPage(): Promise<ChatPage> {
  const session = await openSession({ path: "/about", modelServers: true, height: 800 });
  const server = await startFakeOpenAI();
  const { page } = session;
  await load(session, "/about");
  await loadFixture(page, session.harness.url, chatFixtureEntry, "chatFixture");

  const show = async (chatId: string, path: string, presetId: string) => {
    await setStoreField(page, "settings", "preset", presetId);
    await push(page, path);
    // The screen of the chat before leaves first.
    await page.locator(`[data-chat-screen][data-chat-id="${chatId}"]`).waitFor();
    await page.waitForFunction(() => document.querySelectorAll("[data-chat-screen]").length === 1);
  };
  const input = () => page.locator("[data-chat-input]");
  return {
    session,
    page,
    server,
    async openRoleplay(characters, messages = []) {
      const made = await page.evaluate((spec) => window.chatFixture!.roleplayChat(spec), {
        characters,
        messages,
        serverUrl: server.url,
      });
      await show(made.chatId, `/chat/${made.chatId}`, made.presetId);
      return made;
    },
    input,
    async type(text) {
      await input().click();
      const lines = text.split("\n");
      for (const [index, line] of lines.entries()) {
        if (index > 0) await page.keyboard.press("Shift+Enter");
        await page.keyboard.type(line);
      }
    },
    cards: () => page.locator("[data-message-card]"),
    async close() {
      server.release();
      await session.close();
      await server.stop();
    },
  };
}

// The instruct chat screen in Chromium against the harness and a fake model server.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { contentChunk, reasoningChunk } from "../../../tools/fake-openai/server";
import { openChatPage, type ChatPage } from "./chat-page";

describe("the instruct chat screen", () => {
  let chat: ChatPage;
  beforeAll(async () => {
    chat = await openChatPage();
  });
  afterAll(async () => {
    await chat?.close();
  });

  const stored = (chatId: string) => chat.page.evaluate((id) => window.chatFixture!.readInstructChat(id), chatId);
  const dialog = () => chat.page.locator("[data-system-prompt-dialog]");
  const field = () => dialog().locator("textarea");
  const texts = () => chat.page.locator("[data-message-card] .messageText").allInnerTexts();

  it("edits the system prompt: Cancel and Escape save nothing, Save stores the text as typed, the empty text included", async () => {
    const { chatId } = await chat.openInstruct({ systemPrompt: "Be brief." });
    await chat.page.locator('button[title="Edit system prompt"]').click();
    await expect.poll(() => dialog().evaluate((element: HTMLDialogElement) => element.open)).toBe(true);
    expect(await field().inputValue()).toBe("Be brief.");
    await field().fill("Changed");
    await dialog().locator('button[title="Cancel"]').click();
    await chat.page.locator('button[title="Edit system prompt"]').click();
    expect(await field().inputValue()).toBe("Be brief.");
    await field().fill(" Be kind. ");
    await chat.page.keyboard.press("Escape");
    expect((await stored(chatId)).systemPrompt).toBe("Be brief.");
    await chat.page.locator('button[title="Edit system prompt"]').click();
    await field().fill(" Be kind. ");
    await dialog().locator('button[title="Save system prompt"]').click();
    await expect.poll(() => dialog().evaluate((element: HTMLDialogElement) => element.open)).toBe(false);
    expect((await stored(chatId)).systemPrompt).toBe(" Be kind. ");
    await chat.page.locator('button[title="Edit system prompt"]').click();
    await field().fill("");
    await dialog().locator('button[title="Save system prompt"]').click();
    await expect.poll(async () => (await stored(chatId)).systemPrompt).toBe("");
  });

  it("sends, streams with reasoning and stops with the partial text kept", async () => {
    const { chatId } = await chat.openInstruct();
    const before = chat.server.requests.length;
    chat.server.enqueue({
      kind: "stream",
      events: [reasoningChunk("Thinking it over"), contentChunk("Part")],
      hold: true,
    });
    await chat.type("Question?");
    await chat.page.keyboard.press("Enter");
    await expect.poll(texts).toEqual(["Question?", "Part"]);
    expect(await chat.page.locator("[data-speaker]").allInnerTexts()).toEqual(["You", "Assistant"]);
    const toggle = chat.page.locator("[data-reasoning-toggle]");
    expect(await toggle.getAttribute("title")).toBe("Show reasoning");
    await toggle.click();
    expect(await toggle.getAttribute("title")).toBe("Hide reasoning");
    expect(await chat.page.locator('button[title="Edit Message"]').last().isDisabled()).toBe(true);
    await chat.page.locator('button[title="Stop generation"]').click();
    await chat.server.requests[before]!.closedByClient;
    await chat.page.locator('button[title="Send message"]').waitFor();
    await expect.poll(async () => (await stored(chatId)).messages.at(-1)?.content).toBe("Part");
    expect(await chat.page.locator("[data-swipe-bar]").count()).toBe(1);
  });
});

// The role-play chat screen in Chromium against the harness and a fake model server.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { contentChunk, textStream } from "../../../tools/fake-openai/server";
import { push } from "../frame/library";
import { openChatPage, type ChatPage } from "./chat-page";

describe("the role-play chat screen", () => {
  let chat: ChatPage;
  beforeAll(async () => {
    chat = await openChatPage();
  });
  afterAll(async () => {
    await chat?.close();
  });
  afterEach(() => chat.server.release());

  const stored = (chatId: string) => chat.page.evaluate((id) => window.chatFixture!.readChat(id), chatId);
  const toasts = () => chat.page.locator("[data-testid=toasts] [role=alert]").allInnerTexts();
  const texts = () => chat.page.locator("[data-message-card] .messageText").allInnerTexts();

  it("ends the reply when the screen is left and keeps what arrived", async () => {
    const { chatId } = await chat.openRoleplay(["Ann"]);
    const before = chat.server.requests.length;
    chat.server.enqueue({ kind: "stream", events: [contentChunk("Half a reply")], hold: true });
    await chat.type("Go");
    await chat.page.keyboard.press("Enter");
    await expect.poll(texts).toEqual(["Go", "Half a reply"]);
    await push(chat.page, "/about");
    await chat.server.requests[before]!.closedByClient;
    await expect.poll(async () => (await stored(chatId)).messages.at(-1)?.content).toBe("Half a reply");
  });

  it("keeps the unsent text across a reload, line breaks and blanks included, and removes it at send", async () => {
    const { chatId } = await chat.openRoleplay(["Ann"]);
    await chat.type("  two\nlines ");
    const key = `chat-draft-${chatId}`;
    expect(await chat.page.evaluate((k) => localStorage.getItem(k), key)).toBe("  two\nlines ");
    await chat.reload();
    expect(await chat.input().innerText()).toBe("  two\nlines ");
    chat.server.enqueue(textStream(["Fine"]));
    await chat.input().click();
    await chat.page.keyboard.press("Enter");
    await expect.poll(texts).toEqual(["two\nlines", "Fine"]);
    expect(await chat.page.evaluate((k) => localStorage.getItem(k), key)).toBeNull();
  });

  it.each([
    [100, true],
    [102, false],
  ])("follows new text when %i px from the bottom: %s", async (distance, follows) => {
    const long = "A long line of text that fills the card.\n".repeat(12);
    await chat.openRoleplay(
      ["Ann"],
      Array.from({ length: 12 }, (_, index) => ({ by: index % 2 ? "Uma" : "Ann", content: `${index}: ${long}` })),
    );
    const list = chat.page.locator("[data-message-list]");
    await list.evaluate((element, distance) => {
      element.scrollTop = element.scrollHeight - element.clientHeight - distance;
    }, distance);
    await chat.page.waitForFunction(() => true);
    const before = await list.evaluate((element) => element.scrollTop);
    await chat.type("/send one more line");
    await chat.page.keyboard.press("Escape");
    await chat.page.keyboard.press("Enter");
    await expect.poll(async () => (await texts()).at(-1)).toBe("one more line");
    // The list follows from its resize observer, which runs with the next frame after the text.
    await chat.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const after = await list.evaluate((element) => ({
      top: element.scrollTop,
      fromEnd: element.scrollHeight - element.clientHeight - element.scrollTop,
    }));
    if (follows) expect(after.fromEnd).toBeLessThanOrEqual(1);
    else expect(after.top).toBe(before);
  });

  it("copies exactly the code of a code block and reads Copied for two seconds", async () => {
    await chat.page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await chat.openRoleplay(["Ann"], [{ by: "Ann", content: 'See:\n\n```ts\nconst a = "b";\n```' }]);
    const copy = chat.page.locator(".copy-code-btn");
    await copy.click();
    expect(await copy.innerText()).toBe("Copied");
    expect(await chat.page.evaluate(() => navigator.clipboard.readText())).toBe('const a = "b";\n');
    await expect.poll(() => copy.innerText(), { timeout: 3000 }).toBe("Copy");
  });

  it("opens outside links with the system opener and never navigates the page", async () => {
    await chat.openRoleplay(["Ann"], [{ by: "Ann", content: "[site](https://example.com/x) and [local](/about)" }]);
    const url = chat.page.url();
    await chat.page.locator(".messageText a", { hasText: "local" }).click();
    await chat.page.locator(".messageText a", { hasText: "site" }).click();
    expect(chat.page.url()).toBe(url);
    await expect.poll(toasts).toEqual([]);
  });

  it("reports Summarize with nothing to summarize as complete", async () => {
    await chat.openRoleplay(["Ann"], [{ by: "Ann", content: "Only one" }]);
    const summarize = chat.page.locator("[data-summarize]");
    expect(await summarize.innerText()).toBe("Summarize (0)");
    await summarize.click();
    await expect.poll(toasts).toContain("Chat summarization complete");
  });

  it("shows Chat not found and an empty screen for a chat that does not exist", async () => {
    await chat.openRoleplay(["Ann"]);
    await push(chat.page, "/chat/missing-chat");
    await expect.poll(toasts).toContain("Chat not found");
    await expect.poll(() => chat.page.locator("main *").count()).toBe(0);
  });

  it("keeps a long chat's rendered cards few while finding far back, scrolling and sending", async () => {
    const found = new Map([
      [3, "an old needle"],
      [1000, "a middle needle"],
    ]);
    await chat.openRoleplay(
      ["Ann"],
      Array.from({ length: 2000 }, (_, index) => ({ by: "Ann", content: found.get(index) ?? `message ${index}` })),
    );
    const list = chat.page.locator("[data-message-list]");
    const fewCards = async () => expect(await chat.cards().count()).toBeLessThan(80);
    await expect.poll(async () => (await texts()).at(-1)).toBe("message 1999");
    await fewCards();
    const opened = await chat.cards().count();
    await list.evaluate((element) => (element.scrollTop = 0));
    await expect.poll(() => chat.cards().count()).toBeGreaterThan(opened);

    await chat.page.keyboard.press("Control+f");
    await chat.page.keyboard.type("needle");
    const counter = chat.page.locator("[data-find-counter]");
    const ringed = () => chat.page.locator(".ring-2 .messageText").allInnerTexts();
    await expect.poll(() => counter.innerText()).toBe("1 / 2");
    await expect.poll(ringed).toEqual(["an old needle"]);
    await fewCards();
    await chat.page.keyboard.press("Enter");
    await expect.poll(ringed).toEqual(["a middle needle"]);
    await fewCards();
    const aroundMatch = await chat.cards().count();
    await list.evaluate((element) => (element.scrollTop = element.scrollHeight));
    await expect.poll(() => chat.cards().count()).toBeGreaterThan(aroundMatch);
    expect((await texts()).at(-1)).not.toBe("message 1999");

    await chat.page.keyboard.press("Escape");
    await chat.type("/send back at the end");
    await chat.page.keyboard.press("Escape");
    await chat.page.keyboard.press("Enter");
    await expect.poll(async () => (await texts()).slice(-2)).toEqual(["message 1999", "back at the end"]);
    await expect
      .poll(() => list.evaluate((element) => element.scrollHeight - element.clientHeight - element.scrollTop))
      .toBeLessThanOrEqual(1);
    await fewCards();
  });

  it("returns the find to the first match at each streamed event", async () => {
    await chat.openRoleplay(
      ["Ann"],
      ["apple one", "apple two"].map((content) => ({ by: "Ann", content })),
    );
    await chat.page.keyboard.press("Control+f");
    await chat.page.keyboard.type("apple");
    const counter = chat.page.locator("[data-find-counter]");
    await expect.poll(() => counter.innerText()).toBe("1 / 2");
    chat.server.enqueue({
      kind: "stream",
      intervalMs: 1500,
      events: [contentChunk("x"), contentChunk("y"), "[DONE]"],
    });
    await chat.type("go");
    await chat.page.keyboard.press("Enter");
    await expect.poll(async () => (await texts()).at(-1), { timeout: 5000 }).toBe("x");
    await chat.page.locator('input[placeholder="Find in chat..."]').press("Enter");
    await expect.poll(() => counter.innerText()).toBe("2 / 2");
    await expect.poll(async () => (await texts()).at(-1), { timeout: 5000 }).toBe("xy");
    await expect.poll(() => counter.innerText()).toBe("1 / 2");
  });
});

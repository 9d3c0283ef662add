// The role-play chat screen in Chromium against the harness and a fake model server: what the real
// program cannot show, outside links handed to the harness's opener and a chat of 2,000 messages.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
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

  const toasts = () => chat.page.locator("[data-testid=toasts] [role=alert]").allInnerTexts();
  const texts = () => chat.page.locator("[data-message-card] .messageText").allInnerTexts();

  it("opens outside links with the system opener and never navigates the page", async () => {
    await chat.openRoleplay(["Ann"], [{ by: "Ann", content: "[site](https://example.com/x) and [local](/about)" }]);
    const url = chat.page.url();
    await chat.page.locator(".messageText a", { hasText: "local" }).click();
    await chat.page.locator(".messageText a", { hasText: "site" }).click();
    expect(chat.page.url()).toBe(url);
    await expect.poll(toasts).toEqual([]);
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
});

// The role-play chat screen in Chromium against the harness and a fake model server.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { contentChunk, reasoningChunk, textStream } from "../../../tools/fake-openai/server";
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
  const button = (title: string) => chat.page.locator(`button[title="${title}"]`);
  const toasts = () => chat.page.locator("[data-testid=toasts] [role=alert]").allInnerTexts();
  const texts = () => chat.page.locator("[data-message-card] .messageText").allInnerTexts();

  it("streams a reply with reasoning: Thinking... first, then Show Thinking with the reasoning on demand", async () => {
    const { chatId } = await chat.openRoleplay(["Ann"]);
    const before = chat.server.requests.length;
    chat.server.enqueue({
      kind: "stream",
      intervalMs: 300,
      events: [
        reasoningChunk("Weighing "),
        reasoningChunk("the options"),
        contentChunk("Hello "),
        contentChunk("**there**"),
        "[DONE]",
      ],
    });
    await chat.type("Hi Ann");
    await chat.page.keyboard.press("Enter");
    const toggle = chat.page.locator("[data-reasoning-toggle]");
    await expect.poll(() => toggle.innerText().catch(() => "")).toBe("Thinking...");
    expect(await button("Stop").count()).toBe(1);
    await expect.poll(() => toggle.innerText()).toBe("Show Thinking");
    await button("Send").waitFor();
    expect(await texts()).toEqual(["Hi Ann", "Hello there"]);
    expect(await chat.page.locator("[data-message-card] strong").innerText()).toBe("there");
    await toggle.click();
    expect(await chat.page.locator("[data-reasoning]").innerText()).toBe("Weighing the options");
    expect((await stored(chatId)).messages.map((message) => message.content)).toEqual(["Hi Ann", "Hello **there**"]);
    expect(chat.server.requests.length).toBe(before + 1);
    expect(await chat.page.evaluate((id) => localStorage.getItem(`chat-draft-${id}`), chatId)).toBeNull();
  });

  it("keeps the partial text at Stop", async () => {
    const { chatId } = await chat.openRoleplay(["Ann"]);
    const before = chat.server.requests.length;
    chat.server.enqueue({ kind: "stream", events: [contentChunk("Partial words")], hold: true });
    await chat.type("Go");
    await chat.page.keyboard.press("Enter");
    await expect.poll(texts).toEqual(["Go", "Partial words"]);
    await button("Stop").click();
    await chat.server.requests[before]!.closedByClient;
    await button("Send").waitFor();
    await expect.poll(async () => (await stored(chatId)).messages.at(-1)?.content).toBe("Partial words");
  });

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

  it("puts a refused text back into the input box and its draft, with the failure shown", async () => {
    const { chatId } = await chat.openRoleplay(["Ann"]);
    chat.server.enqueue({ kind: "stream", events: [contentChunk("Busy")], hold: true });
    await chat.type("first");
    await chat.page.keyboard.press("Enter");
    await expect.poll(texts).toEqual(["first", "Busy"]);
    await chat.type("second  line");
    await chat.page.keyboard.press("Enter");
    await expect.poll(toasts).toContain("Message already in progress");
    expect(await chat.input().innerText()).toBe("second  line");
    expect(await chat.page.evaluate((id) => localStorage.getItem(`chat-draft-${id}`), chatId)).toBe("second  line");
    await button("Stop").click();
    await chat.input().click();
    await chat.page.keyboard.press("Control+A");
    await chat.page.keyboard.type("/send");
    await chat.page.keyboard.press("Escape");
    await chat.page.keyboard.press("End");
    await chat.page.keyboard.press("Enter");
    await chat.page.keyboard.press("Enter");
    await expect.poll(toasts).toContain("Cannot send an empty message");
    expect(await chat.input().innerText()).toBe("/send ");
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

  it("moves between, deletes and makes swipes of the newest message", async () => {
    const { chatId } = await chat.openRoleplay(
      ["Ann"],
      [
        { by: "Uma", content: "Hi" },
        {
          by: "Ann",
          content: "B",
          extra: {
            activeIndex: 1,
            alternatives: [
              { content: "A", reasoning: "" },
              { content: "C", reasoning: "" },
            ],
          },
        },
      ],
    );
    const counter = chat.page.locator("[data-swipe-counter]");
    expect(await counter.innerText()).toBe("2 / 3");
    expect(await chat.page.locator("[data-swipe-bar]").count()).toBe(1);
    await button("Previous swipe").click();
    await expect.poll(() => counter.innerText()).toBe("1 / 3");
    expect((await texts()).at(-1)).toBe("A");
    expect(await button("Previous swipe").count()).toBe(0);
    await button("Next swipe").click();
    await button("Next swipe").click();
    await expect.poll(() => counter.innerText()).toBe("3 / 3");
    expect(await button("Next swipe").count()).toBe(0);
    await button("Delete this swipe").click();
    await expect.poll(() => counter.innerText()).toBe("2 / 2");
    expect((await texts()).at(-1)).toBe("B");
    chat.server.enqueue(textStream(["D"]));
    await button("Regenerate Message").click();
    await expect.poll(() => counter.innerText()).toBe("3 / 3");
    await expect.poll(async () => (await texts()).at(-1)).toBe("D");
    await expect
      .poll(async () => {
        const last = (await stored(chatId)).messages.at(-1)!;
        return [last.content, last.alternatives.map((version) => version.content)];
      })
      .toEqual(["D", ["A", "B"]]);
  });

  it("edits with Ctrl+Enter, leaves with Escape and Cancel Edit, and deletes without asking", async () => {
    const { chatId } = await chat.openRoleplay(
      ["Ann"],
      [
        { by: "Ann", content: "Original" },
        { by: "Uma", content: "Second" },
      ],
    );
    const first = chat.cards().first();
    await first.locator('button[title="Edit Message"]').click();
    const box = first.locator("[data-edit-box]");
    await expect.poll(() => box.evaluate((element) => element === document.activeElement)).toBe(true);
    await chat.page.keyboard.type(" text");
    await chat.page.keyboard.press("Escape");
    expect(await first.locator("[data-edit-box]").count()).toBe(0);
    expect((await texts())[0]).toBe("Original");
    await first.locator('button[title="Edit Message"]').click();
    await chat.page.keyboard.type(" thing");
    await first.locator('button[title="Cancel Edit"]').click();
    expect((await texts())[0]).toBe("Original");
    await first.locator('button[title="Edit Message"]').click();
    await chat.page.keyboard.press("Enter");
    await chat.page.keyboard.type("changed ");
    await chat.page.keyboard.press("Control+Enter");
    await expect.poll(async () => (await texts())[0]).toBe("Original\nchanged");
    expect((await stored(chatId)).messages[0]!.content).toBe("Original\nchanged ");
    await chat.cards().last().locator('button[title="Delete Message"]').click();
    await expect.poll(texts).toEqual(["Original\nchanged"]);
    expect((await stored(chatId)).messages).toHaveLength(1);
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

  it("lists and completes commands and characters with the keys", async () => {
    await chat.openRoleplay(["Alma", "Bert", "Calvin"]);
    await chat.type("/re");
    const entries = () => chat.page.locator("[data-picker] li").allInnerTexts();
    await expect.poll(entries).toHaveLength(3);
    expect((await entries()).map((text) => text.split("\n")[0])).toEqual(["/reply", "/reply-as", "/regen"]);
    await chat.page.keyboard.press("ArrowUp");
    await chat.page.keyboard.press("ArrowDown");
    await chat.page.keyboard.press("ArrowDown");
    expect(await chat.page.locator("[data-picker] .menu-active").innerText()).toContain("/reply-as");
    await chat.page.keyboard.press("Enter");
    await expect.poll(() => chat.input().innerText()).toBe("/reply-as ");
    await expect.poll(() => chat.page.locator("[data-picker=characters] li").count()).toBe(3);
    await chat.page.keyboard.type("AL");
    await expect.poll(entries).toEqual(["Alma\nCharacter", "Calvin\nCharacter"]);
    await chat.page.keyboard.press("Escape");
    await chat.page.keyboard.press("ArrowDown");
    await chat.page.keyboard.press("Enter");
    await expect.poll(() => chat.input().innerText()).toBe("/reply-as Calvin ");
    await expect.poll(() => chat.page.locator("[data-picker]").count()).toBe(0);
    await expect.poll(() => chat.input().evaluate((element) => element === document.activeElement)).toBe(true);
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

  it("counts find matches, moves between them and says No results", async () => {
    await chat.openRoleplay(
      ["Ann"],
      ["apple pie", "nothing", "APPLE tart", "Apple"].map((content) => ({ by: "Ann", content })),
    );
    await chat.page.keyboard.press("Control+f");
    const field = chat.page.locator('input[placeholder="Find in chat..."]');
    await expect.poll(() => field.evaluate((element) => element === document.activeElement)).toBe(true);
    await chat.page.keyboard.type("apple");
    const counter = chat.page.locator("[data-find-counter]");
    await expect.poll(() => counter.innerText()).toBe("1 / 3");
    const ringed = () => chat.page.locator(".ring-2 .messageText").allInnerTexts();
    expect(await ringed()).toEqual(["apple pie"]);
    await chat.page.keyboard.press("Enter");
    await expect.poll(() => counter.innerText()).toBe("2 / 3");
    expect(await ringed()).toEqual(["APPLE tart"]);
    await chat.page.keyboard.press("Shift+Enter");
    await chat.page.keyboard.press("Shift+Enter");
    await expect.poll(() => counter.innerText()).toBe("3 / 3");
    await field.fill("   ");
    await expect.poll(() => counter.innerText()).toBe("No results");
    await chat.page.keyboard.press("Escape");
    expect(await chat.page.locator("[data-find-bar]").count()).toBe(0);
    expect(await ringed()).toEqual([]);
  });
});

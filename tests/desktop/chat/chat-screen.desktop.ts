// The role-play chat screen in the real program: sending, a streamed reply with reasoning, Stop,
// a refused text, swipes, editing a message and the command picker.
import type { WebElement } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { contentChunk, reasoningChunk, textStream } from "../../../tools/fake-openai/server";
import {
  byCss,
  click,
  Key,
  open,
  press,
  readDatabase,
  removeFolders,
  runSql,
  screenshot,
  startProgram,
  steady,
  waitForValue,
  waitUntil,
  type Program,
} from "../kit";

const chatId = "desktop-chat";

describe("the role-play chat screen", () => {
  let program: Program;
  beforeAll(async () => {
    program = await startProgram({ path: "/about", modelServer: true });
    const { driver } = program;
    await runSql(driver, [
      [
        "INSERT INTO characters (id, last_update, name, definition, greetings, tagline) VALUES ('c-ann', 1, 'Ann', 'Ann is kind.', '[]', 'A kind guide'), ('c-uma', 1, 'Uma', 'Uma asks.', '[]', '')",
      ],
      [
        "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model) VALUES ('p-fake', 1, 'Fake', 'openai-compatible', ?, 'fake-model')",
        [program.modelServer!.url],
      ],
      [
        "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens) VALUES (?, 1, 'Desk', 'c-uma', '[\"c-ann\",\"c-uma\"]', '[]', 1, '[]', 0, 0)",
        [chatId],
      ],
    ]);
    await driver.executeScript(
      "localStorage.setItem('settings', JSON.stringify({ theme: 'cyber', preset: 'p-fake' }))",
    );
    await open(driver, `/chat/${chatId}`);
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  const input = () => byCss(program.driver, "[data-chat-input]");
  const texts = () =>
    program.driver.executeScript<string[]>(
      "return [...document.querySelectorAll('[data-message-card] .messageText:not([data-edit-box])')].map((e) => e.innerText.trim())",
    );
  // Keys go to the focused input box as a person types them.
  const typeInInput = async (...keys: string[]) => {
    await program.driver.executeScript((await input()) && "document.querySelector('[data-chat-input]').focus()");
    await program.driver
      .actions()
      .sendKeys(...keys)
      .perform();
  };
  const send = (text: string) => typeInInput(text, Key.ENTER);
  // A reply is over, saved included, once the Send button is back in place of Stop.
  const idle = () => byCss(program.driver, 'button[title="Send"]', { timeoutMs: 30000 });
  const waitForTexts = (expected: string[]) =>
    waitForValue(texts, (shown) => JSON.stringify(shown) === JSON.stringify(expected), { what: "the messages" });
  const innerText = async (selector: string) => (await byCss(program.driver, selector)).getText();

  it("sends and streams a reply with reasoning: Thinking..., then Show Thinking", async () => {
    program.modelServer!.enqueue({
      kind: "stream",
      intervalMs: 400,
      events: [
        reasoningChunk("Ann weighs "),
        ...Array.from({ length: 5 }, () => reasoningChunk("")),
        reasoningChunk("her words."),
        contentChunk('She says "welcome" '),
        contentChunk("and *smiles*."),
        "[DONE]",
      ],
    });
    await send("Hello Ann");
    await waitForValue(
      () => innerText("[data-reasoning-toggle]"),
      (label) => label === "Thinking...",
    );
    await waitForValue(
      () => innerText("[data-reasoning-toggle]"),
      (label) => label === "Show Thinking",
    );
    // The q element draws its quotation marks itself; they are not part of the text.
    await waitForTexts(["Hello Ann", "She says welcome and smiles."]);
    expect(await innerText("[data-message-card] q")).toBe("welcome");
    await (await byCss(program.driver, "[data-reasoning-toggle]")).click();
    expect(await innerText("[data-reasoning]")).toBe("Ann weighs her words.");
    await screenshot(program.driver, "chat-streamed-reply-reasoning-open");
  });

  it("keeps the partial text at Stop and puts a refused text back into the input box", async () => {
    await idle();
    program.modelServer!.enqueue({ kind: "stream", events: [contentChunk("Partial answer")], hold: true });
    await send("Go on");
    await waitForValue(texts, (shown) => shown.at(-1) === "Partial answer", { what: "the partial reply" });
    await send("Too soon");
    await waitForValue(
      () => program.driver.executeScript<string>("return document.querySelector('[data-testid=toasts]').innerText"),
      (shown) => shown.includes("Message already in progress"),
    );
    expect(await (await input()).getText()).toBe("Too soon");
    // The notification sits over the Stop button until it goes.
    await waitForValue(
      () =>
        program.driver.executeScript<number>(
          "return document.querySelectorAll('[data-testid=toasts] [role=alert]').length",
        ),
      (count) => count === 0,
    );
    await click(program.driver, "button", "Stop");
    await byCss(program.driver, 'button[title="Send"]');
    expect((await texts()).at(-1)).toBe("Partial answer");
    await program.driver.executeScript("document.querySelector('[data-chat-input]').focus()");
    await press(program.driver, Key.CONTROL, "a");
    await program.driver.actions().sendKeys(Key.BACK_SPACE).perform();
  });

  it("makes and moves between swipes of the newest message", async () => {
    await idle();
    program.modelServer!.enqueue(textStream(["Another take"]));
    await click(program.driver, "button", "Regenerate Message");
    await waitForValue(
      () => innerText("[data-swipe-counter]"),
      (counter) => counter === "2 / 2",
    );
    await waitForValue(texts, (shown) => shown.at(-1) === "Another take", { what: "the new swipe" });
    await click(program.driver, "button", "Previous swipe");
    await waitForValue(
      () => innerText("[data-swipe-counter]"),
      (counter) => counter === "1 / 2",
    );
    expect((await texts()).at(-1)).toBe("Partial answer");
  });

  // A card's button as a person reaches it: shown, enabled and standing still.
  const cardButton = async (position: number, title: string) => {
    const button = await waitForValue(
      () =>
        program.driver.executeScript<WebElement | null>(
          "return document.querySelectorAll('[data-message-card]')[arguments[0]]?.querySelector(`button[title='${arguments[1]}']`) ?? null",
          position,
          title,
        ),
      (found) => found !== null,
      { what: `"${title}" on card ${position}` },
    );
    await waitUntil(async () => (await button!.isDisplayed()) && (await button!.isEnabled()), {
      what: `"${title}" to be usable`,
    });
    await steady(program.driver, button!);
    return button!;
  };
  // Starts editing the card's text; the edit box takes the focus with the caret at the end.
  const startEditing = async (position: number) => {
    await (await cardButton(position, "Edit Message")).click();
    await waitUntil(
      () =>
        program.driver.executeScript<boolean>("return document.activeElement?.hasAttribute('data-edit-box') ?? false"),
      { what: "the focused edit box" },
    );
  };
  const editBoxGone = () =>
    waitUntil(async () => (await program.driver.findElements({ css: "[data-edit-box]" })).length === 0, {
      what: "the edit box to close",
    });
  const editedText = "Hello Ann\nagain";

  it("saves an edit with Ctrl+Enter, Enter alone starting a new line", async () => {
    await idle();
    await startEditing(0);
    await program.driver.actions().sendKeys(Key.ENTER, "again").perform();
    await press(program.driver, Key.CONTROL, Key.ENTER);
    await editBoxGone();
    await waitForValue(texts, (shown) => shown[0] === editedText, { what: "the edited text" });
  });

  it.each([
    ["Escape", () => press(program.driver, Key.ESCAPE)],
    ["Cancel Edit", async () => (await cardButton(0, "Cancel Edit")).click()],
  ])("leaves an edit with %s and keeps the old text", async (_way, leave) => {
    await startEditing(0);
    await program.driver.actions().sendKeys(" dropped").perform();
    await leave();
    await editBoxGone();
    expect((await texts())[0]).toBe(editedText);
  });

  it("opens the command picker on a slash", async () => {
    await idle();
    await typeInInput("/re");
    const entries = await waitForValue(
      () =>
        program.driver.executeScript<string[]>(
          "return [...document.querySelectorAll('[data-picker] li')].map((e) => e.innerText)",
        ),
      (shown) => shown.length === 3,
      { what: "the picker's entries" },
    );
    expect(entries.map((entry) => entry.split("\n")[0])).toEqual(["/reply", "/reply-as", "/regen"]);
    await screenshot(program.driver, "chat-picker-open");
  });

  it("keeps the edited text in the database", async () => {
    await program.stop();
    const [row] = readDatabase<{ messages: string }>(program, `SELECT messages FROM chats WHERE id = '${chatId}'`);
    const messages = JSON.parse(row!.messages) as { content: string }[];
    expect(messages.map((message) => message.content)).toEqual([
      editedText,
      'She says "welcome" and *smiles*.',
      "Go on",
      "Partial answer",
    ]);
  });
});

// What both chat screens' tests do in the real program: start on a chat with a preset that talks
// to the fake model server, type into the input box, read the cards and use their buttons.
import type { WebDriver, WebElement } from "selenium-webdriver";
import { afterAll, beforeAll } from "vitest";
import { contentChunk } from "../../../tools/fake-openai/server";
import {
  byCss,
  Key,
  open,
  press,
  removeFolders,
  runSql,
  startProgram,
  steady,
  waitForValue,
  waitUntil,
  waitUntilGone,
  type Program,
  type Statement,
} from "../kit";

/** A program whose active preset is the fake model server, showing `path` once `rows` are in. */
export async function startOnChat(path: string, rows: Statement[]): Promise<Program> {
  const program = await startProgram({ path: "/about", modelServer: true });
  await runSql(program.driver, [
    [
      "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model) VALUES ('p-fake', 1, 'Fake', 'openai-compatible', ?, 'fake-model')",
      [program.modelServer!.url],
    ],
    ...rows,
  ]);
  await program.driver.executeScript(
    "localStorage.setItem('settings', JSON.stringify({ theme: 'cyber', preset: 'p-fake' }))",
  );
  await open(program.driver, path);
  return program;
}

/**
 * The program of a describe's tests, started on a chat before them as `startOnChat` does and
 * stopped after them, its folders removed. The answer stands for that program from the first
 * test on.
 */
export function useProgramOnChat(path: string, rows: Statement[]): Program {
  let started: Program | undefined;
  beforeAll(async () => {
    started = await startOnChat(path, rows);
  });
  afterAll(async () => {
    await started?.stop();
    if (started) removeFolders(started.folders);
  });
  return new Proxy({} as Program, {
    get(_target, key) {
      if (!started) throw new Error("the program is not started yet");
      return Reflect.get(started, key) as unknown;
    },
  });
}

/** What a chat screen's tests do most: send, wait for the reply to end, read the cards. */
export function chatActions(program: Program, sendTitle: string) {
  const send = (text: string) => typeInInput(program.driver, text, Key.ENTER);
  // A reply is over, saved included, once the send button is back in place of Stop.
  const idle = () => byCss(program.driver, `button[title="${sendTitle}"]`, { timeoutMs: 30000 });
  const texts = () => messageTexts(program.driver);
  const lastTextIs = (expected: string, what: string) =>
    waitForValue(texts, (shown) => shown.at(-1) === expected, { what });
  return {
    send,
    idle,
    texts,
    waitForTexts: (expected: string[]) => waitForMessageTexts(program.driver, expected),
    /**
     * Sends a message and deletes the reply at `position` while it streams: its request ends, and
     * the card before it is not taken for a streaming one.
     */
    async deleteStreamingReply(position: number): Promise<void> {
      const asked = program.modelServer!.requests.length;
      program.modelServer!.enqueue({ kind: "stream", events: [contentChunk("Never kept")], hold: true });
      await send("Still there?");
      await lastTextIs("Never kept", "the streaming reply");
      await (await cardButton(program.driver, position, "Delete Message")).click();
      await program.modelServer!.requests[asked]!.closedByClient;
      await idle();
      await lastTextIs("Still there?", "the reply gone");
      await cardButton(program.driver, position - 1, "Edit Message");
    },
    /**
     * Opens the edit box of the card at `position`, types `typed` into it and regenerates the card;
     * answers once `streamed` has arrived, the reply held open until the server is released.
     */
    async regenerateWhileEditing(position: number, streamed: string, typed = ""): Promise<void> {
      program.modelServer!.enqueue({ kind: "stream", events: [contentChunk(streamed)], hold: true });
      await startEditing(program.driver, position);
      if (typed) await program.driver.actions().sendKeys(typed).perform();
      await (await cardButton(program.driver, position, "Regenerate Message")).click();
      await waitForValue(
        () => cardText(program.driver, position),
        (shown) => shown === streamed,
        { what: "the streamed version" },
      );
    },
  };
}

/** Keys typed into the input box once the screen shows it, as a person types them. */
export async function typeInInput(driver: WebDriver, ...keys: string[]): Promise<void> {
  await driver.executeScript("arguments[0].focus()", await byCss(driver, "[data-chat-input]"));
  await driver
    .actions()
    .sendKeys(...keys)
    .perform();
}

/** The shown text of every card, in order; an open edit box is not a shown text. */
export const messageTexts = (driver: WebDriver) =>
  driver.executeScript<string[]>(
    "return [...document.querySelectorAll('[data-message-card] .messageText:not([data-edit-box])')].map((e) => e.innerText.trim())",
  );

export const waitForMessageTexts = (driver: WebDriver, expected: string[]) =>
  waitForValue(
    () => messageTexts(driver),
    (shown) => JSON.stringify(shown) === JSON.stringify(expected),
    { what: "the messages" },
  );

// Runs in the page: the card's button of the title once it is shown and enabled, else null. Found
// and judged at once: a button found first and read after may have gone in between.
const usableCardButtonScript = `
const [position, title] = arguments;
const button = document.querySelectorAll("[data-message-card]")[position]?.querySelector("button[title='" + title + "']");
if (!button || button.matches(":disabled")) return null;
const box = button.getBoundingClientRect();
const shown = box.width > 0 && box.height > 0 && button.checkVisibility({ opacityProperty: true, visibilityProperty: true });
return shown ? button : null;
`;

/** A card's button as a person reaches it: shown, enabled and standing still. */
export async function cardButton(driver: WebDriver, position: number, title: string): Promise<WebElement> {
  const button = await waitForValue(
    () => driver.executeScript<WebElement | null>(usableCardButtonScript, position, title),
    (found) => found !== null,
    { what: `"${title}" on card ${position} to be usable` },
  );
  await steady(driver, button!);
  return button!;
}

/** Clicks "Edit Message" on a card; the edit box then has the focus with the caret at the end. */
export async function startEditing(driver: WebDriver, position: number): Promise<void> {
  await (await cardButton(driver, position, "Edit Message")).click();
  await waitUntil(
    () => driver.executeScript<boolean>("return document.activeElement?.hasAttribute('data-edit-box') ?? false"),
    { what: "the focused edit box" },
  );
}

export const editBoxGone = (driver: WebDriver) =>
  waitUntilGone(driver, "[data-edit-box]", { what: "the edit box to close" });

/** For each title, whether the card's button of that title can be pressed, once the card is drawn. */
export const cardButtonsEnabled = async (driver: WebDriver, position: number, titles: string[]) =>
  (await waitForValue(
    () =>
      driver.executeScript<boolean[] | null>(
        "const card = document.querySelectorAll('[data-message-card]')[arguments[0]]; return card ? arguments[1].map((title) => !card.querySelector(`button[title='${title}']`).disabled) : null",
        position,
        titles,
      ),
    (enabled) => enabled !== null,
    { what: `card ${position}` },
  ))!;

/** A card's formatted text as it stands, also while an edit box hides it. */
export const cardText = (driver: WebDriver, position: number) =>
  driver.executeScript<string>(
    "return document.querySelectorAll('[data-message-card]')[arguments[0]].querySelector('.messageText:not([data-edit-box])').textContent.trim()",
    position,
  );

/** Ctrl+Enter in the open edit box. */
export async function pressSaveKeys(driver: WebDriver): Promise<void> {
  await driver.executeScript("arguments[0].focus()", await byCss(driver, "[data-edit-box]"));
  await press(driver, Key.CONTROL, Key.ENTER);
}

// The instruct chat screen in the real program: a streamed reply, editing a message, the
// system-prompt dialog, copying code, following the newest text and leaving mid-reply, with what
// they stored read back from the database.
import { describe, expect, it } from "vitest";
import { contentChunk, finishChunk, reasoningChunk, textStream } from "../../../tools/fake-openai/server";
import {
  byCss,
  byRole,
  callBridge,
  click,
  Key,
  open,
  press,
  propertyAt,
  readDatabase,
  screenshot,
  shownText,
  steady,
  waitForValue,
  waitUntil,
} from "../kit";
import {
  cardButton,
  cardButtonsEnabled,
  chatActions,
  editBoxGone,
  messageTexts,
  pressSaveKeys,
  startEditing,
  typeInInput,
  useProgramOnChat,
} from "./chat-support";

const chatId = "desktop-instruct";

interface SentMessage {
  role: string;
  content: string;
}

describe("the instruct chat screen", () => {
  const program = useProgramOnChat(`/instruct/${chatId}`, [
    [
      "INSERT INTO instruct_chats (id, last_update, name, system_prompt, create_date, messages) VALUES (?, 1, 'Desk', 'Be brief.', 1, '[]')",
      [chatId],
    ],
  ]);
  const { send, idle, waitForTexts, deleteStreamingReply, regenerateWhileEditing } = chatActions(
    program,
    "Send message",
  );
  const sentMessages = (request: number) =>
    (program.modelServer!.requests[request]!.json as { messages: SentMessage[] }).messages;

  it("sends and streams a reply: Thinking..., the text as it arrives, then Send again", async () => {
    program.modelServer!.enqueue({
      kind: "stream",
      intervalMs: 250,
      // Pauses of about a second let each state be seen on a loaded machine.
      events: [
        reasoningChunk("Two and two "),
        reasoningChunk("make four."),
        ...Array.from({ length: 3 }, () => reasoningChunk("")),
        contentChunk("Four"),
        ...Array.from({ length: 4 }, () => reasoningChunk("")),
        contentChunk(" it is."),
        finishChunk(),
        "[DONE]",
      ],
    });
    await send("Two plus two?");
    await byCss(program.driver, 'button[title="Stop generation"]');
    await shownText(program.driver, "[data-reasoning-toggle]", "Thinking...");
    await waitForTexts(["Two plus two?", "Four"]);
    await waitForTexts(["Two plus two?", "Four it is."]);
    await idle();
    expect(
      await program.driver.executeScript<string[]>(
        "return [...document.querySelectorAll('[data-speaker]')].map((e) => e.innerText)",
      ),
    ).toEqual(["You", "Assistant"]);
    expect(sentMessages(0)).toEqual([
      { role: "system", content: "Be brief." },
      { role: "user", content: "Two plus two?" },
    ]);
    await click(program.driver, "button", "Show Thinking");
    await shownText(program.driver, "[data-reasoning]", "Two and two make four.");
    await screenshot(program.driver, "instruct-chat-streamed-reply");
  });

  it("edits a message with Save Edit", async () => {
    await startEditing(program.driver, 0);
    await program.driver.actions().sendKeys(" Exactly?").perform();
    await screenshot(program.driver, "instruct-chat-editing");
    await (await cardButton(program.driver, 0, "Save Edit")).click();
    await waitForTexts(["Two plus two? Exactly?", "Four it is."]);
  });

  const dialogOpen = () =>
    program.driver.executeScript<boolean>("return document.querySelector('[data-system-prompt-dialog]').open");
  const promptField = () => byCss(program.driver, "[data-system-prompt-dialog] textarea");
  const openDialog = async () => {
    await click(program.driver, "button", "System Prompt");
    await waitUntil(dialogOpen, { what: "the dialog to open" });
    await steady(program.driver, await promptField());
  };
  const closed = () => waitUntil(async () => !(await dialogOpen()), { what: "the dialog to close" });
  // Replaces the field's text as a person does: select all, then type over it.
  const selectPrompt = async () => {
    await (await promptField()).click();
    await press(program.driver, Key.CONTROL, "a");
  };
  const typePrompt = async (text: string) => {
    await selectPrompt();
    await program.driver.actions().sendKeys(text).perform();
  };
  const fieldValue = async () => (await promptField()).getAttribute("value");

  it("changes the system prompt in its dialog: Cancel, Escape and the backdrop keep it, Save uses and stores it", async () => {
    await openDialog();
    expect(await fieldValue()).toBe("Be brief.");
    await typePrompt("Answer in French.");
    await click(program.driver, "button", "Cancel", { exact: true });
    await closed();
    await openDialog();
    expect(await fieldValue()).toBe("Be brief.");
    await typePrompt("Answer in German.");
    await press(program.driver, Key.ESCAPE);
    await closed();
    await openDialog();
    await typePrompt("Answer in Dutch.");
    // A click on the backdrop beside the dialog's box.
    await program.driver.actions().move({ x: 20, y: 300 }).click().perform();
    await closed();
    await openDialog();
    expect(await fieldValue()).toBe("Be brief.");
    await typePrompt("Answer in French.");
    await screenshot(program.driver, "instruct-system-prompt-dialog");
    await click(program.driver, "button", "Save", { exact: true });
    await closed();

    program.modelServer!.enqueue(textStream(["Quatre."]));
    await send("And again?");
    await waitForTexts(["Two plus two? Exactly?", "Four it is.", "And again?", "Quatre."]);
    await idle();
    expect(sentMessages(1)[0]).toEqual({ role: "system", content: "Answer in French." });
  });

  const codeReply = "Like this:\n\n```\nprint(2 + 2)\n```";

  it("copies exactly the code of a code block with its Copy button, which reads Copied for a while", async () => {
    program.modelServer!.enqueue(textStream([codeReply]));
    await send("Code?");
    await idle();
    await click(program.driver, "button", "Copy", { exact: true });
    await byRole(program.driver, "button", "Copied", { exact: true });
    // What the clipboard holds, pasted as a person would into a plain text field; Escape then
    // leaves the prompt as it was.
    await openDialog();
    await selectPrompt();
    await press(program.driver, Key.CONTROL, "v");
    expect(await fieldValue()).toBe("print(2 + 2)\n");
    await press(program.driver, Key.ESCAPE);
    await closed();
    // "Copied" reads for two seconds, then the button is back.
    await byRole(program.driver, "button", "Copy", { exact: true });
  });

  const lines = Array.from({ length: 20 }, (_, index) => `Line ${index + 1}\n\n`);
  // A reply is stored trimmed.
  const linesReply = lines.join("").trim();
  const distanceFromEnd = () =>
    program.driver.executeScript<number>(
      "const list = document.querySelector('[data-message-list]'); return list.scrollHeight - list.scrollTop - list.clientHeight",
    );
  const streamLines = async (text: string) => {
    program.modelServer!.enqueue({ kind: "stream", intervalMs: 40, events: [...lines.map(contentChunk), "[DONE]"] });
    await send(text);
    await waitForValue(
      () =>
        program.driver.executeScript<string>(
          "return [...document.querySelectorAll('[data-message-card]')].at(-1).innerText",
        ),
      (shown) => shown.includes("Line 20"),
      { what: "the whole streamed reply" },
    );
    await idle();
  };

  // Runs in the page: content grows, the list follows it to the end, and more content arrives
  // before the scroll event of that jump does (as a sent message and its reply's card can); the
  // answer is the distance from the end once things have settled.
  const burstAfterFollowing = `
const done = arguments[0];
const list = document.querySelector("[data-message-list]");
const grow = (height) => {
  const block = document.createElement("div");
  block.style.height = height + "px";
  block.dataset.burst = "";
  list.firstElementChild.append(block);
};
const settled = () => {
  const distance = list.scrollHeight - list.scrollTop - list.clientHeight;
  list.querySelectorAll("[data-burst]").forEach((block) => block.remove());
  done(distance);
};
requestAnimationFrame(() => {
  grow(50);
  setTimeout(() => {
    grow(300);
    requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(settled)));
  });
});
`;

  it("follows a streaming reply from the bottom and leaves a reader who scrolled up where they are", async () => {
    await program.driver.executeScript(
      "const list = document.querySelector('[data-message-list]'); list.scrollTop = list.scrollHeight",
    );
    expect(await program.driver.executeAsyncScript<number>(burstAfterFollowing)).toBe(0);
    await streamLines("Count to twenty.");
    expect(await distanceFromEnd()).toBeLessThanOrEqual(101);
    await program.driver.executeScript("document.querySelector('[data-message-list]').scrollTop = 0");
    await streamLines("Again.");
    expect(
      await program.driver.executeScript<number>("return document.querySelector('[data-message-list]').scrollTop"),
    ).toBe(0);
  });

  it("keeps the swipe bar and saving off while a regeneration streams, and Edit Message still leaves the edit", async () => {
    await regenerateWhileEditing(9, "Fresh");
    expect(
      await cardButtonsEnabled(program.driver, 9, [
        "Previous swipe",
        "Delete this swipe",
        "Regenerate Message",
        "Save Edit",
      ]),
    ).toEqual([false, false, false, false]);
    await pressSaveKeys(program.driver);
    await (await cardButton(program.driver, 9, "Edit Message")).click();
    await editBoxGone(program.driver);
    program.modelServer!.release();
    await idle();
    await shownText(program.driver, "[data-swipe-counter]", "2 / 2");
    expect((await messageTexts(program.driver)).at(-1)).toBe("Fresh");
  });

  it("stops the reply of a message deleted while it streams", async () => {
    await deleteStreamingReply(11);
  });

  it("stops a streaming reply when the user leaves the screen, keeping its text so far", async () => {
    const asked = program.modelServer!.requests.length;
    program.modelServer!.enqueue({ kind: "stream", events: [contentChunk("Half")], hold: true });
    await send("Leave?");
    await waitForValue(
      () =>
        program.driver.executeScript<string>(
          "return [...document.querySelectorAll('[data-message-card]')].at(-1).innerText",
        ),
      (shown) => shown.includes("Half"),
      { what: "the partial reply" },
    );
    await click(program.driver, "button", "Go back");
    await program.modelServer!.requests[asked]!.closedByClient;
  });

  it("keeps the unsent text for the next opening, and drops blanks that cannot be sent", async () => {
    const draftKey = `instruct-draft-${chatId}`;
    const storedDraft = () =>
      program.driver.executeScript<string | null>("return localStorage.getItem(arguments[0])", draftKey);
    const shownDraft = () =>
      program.driver.executeScript<string | null>(
        "return document.querySelector('[data-chat-input]')?.innerText ?? null",
      );
    await open(program.driver, `/instruct/${chatId}`);
    await typeInInput(program.driver, "  Half a thought");
    await press(program.driver, Key.SHIFT, Key.ENTER);
    await program.driver.actions().sendKeys("and more  ").perform();
    const unsent = "  Half a thought\nand more  ";
    await waitForValue(storedDraft, (stored) => stored === unsent, { what: "the stored draft" });
    await open(program.driver, `/instruct/${chatId}`);
    await waitForValue(shownDraft, (shown) => shown === unsent, { what: "the restored draft" });

    await program.driver.executeScript("arguments[0].focus()", await byCss(program.driver, "[data-chat-input]"));
    await press(program.driver, Key.CONTROL, "a");
    await program.driver.actions().sendKeys(Key.BACK_SPACE, "   ", Key.ENTER).perform();
    await waitForValue(
      () => program.driver.executeScript<string>("return document.querySelector('[data-testid=toasts]').innerText"),
      (shown) => shown.includes("Cannot send an empty message"),
    );
    expect([await storedDraft(), (await shownDraft())?.trim()]).toEqual([null, ""]);
  });

  it("stops a reply with Stop, keeping its text so far, with its edit and reasoning buttons as they stand", async () => {
    await open(program.driver, `/instruct/${chatId}`);
    const asked = program.modelServer!.requests.length;
    program.modelServer!.enqueue({
      kind: "stream",
      events: [reasoningChunk("Thinking it over"), contentChunk("Part")],
      hold: true,
    });
    await send("Question?");
    await waitForValue(
      () => messageTexts(program.driver),
      (shown) => shown.at(-1) === "Part",
      { what: "the partial reply" },
    );
    const toggleTitle = () => propertyAt<string>(program.driver, "[data-reasoning-toggle]", "title");
    expect(await toggleTitle()).toBe("Show reasoning");
    await (await byCss(program.driver, "[data-reasoning-toggle]")).click();
    await waitForValue(toggleTitle, (title) => title === "Hide reasoning");
    expect(await cardButtonsEnabled(program.driver, 14, ["Edit Message"])).toEqual([false]);
    await click(program.driver, "button", "Stop generation");
    await program.modelServer!.requests[asked]!.closedByClient;
    await idle();
    expect(await program.driver.findElements({ css: "[data-swipe-bar]" })).toHaveLength(1);
    await cardButton(program.driver, 14, "Edit Message");
  });

  it("stores the system prompt as typed, blanks and the empty text included", async () => {
    const storedPrompt = async () => {
      const [row] = await callBridge<{ system_prompt: string }[]>(program.driver, "plugin:sql|select", {
        db: "sqlite:data.db",
        query: "SELECT system_prompt FROM instruct_chats WHERE id = ?",
        values: [chatId],
      });
      return row!.system_prompt;
    };
    await openDialog();
    await typePrompt(" Be kind. ");
    await click(program.driver, "button", "Save", { exact: true });
    await closed();
    await waitForValue(storedPrompt, (stored) => stored === " Be kind. ", { what: "the prompt with its blanks" });
    await openDialog();
    expect(await fieldValue()).toBe(" Be kind. ");
    await selectPrompt();
    await program.driver.actions().sendKeys(Key.BACK_SPACE).perform();
    await click(program.driver, "button", "Save", { exact: true });
    await closed();
    await waitForValue(storedPrompt, (stored) => stored === "", { what: "the empty prompt" });
  });

  it("keeps the prompt and the messages in the database", async () => {
    await program.stop();
    const [row] = readDatabase<{ system_prompt: string; messages: string }>(
      program,
      `SELECT system_prompt, messages FROM instruct_chats WHERE id = '${chatId}'`,
    );
    expect(row!.system_prompt).toBe("");
    const messages = JSON.parse(row!.messages) as SentMessage[];
    expect(messages.map(({ role, content }) => ({ role, content }))).toEqual([
      { role: "user", content: "Two plus two? Exactly?" },
      { role: "assistant", content: "Four it is." },
      { role: "user", content: "And again?" },
      { role: "assistant", content: "Quatre." },
      { role: "user", content: "Code?" },
      { role: "assistant", content: codeReply },
      { role: "user", content: "Count to twenty." },
      { role: "assistant", content: linesReply },
      { role: "user", content: "Again." },
      { role: "assistant", content: "Fresh" },
      { role: "user", content: "Still there?" },
      { role: "user", content: "Leave?" },
      { role: "assistant", content: "Half" },
      { role: "user", content: "Question?" },
      { role: "assistant", content: "Part" },
    ]);
  });
});

// The role-play chat screen in the real program: sending, a streamed reply with reasoning, Stop,
// a refused text, swipes, the info card, editing a message, the command picker, the find bar and
// Stop while the next speaker is chosen.
import { describe, expect, it } from "vitest";
import { contentChunk, reasoningChunk, textStream, usageChunk } from "../../../tools/fake-openai/server";
import {
  byCss,
  byText,
  click,
  Key,
  open,
  press,
  readDatabase,
  runSql,
  screenshot,
  selectRows,
  shownText,
  waitForValue,
  waitUntil,
  waitUntilGone,
} from "../kit";
import {
  cardButton,
  cardButtonsEnabled,
  chatActions,
  editBoxGone,
  pressSaveKeys,
  startEditing,
  typeInInput,
  useProgramOnChat,
} from "./chat-support";

const chatId = "desktop-chat";

describe("the role-play chat screen", () => {
  const program = useProgramOnChat(`/chat/${chatId}`, [
    [
      "INSERT INTO characters (id, last_update, name, definition, greetings, tagline) VALUES ('c-ann', 1, 'Ann', 'Ann is kind.', '[]', 'A kind guide'), ('c-uma', 1, 'Uma', 'Uma asks.', '[]', '')",
    ],
    [
      "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens) VALUES (?, 1, 'Desk', 'c-uma', '[\"c-ann\",\"c-uma\"]', '[]', 1, '[]', 0, 0)",
      [chatId],
    ],
  ]);
  const { send, idle, texts, waitForTexts, deleteStreamingReply, regenerateWhileEditing } = chatActions(
    program,
    "Send",
  );

  const input = () => byCss(program.driver, "[data-chat-input]");
  // Empties the input box by hand: select all, then delete.
  const emptyInput = async () => {
    await program.driver.executeScript("arguments[0].focus()", await input());
    await press(program.driver, Key.CONTROL, "a");
    await program.driver.actions().sendKeys(Key.BACK_SPACE).perform();
  };
  const innerText = async (selector: string) => (await byCss(program.driver, selector)).getText();
  const storedDraft = () =>
    program.driver.executeScript<string | null>(`return localStorage.getItem("chat-draft-${chatId}")`);
  const shownInput = () =>
    program.driver.executeScript<string>("return document.querySelector('[data-chat-input]').innerText");
  const toastsText = () =>
    program.driver.executeScript<string>("return document.querySelector('[data-testid=toasts]').innerText");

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
        usageChunk(12, 8),
        "[DONE]",
      ],
    });
    await send("Hello Ann");
    await shownText(program.driver, "[data-reasoning-toggle]", "Thinking...");
    await byCss(program.driver, 'button[title="Stop"]');
    await screenshot(program.driver, "chat-thinking");
    await shownText(program.driver, "[data-reasoning-toggle]", "Show Thinking");
    // The q element draws its quotation marks itself; they are not part of the text.
    await waitForTexts(["Hello Ann", "She says welcome and smiles."]);
    expect(await innerText("[data-message-card] q")).toBe("welcome");
    expect(await innerText("[data-message-card] em")).toBe("smiles");
    await idle();
    expect(program.modelServer!.requests).toHaveLength(1);
    expect(await storedDraft()).toBeNull();
    await (await byCss(program.driver, "[data-reasoning-toggle]")).click();
    expect(await innerText("[data-reasoning]")).toBe("Ann weighs her words.");
    await screenshot(program.driver, "chat-streamed-reply-reasoning-open");
  });

  it("shows a reply's info card while the pointer is on its info button", async () => {
    await idle();
    const info = await byCss(program.driver, "[data-message-card] [data-message-info]");
    await program.driver.actions().move({ origin: info }).perform();
    const lines = await waitForValue(
      () =>
        program.driver.executeScript<string[]>(
          "const card = document.querySelector('[data-info-card]'); return card.checkVisibility({ opacityProperty: true, visibilityProperty: true }) ? card.innerText.split('\\n') : []",
        ),
      (shown) => shown.length > 0,
      { what: "the info card" },
    );
    expect(lines.filter((line) => line !== "")).toEqual([
      "#2",
      "Fake / fake-model",
      expect.stringMatching(/^Time: \d+\.\d\ds$/),
      "Tokens: 8",
      "Total Tokens: 20",
    ]);
    await screenshot(program.driver, "chat-message-info");
  });

  it("keeps the partial text at Stop and puts a refused text back into the input box and its draft", async () => {
    await idle();
    const asked = program.modelServer!.requests.length;
    program.modelServer!.enqueue({ kind: "stream", events: [contentChunk("Partial answer")], hold: true });
    await send("Go on");
    await waitForValue(texts, (shown) => shown.at(-1) === "Partial answer", { what: "the partial reply" });
    await send("Too  soon");
    await waitForValue(toastsText, (shown) => shown.includes("Message already in progress"));
    expect(await shownInput()).toBe("Too  soon");
    expect(await storedDraft()).toBe("Too  soon");
    // The notification sits over the Stop button until it goes.
    await waitForValue(
      () =>
        program.driver.executeScript<number>(
          "return document.querySelectorAll('[data-testid=toasts] [role=alert]').length",
        ),
      (count) => count === 0,
    );
    await click(program.driver, "button", "Stop");
    await program.modelServer!.requests[asked]!.closedByClient;
    await byCss(program.driver, 'button[title="Send"]');
    expect((await texts()).at(-1)).toBe("Partial answer");
    // A command with no text is refused and stays in the box.
    await program.driver.executeScript("arguments[0].focus()", await input());
    await press(program.driver, Key.CONTROL, "a");
    await program.driver.actions().sendKeys("/send", Key.ESCAPE, Key.END, Key.ENTER, Key.ENTER).perform();
    await waitForValue(toastsText, (shown) => shown.includes("Cannot send an empty message"));
    expect(await shownInput()).toBe("/send ");
    await emptyInput();
    // Emptied by hand, the box stores the empty text and shows its placeholder again.
    await waitForValue(storedDraft, (stored) => stored === "", { what: "the emptied draft" });
    await shownText(program.driver, "[data-chat-input] + [data-placeholder]", "Send a message...");
  });

  it("makes, moves between and deletes swipes of the newest message", async () => {
    const counter = (expected: string) => shownText(program.driver, "[data-swipe-counter]", expected);
    const swipeButtons = (title: string) => program.driver.findElements({ css: `button[title="${title}"]` });
    await idle();
    program.modelServer!.enqueue(textStream(["Another take"]));
    await click(program.driver, "button", "Regenerate Message");
    await counter("2 / 2");
    await waitForValue(texts, (shown) => shown.at(-1) === "Another take", { what: "the new swipe" });
    await idle();
    program.modelServer!.enqueue(textStream(["Dropped take"]));
    await click(program.driver, "button", "Regenerate Message");
    await counter("3 / 3");
    await waitForValue(texts, (shown) => shown.at(-1) === "Dropped take", { what: "the third swipe" });
    await idle();
    // Only the newest message has a swipe bar.
    expect(await program.driver.findElements({ css: "[data-swipe-bar]" })).toHaveLength(1);
    expect(await swipeButtons("Next swipe")).toHaveLength(0);
    await click(program.driver, "button", "Previous swipe");
    await counter("2 / 3");
    await click(program.driver, "button", "Previous swipe");
    await counter("1 / 3");
    expect((await texts()).at(-1)).toBe("Partial answer");
    expect(await swipeButtons("Previous swipe")).toHaveLength(0);
    await click(program.driver, "button", "Next swipe");
    await click(program.driver, "button", "Next swipe");
    await counter("3 / 3");
    await click(program.driver, "button", "Delete this swipe");
    await counter("2 / 2");
    expect((await texts()).at(-1)).toBe("Another take");
    await click(program.driver, "button", "Previous swipe");
    await counter("1 / 2");
    expect((await texts()).at(-1)).toBe("Partial answer");
  });

  it("keeps the swipe bar and every way of saving an edit off while a regeneration streams into the card", async () => {
    await idle();
    await regenerateWhileEditing(3, "And once more", " edited");
    expect(
      await cardButtonsEnabled(program.driver, 3, [
        "Previous swipe",
        "Delete this swipe",
        "Regenerate Message",
        "Save Edit",
        "Cancel Edit",
      ]),
    ).toEqual([false, false, false, false, true]);
    await pressSaveKeys(program.driver);
    program.modelServer!.release();
    await idle();
    expect(await program.driver.findElements({ css: "[data-edit-box]" })).toHaveLength(1);
    await (await cardButton(program.driver, 3, "Cancel Edit")).click();
    await editBoxGone(program.driver);
    await shownText(program.driver, "[data-swipe-counter]", "3 / 3");
    expect((await texts()).at(-1)).toBe("And once more");
  });

  it("stops the reply of a message deleted while it streams", async () => {
    await idle();
    await deleteStreamingReply(5);
  });

  // The edit is stored as typed; the card shows it trimmed.
  const editedText = "Hello Ann\nagain";

  it("saves an edit with Ctrl+Enter, Enter alone starting a new line", async () => {
    await idle();
    await startEditing(program.driver, 0);
    await program.driver.actions().sendKeys(Key.ENTER, "again ").perform();
    await screenshot(program.driver, "chat-editing");
    await press(program.driver, Key.CONTROL, Key.ENTER);
    await editBoxGone(program.driver);
    await waitForValue(texts, (shown) => shown[0] === editedText, { what: "the edited text" });
  });

  it.each([
    ["Escape", () => press(program.driver, Key.ESCAPE)],
    ["Cancel Edit", async () => (await cardButton(program.driver, 0, "Cancel Edit")).click()],
  ])("leaves an edit with %s and keeps the old text", async (_way, leave) => {
    await startEditing(program.driver, 0);
    await program.driver.actions().sendKeys(" dropped").perform();
    await leave();
    await editBoxGone(program.driver);
    expect((await texts())[0]).toBe(editedText);
  });

  it("finds messages with Ctrl+F: counts them, rings the current one, moves with Enter and closes with Escape", async () => {
    await press(program.driver, Key.CONTROL, "f");
    await waitUntil(
      () => program.driver.executeScript<boolean>("return document.activeElement?.placeholder === 'Find in chat...'"),
      { what: "the focused find field" },
    );
    const counter = (expected: string) => shownText(program.driver, "[data-find-counter]", expected);
    const ringed = () =>
      program.driver.executeScript<string[]>(
        "return [...document.querySelectorAll('[data-message-id].ring-2 .messageText')].map((e) => e.innerText.trim())",
      );
    // Capitals find "Ann", "and" and "answer"; the speakers' names are not searched.
    await program.driver.actions().sendKeys("AN").perform();
    await counter("1 / 3");
    await program.driver.actions().sendKeys(Key.ENTER).perform();
    await counter("2 / 3");
    expect(await ringed()).toEqual(["She says welcome and smiles."]);
    await screenshot(program.driver, "chat-find-bar");
    await press(program.driver, Key.SHIFT, Key.ENTER);
    await counter("1 / 3");
    await press(program.driver, Key.SHIFT, Key.ENTER);
    await counter("3 / 3");
    await program.driver.actions().sendKeys("SX").perform();
    await counter("No results");
    // Blanks alone find nothing.
    await press(program.driver, Key.CONTROL, "a");
    await program.driver.actions().sendKeys("   ").perform();
    await counter("No results");
    await program.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitUntilGone(program.driver, "[data-find-bar]", { what: "the find bar to close" });
    expect(await ringed()).toEqual([]);
  });

  it("opens the command picker on a slash", async () => {
    await idle();
    await typeInInput(program.driver, "/re");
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

  it("completes a command and a character name with the picker's keys, the caret staying at the end", async () => {
    const storedDraft = (expected: string) =>
      waitForValue(
        () => program.driver.executeScript<string | null>(`return localStorage.getItem("chat-draft-${chatId}")`),
        (stored) => stored === expected,
        { what: `the draft "${expected}"` },
      );
    await program.driver.actions().sendKeys(Key.ARROW_DOWN, Key.ENTER).perform();
    await storedDraft("/reply-as ");
    // The user's own character is not offered.
    const names = await waitForValue(
      () =>
        program.driver.executeScript<string[]>(
          "return [...document.querySelectorAll('[data-picker=characters] li')].map((e) => e.innerText.trim())",
        ),
      (shown) => shown.length > 0,
      { what: "the character list" },
    );
    expect(names.map((entry) => entry.split("\n"))).toEqual([["Ann", "A kind guide"]]);
    await program.driver.actions().sendKeys(Key.ENTER).perform();
    await storedDraft("/reply-as Ann ");
    await program.driver.actions().sendKeys("be brief").perform();
    await storedDraft("/reply-as Ann be brief");
  });

  it("chooses a command with the mouse, the input box keeping the focus", async () => {
    await emptyInput();
    await program.driver.actions().sendKeys("/").perform();
    const note = await byText(program.driver, "Add a general system note to the chat");
    await program.driver.actions().move({ origin: note }).click().perform();
    await waitForValue(
      () => program.driver.executeScript<string | null>(`return localStorage.getItem("chat-draft-${chatId}")`),
      (stored) => stored === "/note ",
      { what: "the chosen command" },
    );
    expect(
      await program.driver.executeScript<boolean>("return document.activeElement?.hasAttribute('data-chat-input')"),
    ).toBe(true);
  });

  it("moves through the picker's entries with wrap-around keys and narrows the character list as typed", async () => {
    const pickerId = "desktop-picker";
    await runSql(program.driver, [
      [
        "INSERT INTO characters (id, last_update, name, definition, greetings, tagline) VALUES ('c-alma', 1, 'Alma', 'd', '[]', ''), ('c-bert', 1, 'Bert', 'd', '[]', ''), ('c-calvin', 1, 'Calvin', 'd', '[]', '')",
      ],
      [
        "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages) VALUES (?, 1, 'Picker', 'c-uma', '[\"c-alma\",\"c-bert\",\"c-calvin\",\"c-uma\"]', '[]', 1, '[]')",
        [pickerId],
      ],
    ]);
    await open(program.driver, `/chat/${pickerId}`);
    const entries = (selector: string) =>
      program.driver.executeScript<string[]>(
        "return [...document.querySelectorAll(arguments[0])].map((e) => e.innerText.trim())",
        selector,
      );
    const keys = (...typed: string[]) =>
      program.driver
        .actions()
        .sendKeys(...typed)
        .perform();
    await typeInInput(program.driver, "/re");
    await waitForValue(
      () => entries("[data-picker] li"),
      (shown) => shown.length === 3,
      { what: "the picker's entries" },
    );
    await keys(Key.ARROW_UP, Key.ARROW_DOWN, Key.ARROW_DOWN);
    expect((await entries("[data-picker] .menu-active"))[0]).toContain("/reply-as");
    await keys(Key.ENTER);
    await waitForValue(shownInput, (shown) => shown === "/reply-as ", { what: "the completed command" });
    await waitForValue(
      () => entries("[data-picker=characters] li"),
      (shown) => shown.length === 3,
      { what: "the character list" },
    );
    await keys("AL");
    await waitForValue(
      () => entries("[data-picker] li"),
      (shown) => JSON.stringify(shown) === JSON.stringify(["Alma\nCharacter", "Calvin\nCharacter"]),
      { what: "the narrowed list" },
    );
    await keys(Key.ESCAPE, Key.ARROW_DOWN, Key.ENTER);
    await waitForValue(shownInput, (shown) => shown === "/reply-as Calvin ", { what: "the completed name" });
    await waitUntilGone(program.driver, "[data-picker]", { what: "the picker to close" });
    expect(
      await program.driver.executeScript<boolean>("return document.activeElement?.hasAttribute('data-chat-input')"),
    ).toBe(true);
  });

  it("shows Picking Character while the next speaker is chosen; Stop ends the choice with no reply", async () => {
    const groupId = "desktop-group";
    await runSql(program.driver, [
      [
        "INSERT INTO characters (id, last_update, name, definition, greetings, tagline) VALUES ('c-bea', 1, 'Bea', 'Bea jokes.', '[]', '')",
      ],
      [
        "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages) VALUES (?, 1, 'Group', 'c-uma', '[\"c-ann\",\"c-bea\",\"c-uma\"]', '[]', 1, '[]')",
        [groupId],
      ],
    ]);
    await open(program.driver, `/chat/${groupId}`);
    const asked = program.modelServer!.requests.length;
    program.modelServer!.enqueue({ kind: "silent" });
    await send("Who speaks?");
    await shownText(program.driver, "[data-picking]", "Picking Character");
    await screenshot(program.driver, "chat-picking-character");
    await click(program.driver, "button", "Stop");
    await program.modelServer!.requests[asked]!.closedByClient;
    await idle();
    expect(await program.driver.findElements({ css: "[data-picking]" })).toHaveLength(0);
    expect(await texts()).toEqual(["Who speaks?"]);
    expect(program.modelServer!.requests).toHaveLength(asked + 1);
  });

  it("ends a send whose lore renders too long with the reason, the window painting all along", async () => {
    const slowId = "desktop-slow-lore";
    // Many short entries: together they take far longer than the budget, each far less than
    // the limit of one render.
    const entries = Array.from({ length: 2000 }, (_, n) => ({
      id: `slow-${n}`,
      name: `Entry ${n}`,
      content: "{% for i in (1..2000) %}{% cycle 'a','b' %}{% endfor %}",
    }));
    await runSql(program.driver, [
      [
        "INSERT INTO lore (id, last_update, name, entries) VALUES ('lore-slow', 1, 'Slow', ?)",
        [JSON.stringify(entries)],
      ],
      [
        "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages) VALUES (?, 1, 'Slow', 'c-uma', '[\"c-ann\",\"c-uma\"]', '[{\"id\":\"lore-slow\",\"disabledEntries\":[]}]', 1, '[]')",
        [slowId],
      ],
    ]);
    await open(program.driver, `/chat/${slowId}`);
    const asked = program.modelServer!.requests.length;
    // The longest wait between two painted frames from here on.
    await program.driver.executeScript(
      "window.longestFrameGap = 0; let last = performance.now(); const frame = (now) => { window.longestFrameGap = Math.max(window.longestFrameGap, now - last); last = now; requestAnimationFrame(frame); }; requestAnimationFrame(frame);",
    );
    await send("Hi");
    await byCss(program.driver, 'button[title="Stop"]');
    await waitForValue(
      () => program.driver.executeScript<string>("return document.querySelector('[data-testid=toasts]').innerText"),
      (shown) => shown.includes("The prompt's templates took longer than 5 seconds to render"),
      { timeoutMs: 30000, what: "the budget's text" },
    );
    await idle();
    await screenshot(program.driver, "chat-prompt-budget-spent");
    // A page held for the whole budget would miss five seconds of frames.
    expect(await program.driver.executeScript<number>("return window.longestFrameGap")).toBeLessThan(1000);
    expect(program.modelServer!.requests).toHaveLength(asked);
    expect(await texts()).toEqual(["Hi", ""]);
  });

  /** A chat of Ann and the user with these messages, opened on its screen. */
  const openNewChat = async (id: string, messages: { by: "c-ann" | "c-uma"; content: string }[] = []) => {
    const stored = messages.map(({ by, content }, index) => ({
      id: `${id}-${index}`,
      characterId: by,
      content,
      reasoning: "",
      activeIndex: 0,
      alternatives: [],
    }));
    await runSql(program.driver, [
      [
        "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens) VALUES (?, 1, 'More', 'c-uma', '[\"c-ann\",\"c-uma\"]', '[]', 1, ?, 0, 0)",
        [id, JSON.stringify(stored)],
      ],
    ]);
    await open(program.driver, `/chat/${id}`);
    await byCss(program.driver, `[data-chat-screen][data-chat-id="${id}"]`);
  };
  const draftOf = (id: string) =>
    program.driver.executeScript<string | null>("return localStorage.getItem(arguments[0])", `chat-draft-${id}`);

  it("ends the reply when the screen is left and keeps what arrived", async () => {
    const leftId = "desktop-left";
    await openNewChat(leftId);
    const asked = program.modelServer!.requests.length;
    program.modelServer!.enqueue({ kind: "stream", events: [contentChunk("Half a reply")], hold: true });
    await send("Go");
    await waitForTexts(["Go", "Half a reply"]);
    await click(program.driver, "link", "About", { exact: true });
    await program.modelServer!.requests[asked]!.closedByClient;
    await waitForValue(
      async () => {
        const [row] = await selectRows<{ messages: string }>(
          program.driver,
          `SELECT messages FROM chats WHERE id = '${leftId}'`,
        );
        return (JSON.parse(row!.messages) as { content: string }[]).at(-1)?.content;
      },
      (last) => last === "Half a reply",
      { what: "the stored partial reply" },
    );
  });

  it("keeps the unsent text across a reload, line breaks and blanks included, and removes it at send", async () => {
    const draftId = "desktop-draft";
    await openNewChat(draftId);
    await typeInInput(program.driver, "  two");
    await press(program.driver, Key.SHIFT, Key.ENTER);
    await program.driver.actions().sendKeys("lines ").perform();
    await waitForValue(
      () => draftOf(draftId),
      (stored) => stored === "  two\nlines ",
      { what: "the stored draft" },
    );
    await open(program.driver, `/chat/${draftId}`);
    await byCss(program.driver, "[data-chat-input]");
    await waitForValue(shownInput, (shown) => shown === "  two\nlines ", { what: "the restored draft" });
    program.modelServer!.enqueue(textStream(["Fine"]));
    await typeInInput(program.driver, Key.ENTER);
    await waitForTexts(["two\nlines", "Fine"]);
    await idle();
    expect(await draftOf(draftId)).toBeNull();
  });

  it.each([
    [100, true],
    [102, false],
  ])("follows new text when %i px from the bottom: %s", async (distance, follows) => {
    const long = "A long line of text that fills the card.\n".repeat(12);
    await openNewChat(
      `desktop-follow-${distance}`,
      Array.from({ length: 12 }, (_, index) => ({
        by: index % 2 ? ("c-uma" as const) : ("c-ann" as const),
        content: `${index}: ${long}`,
      })),
    );
    await waitForValue(texts, (shown) => shown.at(-1)?.startsWith("11: ") ?? false, { what: "the newest message" });
    const before = await program.driver.executeScript<number>(
      "const list = document.querySelector('[data-message-list]'); list.scrollTop = list.scrollHeight - list.clientHeight - arguments[0]; return list.scrollTop",
      distance,
    );
    await typeInInput(program.driver, "/send one more line", Key.ESCAPE, Key.ENTER);
    await waitForValue(texts, (shown) => shown.at(-1) === "one more line", { what: "the sent line" });
    // The list follows from its resize observer, which runs with the next frame after the text.
    const after = await program.driver.executeAsyncScript<{ top: number; fromEnd: number }>(
      "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => { const list = document.querySelector('[data-message-list]'); done({ top: list.scrollTop, fromEnd: list.scrollHeight - list.clientHeight - list.scrollTop }); }));",
    );
    if (follows) expect(after.fromEnd).toBeLessThanOrEqual(1);
    else expect(after.top).toBe(before);
  });

  it("reports Summarize with nothing to summarize as complete", async () => {
    await openNewChat("desktop-summarize", [{ by: "c-ann", content: "Only one" }]);
    await shownText(program.driver, "[data-summarize]", "Summarize (0)");
    await (await byCss(program.driver, "[data-summarize]")).click();
    await waitForValue(toastsText, (shown) => shown.includes("Chat summarization complete"));
  });

  it("shows Chat not found and an empty screen for a chat that does not exist", async () => {
    await open(program.driver, "/chat/missing-chat");
    await waitForValue(toastsText, (shown) => shown.includes("Chat not found"));
    await waitForValue(
      () => program.driver.executeScript<number>("return document.querySelectorAll('main *').length"),
      (count) => count === 0,
      { what: "the empty screen" },
    );
  });

  it("returns the find to the first match at each streamed event", async () => {
    await openNewChat(
      "desktop-find-stream",
      ["apple one", "apple two"].map((content) => ({ by: "c-ann" as const, content })),
    );
    const counter = (expected: string) => shownText(program.driver, "[data-find-counter]", expected);
    await press(program.driver, Key.CONTROL, "f");
    const findField = await byCss(program.driver, 'input[placeholder="Find in chat..."]');
    await findField.sendKeys("apple");
    await counter("1 / 2");
    program.modelServer!.enqueue({
      kind: "stream",
      intervalMs: 1500,
      events: [contentChunk("x"), contentChunk("y"), "[DONE]"],
    });
    await send("go");
    await waitForValue(texts, (shown) => shown.at(-1) === "x", { what: "the first event" });
    await findField.sendKeys(Key.ENTER);
    await counter("2 / 2");
    await waitForValue(texts, (shown) => shown.at(-1) === "xy", { what: "the second event" });
    await counter("1 / 2");
    await idle();
  });

  it("keeps the edited text in the database", async () => {
    await program.stop();
    const [row] = readDatabase<{ messages: string }>(program, `SELECT messages FROM chats WHERE id = '${chatId}'`);
    const messages = JSON.parse(row!.messages) as { content: string; alternatives: { content: string }[] }[];
    expect(messages.map((message) => message.content)).toEqual([
      `${editedText} `,
      'She says "welcome" and *smiles*.',
      "Go on",
      "And once more",
      "Still there?",
    ]);
    expect(messages[3]!.alternatives.map((version) => version.content)).toEqual(["Partial answer", "Another take"]);
  });
});

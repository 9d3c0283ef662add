// Getting Started in the real program: the set-up counts read through the bridge, the status box
// and the emphasised next step, the first screen's time in the log, and About's acknowledgements.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  byCss,
  byRole,
  currentPath,
  open,
  removeFolders,
  runSql,
  screenshot,
  startProgram,
  steady,
  waitForPath,
  waitForValue,
  waitUntil,
  writeStorage,
  type Program,
  type Statement,
} from "../kit";

interface StatusLine {
  label: string;
  detail: string;
  done: boolean;
}

interface Status {
  badge: string;
  lines: StatusLine[];
  emphasised: string[];
  newChatDisabled: boolean;
}

// Runs in the page: the status box's lines, the emphasised cards and whether New Chat is off.
const statusScript = `
const box = document.querySelector("[data-testid=setup-status]");
const newChat = document.querySelector("[data-testid=quick-create-chat]");
if (!box || !newChat) return null;
return {
  badge: box.querySelector(".badge").innerText.trim(),
  lines: [...box.querySelectorAll("li")].map((item) => ({
    label: item.querySelector(".font-bold")?.textContent ?? "",
    detail: item.querySelector(".truncate")?.textContent ?? "",
    done: item.getAttribute("data-done") === "true",
  })),
  emphasised: [...document.querySelectorAll("[data-emphasised=true]")].map((card) => card.getAttribute("data-testid")),
  newChatDisabled: newChat.getAttribute("aria-disabled") === "true",
};`;

const preset: Statement = [
  "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model) VALUES ('preset01', 1, 'Local server', 'openai-compatible', 'http://127.0.0.1:9', 'm')",
];
const character = (id: string, name: string): Statement => [
  "INSERT INTO characters (id, last_update, name, definition, greetings, tagline) VALUES (?, 1, ?, 'A guide.', '[]', '')",
  [id, name],
];

describe("Getting Started", () => {
  let program: Program;
  beforeAll(async () => {
    program = await startProgram();
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  /** Opens Getting Started afresh and waits until its status box shows `accept`ed counts. */
  const statusOnOpening = async (accept: (status: Status) => boolean) => {
    await open(program.driver, "/intro");
    return (await waitForValue(
      () => program.driver.executeScript<Status | null>(statusScript),
      (status) => status !== null && accept(status),
      { what: "the status box" },
    ))!;
  };

  it("shows a new library as needing set-up with New Chat off, and the first screen's time is logged as one text", async () => {
    const { driver } = program;
    await waitForPath(driver, "/intro");
    const expected: Status = {
      badge: "Needs setup",
      lines: [
        { label: "Generation connection", detail: "Choose a provider and model", done: false },
        { label: "Story content", detail: "Add a character or start an instruct chat", done: false },
        { label: "Chats", detail: "0 roleplay, 0 instruct", done: false },
      ],
      emphasised: ["quick-presets"],
      newChatDisabled: true,
    };
    expect(await statusOnOpening((status) => status.badge === expected.badge)).toEqual(expected);
    const newChat = await byCss(driver, "[data-testid=quick-create-chat]");
    await steady(driver, newChat);
    await newChat.click();
    expect(await currentPath(driver)).toBe("/intro");
    await waitUntil(() => /\["First screen shown after \d+ ms"\]/.test(program.output()));
  });

  it("with only a preset emphasises adding characters", async () => {
    await runSql(program.driver, [preset]);
    await writeStorage(program.driver, { settings: JSON.stringify({ theme: "cyber", preset: "preset01" }) });
    const status = await statusOnOpening((shown) => shown.lines[0]?.done === true);
    expect([status.badge, status.lines[0]?.detail, status.emphasised]).toEqual([
      "Needs setup",
      "Local server",
      ["quick-characters"],
    ]);
  });

  it("counts a role-play chat as content while no character is ready", async () => {
    await runSql(program.driver, [
      [
        "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens) VALUES ('chat0001', 1, '', 'u', '[]', '[]', 1, '[]', 0, 0)",
      ],
    ]);
    const status = await statusOnOpening((shown) => shown.badge === "Ready");
    expect(status.lines.slice(1)).toEqual([
      { label: "Story content", detail: "Add a character or start an instruct chat", done: true },
      { label: "Chats", detail: "1 roleplay, 0 instruct", done: true },
    ]);
    await runSql(program.driver, [["DELETE FROM chats"]]);
  });

  it("shows a library with its active preset and a second character as ready, counting characters", async () => {
    const { driver } = program;
    await runSql(driver, [character("ada00001", "Ada")]);
    const expected: Status = {
      badge: "Ready",
      lines: [
        { label: "Generation connection", detail: "Local server", done: true },
        { label: "Story content", detail: "1 character ready", done: true },
        { label: "Chats", detail: "0 roleplay, 0 instruct", done: false },
      ],
      emphasised: [],
      newChatDisabled: false,
    };
    expect(await statusOnOpening((status) => status.lines[1]?.detail === "1 character ready")).toEqual(expected);
    await screenshot(driver, "getting-started-ready");
    await runSql(driver, [character("bo000001", "Bo")]);
    await statusOnOpening((status) => status.lines[1]?.detail === "2 characters ready");
    await (await byRole(driver, "link", "Add characters")).click();
    await waitForPath(driver, "/characters");
  });

  it("lists the acknowledgements on About as text", async () => {
    const { driver } = program;
    await open(driver, "/about");
    await byRole(driver, "heading", "Acknowledgements");
    const headings = await driver.executeScript<string[]>(
      "return [...document.querySelectorAll('section h3')].map((e) => e.innerText)",
    );
    expect(headings).toContain("@vue/runtime-core - MIT");
    expect(headings.length).toBeGreaterThan(5);
    const vueText = await driver.executeScript<string>(
      "return [...document.querySelectorAll('section')].find((e) => e.innerText.includes('@vue/runtime-core - MIT')).querySelector('blockquote').innerText",
    );
    expect(vueText).toContain("Permission is hereby granted");
    expect(await driver.findElements({ css: "section blockquote a, section blockquote b" })).toHaveLength(0);
  });
});

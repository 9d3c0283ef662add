// The instruct-chat library in the real program: new chat, export and import through the
// desktop's file chooser, rename.
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  allByRole,
  answerFileDialog,
  byRole,
  byText,
  click,
  Key,
  currentPath,
  open,
  readDatabase,
  removeFolders,
  screenshot,
  startProgram,
  type,
  waitUntil,
  type Program,
} from "../kit";

describe("instruct-chat library", () => {
  let program: Program;
  const files = mkdtempSync(join(tmpdir(), "lumivox-instruct-files-"));
  beforeAll(async () => {
    program = await startProgram({
      seed: [
        [
          "INSERT INTO instruct_chats (id, last_update, name, system_prompt, create_date, archived, total_tokens, messages) VALUES ('chat0001', 1, 'Maths: basics', 'Answer briefly.', 1234, 0, 12345, ?)",
          [
            JSON.stringify([
              { id: "m1", role: "user", content: "2+2?", reasoning: "", activeIndex: 0, alternatives: [] },
            ]),
          ],
        ],
      ],
      path: "/instruct-chats",
    });
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  it("shows a chat card with its messages and grouped tokens", async () => {
    const { driver } = program;
    // Grouped as the program's locale groups digits.
    const tokens = await driver.executeScript<string>("return new Intl.NumberFormat().format(12345)");
    await byText(driver, `Messages: 1, Total Tokens: ${tokens}`);
    await screenshot(driver, "instruct-chat-library");
  });

  it("exports a chat to the chosen file and imports it back as a second chat", async () => {
    const { driver } = program;
    await click(driver, "button", "More options");
    await click(driver, "button", "Export", { exact: true });
    const exported = join(files, "exported.json");
    await answerFileDialog("save", exported);
    await byText(driver, "Chat exported");
    const file = JSON.parse(readFileSync(exported, "utf8")) as Record<string, unknown>;
    expect(Object.keys(file)).toEqual([
      "id",
      "lastUpdate",
      "name",
      "systemPrompt",
      "createDate",
      "archived",
      "totalTokens",
      "messages",
    ]);

    await click(driver, "button", "Import Chat");
    await answerFileDialog("open", exported);
    await byText(driver, "Chat imported successfully");
    await waitUntil(async () => (await allByRole(driver, "heading", "Maths: basics")).length === 2);
  });

  it("renames with Enter and refuses a name of blanks", async () => {
    const { driver } = program;
    const [menu] = await allByRole(driver, "button", "More options");
    await menu!.click();
    await click(driver, "button", "Rename", { exact: true });
    const box = await byRole(driver, "textbox", "Chat name...");
    await type(box, "   ", { replace: true });
    await click(driver, "button", "Save", { exact: true });
    const dialogOpen = () =>
      driver.executeScript<boolean>("return document.querySelector('dialog[open] input') !== null");
    expect(await dialogOpen()).toBe(true);
    await type(box, `Renamed${Key.ENTER}`, { replace: true });
    await byText(driver, "Chat renamed");
    await byRole(driver, "heading", "Renamed");
    expect(await dialogOpen()).toBe(false);
  });

  it("starts a new chat and opens it", async () => {
    const { driver } = program;
    await open(driver, "/instruct-chats");
    await click(driver, "button", "+ New Chat");
    // The chat opens, and without an active preset it sends the user on to the preset list.
    await waitUntil(async () => (await currentPath(driver)) !== "/instruct-chats", { timeoutMs: 30000 });
    expect(await currentPath(driver)).toMatch(/^\/(instruct\/|presets$)/);
    await program.stop();
    const rows = readDatabase<{ n: number }>(program, "SELECT count(*) AS n FROM instruct_chats");
    expect(rows).toEqual([{ n: 3 }]);
  });
});

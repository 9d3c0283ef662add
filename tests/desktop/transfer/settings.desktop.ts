// The Settings screen's whole-library export, reset and import in the real program.
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  answerFileDialog,
  byCss,
  byRole,
  byText,
  click,
  readDatabase,
  removeFolders,
  screenshot,
  startProgram,
  waitUntil,
  type Program,
} from "../kit";

describe("whole-library transfer", () => {
  let program: Program;
  const files = mkdtempSync(join(tmpdir(), "lumivox-transfer-files-"));
  beforeAll(async () => {
    program = await startProgram({
      seed: [
        ["INSERT INTO lore (id, last_update, name, entries) VALUES ('lore0001', 1, 'World', '[]')"],
        [
          "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens) VALUES ('chat0001', 1, 'Tea', 'u', '[]', '[]', 1, '[]', 1, 9)",
        ],
      ],
      path: "/settings",
    });
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  it("exports, resets and imports the library back", async () => {
    const { driver } = program;
    await byRole(driver, "combobox", "Theme");
    await screenshot(driver, "settings");

    await click(driver, "button", "Export Data");
    const exported = join(files, "library.txt");
    await answerFileDialog("save", exported);
    await waitForFile(exported);
    const file = JSON.parse(readFileSync(exported, "utf8")) as { tables: Record<string, unknown[]> };
    expect(Object.keys(file.tables)).toEqual([
      "chats",
      "generation_presets",
      "instruct_chats",
      "lore",
      "templates",
      "characters",
    ]);
    expect(file.tables.chats).toHaveLength(1);

    await click(driver, "button", "Reset Data");
    await byText(driver, "All data has been reset");

    // The web view's own file chooser belongs to the WebDriver session, which fills it with the
    // files sent to the input.
    const chooseFile = async () => (await byCss(driver, "input[type=file]")).sendKeys(exported);
    await chooseFile();
    await byText(driver, "Data imported successfully");

    // The same file a second time: every row exists already.
    await chooseFile();
    await byText(driver, "Import failed: Unknown error");

    await program.stop();
    const counts = readDatabase(
      program,
      "SELECT (SELECT count(*) FROM chats) AS chats, (SELECT count(*) FROM lore) AS lore, (SELECT archived FROM chats) AS archived",
    );
    expect(counts).toEqual([{ chats: 1, lore: 1, archived: 1 }]);
  });
});

async function waitForFile(path: string): Promise<void> {
  await waitUntil(() => {
    try {
      return readFileSync(path).length > 0;
    } catch {
      return false;
    }
  });
}
